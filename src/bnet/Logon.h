#pragma once

#include "ChatClient.h"
#include "Packet.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

namespace bnet {

struct Hashes;
struct Product;
namespace nls {
class ClientLogon;
}

// One session's logon on Battle.net, from SID_AUTH_INFO to the password logon's success:
// the version and CD-key check (SID_AUTH_CHECK, with what BnlsLink worked out), the password
// logon of the type the server names (SID_LOGONRESPONSE2, or WarCraft III's NLS logon
// SID_AUTH_ACCOUNTLOGON and SID_AUTH_ACCOUNTLOGONPROOF), and the account's creation when it
// does not exist (SID_CREATEACCOUNT2, SID_AUTH_ACCOUNTCREATE). Made by ChatClient at open()
// as part of the session, and gone with it, with the NLS logon's secrets. It works on the
// client's behalf: the client's state, events and end of the session are the ones it drives.
//
// A handler that ends the session (or whose event's handler does) destroys this object
// with the session; every path returns at once after such a call and touches nothing of it.
class Logon
{
public:
    // The longest account name, in bytes as the server receives it.
    static constexpr int MaxAccountLength = 15;

    explicit Logon(ChatClient& client);
    ~Logon();
    Logon(const Logon&) = delete;
    Logon& operator=(const Logon&) = delete;

    // Why the password cannot be used for the product's logon; empty when it can.
    static QString passwordFault(const Product& product, const QString& password);

    // The Battle.net connection is open: SID_AUTH_INFO goes out.
    void start();
    // BNLS's half of the version and CD-key check has arrived.
    void sendAuthCheck(const Hashes& hashes);

    // Whether the message is one of the logon's; handle then takes it, returning false when
    // the session ended (or another began) while it ran.
    static bool handles(quint8 id);
    bool handle(const Frame& frame);

private:
    bool onAuthInfo(const Frame& frame);
    bool onAuthCheck(const Frame& frame);
    bool onLogonResponse(const Frame& frame);
    bool onCreateAccount(const Frame& frame);
    bool onNlsLogon(const Frame& frame);
    bool onNlsCreate(const Frame& frame);
    using Refusal = QString (*)(quint32 status);
    bool onCreationReply(const Frame& frame, ChatClient::State awaited, Refusal refusal,
                         void (Logon::*logOnAgain)());
    bool onNlsProof(const Frame& frame);
    bool refusedNls(quint32 status);

    void sendLogon();
    void sendAccountLogon(); // NLS: a fresh A each time

    ChatClient& m_client;
    quint32 m_serverToken = 0;
    quint32 m_clientToken = 0;
    bool m_accountCreated = false;
    quint32 m_logonType = 0;
    // The NLS logon in progress: holds the password's bytes and the secrets until it ends.
    std::unique_ptr<nls::ClientLogon> m_nls;
};

} // namespace bnet
