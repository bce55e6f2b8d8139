#pragma once

#include "bnet/Packet.h"
#include "bnet/Protocol.h"
#include "bnet/XSha1.h"

#include <QHash>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

// A scripted BNLS and Battle.net server pair on 127.0.0.1 that behaves like a well-run
// server unless a knob or a hook says otherwise, and records every frame it receives.
class FakePeer : public QObject
{
    Q_OBJECT
public:
    using Frame = bnet::Frame;
    using Hook = std::function<bool(const Frame&)>; // true: handled, skip the default

    FakePeer();
    ~FakePeer() override;

    QString bnlsAddress() const;
    QString bncsAddress() const;

    void sendBncs(const QByteArray& raw);
    void sendBnls(const QByteArray& raw);
    void closeBncs();
    void closeBnls();

    static QByteArray chatEvent(quint32 eid, quint32 flags, quint32 ping, const QByteArray& user,
                                const QByteArray& text);
    QList<quint8> bncsIds() const;
    QList<Frame> bncsFrames(quint8 id) const;
    QList<Frame> bnlsFrames(quint8 id) const;

    QTcpServer bnls;
    QTcpServer bncs;
    QPointer<QTcpSocket> bnlsConn;
    QPointer<QTcpSocket> bncsConn;
    QList<Frame> bnlsGot;
    QList<Frame> bncsGot;
    QByteArray bnlsRaw;
    QByteArray bncsRaw;
    int bnlsConnections = 0;
    int bncsConnections = 0;
    bool bnlsClosedByPeer = false;
    bool bncsClosedByPeer = false;
    QString bncsStreamError;

    // Knobs.
    quint32 serverCode = 0x0123ABCD;
    QByteArray botPassword = "tamber";
    bool closeOnBadProof = true;
    quint32 proofStatus = 0;
    quint32 versionByte = 0xD3;
    bool knowsProduct = true;
    bool versionCheckOk = true;
    bool keysOk = true;
    quint32 clientToken = 0x12345678;
    quint32 serverToken = 0x9ABCDEF0;
    quint32 pingValue = 0xA1B2C3D4;
    bool answerAuthInfo = true;
    quint32 logonType = 0;
    quint32 authCheckStatus = 0;
    QByteArray authCheckInfo; // null: "SomeoneElse" for a key in use, else empty
    quint32 createStatus = 0;
    QHash<QByteArray, QByteArray> accounts; // name -> single password hash
    QByteArray statstring = "RATS 0 0 0 0 0 0 0 0 RATS";
    QList<QByteArray> afterJoin; // frames sent after EID_CHANNEL and the bot's own SHOWUSER
    Hook bncsHook;
    Hook bnlsHook;

    static QByteArray keyBlock(quint8 fill);

private:
    void onBnlsData();
    void onBncsData();
    void handleBnls(const Frame& f);
    void handleBncs(const Frame& f);

    bnet::FrameSplitter m_bnlsIn{bnet::FrameSplitter::Protocol::Bnls};
    bnet::FrameSplitter m_bncsIn{bnet::FrameSplitter::Protocol::Bncs};
    bool m_selectorSeen = false;
};
