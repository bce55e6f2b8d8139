#pragma once

// What the three sides of the server (BNLS, the BNCS logon, the channels) share: the
// per-connection, per-user and per-channel state, and the connection host they write
// through.

#include "TestServer.h"

#include "bnet/Packet.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTcpSocket>

#include <algorithm>
#include <deque>

namespace testserver {

// Client-side frame limit: no client message comes anywhere near it, so a larger declared
// length is hostile or garbage and closes the connection before the bytes are buffered.
constexpr int MaxClientFrame = 4096;

constexpr quint32 FlagOperator = 0x02;
constexpr quint32 FlagNoUdp = 0x10;
constexpr quint32 ChannelFlagPublic = 0x01;
constexpr quint32 ChannelFlagSilent = 0x08;

inline const QByteArray VoidChannel = QByteArrayLiteral("The Void");

struct ChatUser;
struct Channel;

struct Connection
{
    enum class State
    {
        AwaitSelector,
        AwaitAuthInfo,
        AwaitAuthCheck,
        AwaitLogon,
        LoggedOn,
        InChat
    };

    Connection(int id, bool isBnls, QTcpSocket* s)
        : id(id), bnls(isBnls), socket(s), splitter(isBnls ? bnet::FrameSplitter::Protocol::Bnls
                                                           : bnet::FrameSplitter::Protocol::Bncs,
                                                    MaxClientFrame)
    {
    }

    int id;
    bool bnls;
    QPointer<QTcpSocket> socket;
    bnet::FrameSplitter splitter;
    bool closing = false;
    bool muted = false; // writes nothing more: a server gone silent

    // BNLS
    bool bnlsAuthorizeSeen = false;
    bool bnlsAuthorized = false;
    QByteArray bnlsBotId;
    quint32 bnlsServerCode = 0;

    // BNCS
    State state = State::AwaitSelector;
    QByteArray productWire; // "RATS"
    QByteArray product;     // "STAR"
    quint32 productId = 0;
    quint32 versionByte = 0;
    quint32 serverToken = 0;
    quint32 clientToken = 0;
    bool clientTokenSet = false;
    quint32 udpValue = 0;
    bool udpAnswered = false;
    quint32 pingCookie = 0;
    bool pingOutstanding = false;
    QElapsedTimer pingTimer;
    qint32 ping = -1;
    QByteArray mpqName;
    QByteArray formula;
    QByteArray account;
    ChatUser* user = nullptr;

    // The chat quota's window: when each line was stamped (whole seconds) and what it
    // counted, oldest first.
    struct QuotaLine
    {
        qint64 second;
        int count;
    };
    std::deque<QuotaLine> quotaLines;
    int quotaTotal = 0;

    // WarCraft III logon between SID_AUTH_ACCOUNTLOGON and its proof.
    bool nlsPending = false;
    QByteArray nlsAccount; // lower-cased name
    QByteArray nlsName;    // as the client sent it
    QByteArray nlsClientKey;
    QByteArray nlsServerKey;
    QByteArray nlsSecret; // b
};

struct ChatUser
{
    QByteArray name; // unique name
    QByteArray account;
    QByteArray statstring;
    quint32 flags = 0;
    qint32 ping = 0;
    Connection* conn = nullptr; // none for a simulated user
    Channel* channel = nullptr;
};

struct Channel
{
    QByteArray name;
    quint32 flags = ChannelFlagPublic;
    QList<ChatUser*> members;
    QSet<QByteArray> bans; // lower-cased names
    QByteArray heir;       // lower-cased name designated by the operator
    bool silent() const { return flags & ChannelFlagSilent; }
};

// What a side of the server needs of the connections: TestServer implements it.
class ConnectionHost
{
public:
    virtual ~ConnectionHost() = default;
    virtual void write(Connection* c, const QByteArray& bytes) = 0;
    virtual void close(Connection* c, const QString& reason) = 0;
    virtual void step(Connection* c, const QString& step) = 0; // a logon step, recorded
    virtual void logLine(const QString& line) = 0;
    virtual ConnectionRecord& record(int connectionId) = 0;
    virtual void noteChatCommand(int connectionId, const QString& text) = 0; // as received
};

inline QByteArray reversed(QByteArray code)
{
    std::reverse(code.begin(), code.end());
    return code;
}

inline QString text(const QByteArray& bytes)
{
    return QString::fromUtf8(bytes);
}

inline QString hex(quint32 v, int width = 2)
{
    return QStringLiteral("0x%1").arg(v, width, 16, QLatin1Char('0'));
}

inline QByteArray le32(quint32 v)
{
    return bnet::PacketWriter().u32(v).payload();
}

} // namespace testserver
