#pragma once

#include "TestServer.h"

#include <QByteArray>
#include <QHash>

namespace testserver {

struct Connection;
class ConnectionHost;
class BnlsService;
class ChannelService;

// The BNCS side up to chat: the protocol byte's successor messages in logon order
// (SID_AUTH_INFO, SID_AUTH_CHECK, the older and the WarCraft III password logon, account
// creation), the keep-alives, and the accounts. Messages of a client in chat go to the
// channels.
class LogonService
{
public:
    using NlsFault = TestServer::NlsFault;

    LogonService(ConnectionHost& host, const BnlsService& bnls, ChannelService& channels);

    void addAccount(const QString& name, const QString& password);
    bool hasAccount(const QString& name) const;
    void setAccountCreationEnabled(bool enabled) { m_creationEnabled = enabled; }
    void setAccountLocked(const QString& name, const QString& reason);
    void setNlsFault(NlsFault fault) { m_nlsFault = fault; }
    void setAuthCheckResult(quint32 code, const QString& info);
    void clearAuthCheckResult() { m_forcedAuthCheck = false; }

    void handle(Connection* c, quint8 id, const QByteArray& payload);

private:
    struct Account
    {
        QByteArray name;
        QByteArray hash; // xsha1 of the lower-cased password
        QByteArray lockedReason;
        QByteArray salt; // WarCraft III logon; both empty when the account has none
        QByteArray verifier;
    };

    void onNull(Connection* c, const QByteArray& payload);
    void onPing(Connection* c, const QByteArray& payload);
    void onUdpPingResponse(Connection* c, const QByteArray& payload);
    void onAuthInfo(Connection* c, const QByteArray& payload);
    void onAuthCheck(Connection* c, const QByteArray& payload);
    void onLogon(Connection* c, const QByteArray& payload);
    void onCreateAccount(Connection* c, const QByteArray& payload);
    void onNlsCreate(Connection* c, const QByteArray& payload);
    void onNlsLogon(Connection* c, const QByteArray& payload);
    void onNlsProof(Connection* c, const QByteArray& payload);

    ConnectionHost& m_host;
    const BnlsService& m_bnls;
    ChannelService& m_channels;

    QHash<QByteArray, Account> m_accounts; // by lower-cased name
    bool m_creationEnabled = true;
    NlsFault m_nlsFault = NlsFault::None;
    bool m_forcedAuthCheck = false;
    quint32 m_forcedAuthCheckCode = 0;
    QByteArray m_forcedAuthCheckInfo;
};

} // namespace testserver
