#pragma once

#include "TestServer.h"

#include <QByteArray>
#include <QHash>
#include <QPair>

namespace testserver {

struct Connection;
class ConnectionHost;

// The logon server's side (BNLS): authorization, version bytes, the version check and the
// CD-key blocks. It also keeps what the BNCS logon checks against its answers: the version
// bytes, the version-check values and the keys it encoded.
class BnlsService
{
public:
    using KeyStatus = TestServer::KeyStatus;
    using BnlsMode = TestServer::BnlsMode;

    struct KeyValues
    {
        quint32 length = 0, product = 0, publicValue = 0;
        QByteArray privateValue;
    };

    explicit BnlsService(ConnectionHost& host);

    void setBot(const QString& botId, const QString& password);
    void setMode(BnlsMode mode, const QString& ipBanText);
    void setVersionCheckSupported(bool supported) { m_versionCheckSupported = supported; }
    void setVersionByte(const QString& product, quint32 versionByte);
    quint32 versionByte(const QString& product) const;
    void setKeyStatus(const QString& key, KeyStatus status, const QString& info);

    // A new connection; under an IP ban it is refused at once.
    void accepted(Connection* c);
    void handle(Connection* c, quint8 id, const QByteArray& payload);

    // For the BNCS check of what this side handed out.
    const QByteArray* encodedKey(quint32 publicValue) const; // the key, or null
    QPair<KeyStatus, QByteArray> keyStatus(const QByteArray& key) const;
    static KeyValues keyValues(const QByteArray& key);
    static QByteArray keyHash(const KeyValues& k, quint32 clientToken, quint32 serverToken);
    static quint32 exeVersion(quint32 productId);
    static quint32 exeChecksum(quint32 productId, const QByteArray& mpq, const QByteArray& formula);

private:
    using Handler = void (BnlsService::*)(Connection*, const QByteArray&);
    static Handler handlerFor(quint8 id);

    void onAuthorize(Connection* c, const QByteArray& payload);
    void onAuthorizeProof(Connection* c, const QByteArray& payload);
    void onRequestVersionByte(Connection* c, const QByteArray& payload);
    void onVersionCheckEx2(Connection* c, const QByteArray& payload);
    void onCdKey(Connection* c, const QByteArray& payload);
    void onCdKeyEx(Connection* c, const QByteArray& payload);
    void onHashData(Connection* c, const QByteArray& payload);
    void malformed(Connection* c, const char* what, const QByteArray& payload);

    QByteArray encodeKey(const QByteArray& key, quint32 clientToken, quint32 serverToken, bool* ok);
    static QByteArray exeInfo(quint32 productId);

    ConnectionHost& m_host;
    QByteArray m_botId = "zuzcjmr";
    QByteArray m_botPassword = "tamber";
    BnlsMode m_mode = BnlsMode::Normal;
    QByteArray m_ipBanText;
    bool m_versionCheckSupported = true;
    QHash<QByteArray, quint32> m_versionBytes; // by human product code
    QHash<QByteArray, QPair<KeyStatus, QByteArray>> m_keyStatus;
    QHash<quint32, QByteArray> m_encodedKeys; // public value -> key, as handed out
};

} // namespace testserver
