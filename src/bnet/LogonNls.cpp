// The WarCraft III password logon (logon type 2, "NLS"): SID_AUTH_ACCOUNTLOGON,
// SID_AUTH_ACCOUNTLOGONPROOF and SID_AUTH_ACCOUNTCREATE, with the arithmetic done here.

#include "Logon.h"

#include "ChatClient.h"

#include "Incoming.h"
#include "Messages.h"
#include "Nls.h"
#include "Products.h"
#include "Protocol.h"
#include "Results.h"

namespace bnet {

using State = ChatClient::State;

namespace {

// SID_AUTH_ACCOUNTCREATE refusals. The creation follows an SID_AUTH_ACCOUNTLOGON that said
// "no such account", which servers also say for an account that exists but cannot log on
// now (already logged on, no access): then the name is taken, and 0x04 says so.
QString creationRefusal(quint32 status)
{
    // Each status is turned into readable text for the refusal; a status not listed here still
    // gets a reason, its hex code, so an unknown refusal is never shown as blank text.
    switch (status) {
    case 0x04:
        return QStringLiteral("the account does not exist or is not available, and the name is "
                              "taken or the server allows no new accounts");
    case 0x07:
        return QStringLiteral("the name is too short");
    case 0x08:
        return QStringLiteral("the name holds a character the server does not allow, or is "
                              "too short or too long");
    case 0x09:
        return QStringLiteral("the name contains a banned word");
    case 0x0A:
        return QStringLiteral("the name has too few alphanumeric characters");
    case 0x0B:
        return QStringLiteral("the name has adjacent punctuation");
    case 0x0C:
        return QStringLiteral("the name has too much punctuation");
    default:
        // For example, a status of 0x10 is shown as "status " followed by hexCode's rendering of
        // 0x10.
        return QStringLiteral("status ") + hexCode(status);
    }
}

// The one proof status whose reply carries the server's own text; onNlsProof shows that text when
// it is present.
constexpr quint32 CustomError = 0x0F;

} // namespace

// Returns an empty string both for products whose logon is not NLS and for NLS passwords that pass
// the check. Only the NLS logon turns the password into bytes with toLatin1, so only it is checked
// here.
QString Logon::passwordFault(const Product& product, const QString& password)
{
    if (!product.nlsLogon)
        return {};
    // The WarCraft III logon hashes the password as single bytes: a character that has none
    // would go in as '?', and every such password would then match every other.
    for (const QChar ch : password) {
        // Every character must fit in one byte. For example, "é" (0xE9) passes, but "€" (0x20AC)
        // is refused, and the message names that character.
        if (ch.unicode() > 0xFF) {
            return QStringLiteral("The password holds a character (\"%1\") that the "
                                  "WarCraft III logon cannot carry; use letters, "
                                  "digits and ISO-8859-1 signs only.")
                .arg(ch);
        }
    }
    return {};
}

// Sends A, the client's public key, for the account. Each call draws a new secret a, because
// answer() wipes the old one once it has been used.
void Logon::sendAccountLogon()
{
    // The ClientLogon is made once per logon and kept until the proof step ends. It copies the
    // name and password bytes, so the local copy below can be wiped at once.
    if (!m_nls) {
        QByteArray password = m_client.m_settings.password.toLatin1();
        m_nls = std::make_unique<nls::ClientLogon>(m_client.m_account, password);
        nls::wipe(password);
    }
    const QByteArray clientKey = m_nls->start();
    // start() returns empty only when no secret could be drawn. The session then ends, and there
    // is no return value to pass on.
    if (clientKey.isEmpty()) {
        m_client.failBnet(ChatClient::NotSupported,
                          QStringLiteral("The password logon could not pick its secret "
                                         "number (no secure random numbers?)"));
        return;
    }
    m_client.sendBnet(msg::authAccountLogon(clientKey, m_client.m_account));
    m_client.setState(State::AwaitNlsLogon);
    m_client.armStep(QStringLiteral("Password logon (SID_AUTH_ACCOUNTLOGON)"));
}

// Always returns false, so a handler can end with "return refusedNls(status)".
bool Logon::refusedNls(quint32 status)
{
    m_client.failBnet(ChatClient::Refused,
                      QStringLiteral("Logon refused with status %1").arg(hexCode(status)));
    return false;
}

// A reply that arrives in any state other than AwaitNlsLogon is unexpected. So is a reply with no
// ClientLogon, which happens once the proof step has reset it.
bool Logon::onNlsLogon(const Frame& frame)
{
    if (m_client.m_state != State::AwaitNlsLogon || !m_nls)
        return m_client.unexpectedBnet(frame);
    in::AccountLogon reply;
    if (const QString f = in::parseAccountLogon(frame.payload, reply); !f.isEmpty())
        return m_client.malformedBnet(frame, f);
    // Status 0x00 goes on to the proof below. Status 0x01 starts an account creation. Status 0x05
    // and any other status end the session.
    switch (reply.status) {
    case 0x00:
        break;
    case 0x01: {
        // This stops a loop. If the server still says "no such account" after a creation, the
        // session ends instead of creating the account again.
        if (m_accountCreated) {
            m_client.failBnet(ChatClient::Refused,
                              QStringLiteral("The account \"%1\" was created, but the server "
                                             "says it does not exist or is not available")
                                  .arg(m_client.m_settings.username));
            return false;
        }
        // When report returns false, the event's handler has ended the session and this object is
        // gone, so the handler returns at once without touching it.
        if (!m_client.report(&ChatClient::logonResult, LogonResult::CreatingAccount))
            return false;
        QByteArray password = m_client.m_settings.password.toLatin1();
        const nls::NewAccount account = nls::newAccount(m_client.m_account, password);
        nls::wipe(password);
        // newAccount returns an empty NewAccount when either the salt or the verifier failed, so
        // testing the salt is enough.
        if (account.salt.isEmpty()) {
            m_client.failBnet(ChatClient::NotSupported,
                              QStringLiteral("The new account's password data could "
                                             "not be computed"));
            return false;
        }
        // Only the salt and the verifier are sent, never the password. The reply comes back
        // through onNlsCreate, in the AwaitNlsCreate state.
        m_client.sendBnet(
            msg::authAccountCreate(account.salt, account.verifier, m_client.m_account));
        m_client.setState(State::AwaitNlsCreate);
        m_client.armStep(QStringLiteral("Account creation (SID_AUTH_ACCOUNTCREATE)"));
        return true;
    }
    case 0x05:
        m_client.failBnet(ChatClient::Refused,
                          QStringLiteral("Logon refused: the account \"%1\" must be upgraded "
                                         "first, which only the game can do")
                              .arg(m_client.m_settings.username));
        return false;
    default:
        return refusedNls(reply.status);
    }
    // answer() checks B before it does any arithmetic with the password. Each result other than Ok
    // ends the session.
    switch (m_nls->answer(reply.salt, reply.serverKey)) {
    case nls::ClientLogon::Result::Ok:
        break;
    case nls::ClientLogon::Result::ZeroServerKey:
        m_client.failBnet(
            ChatClient::Untrusted,
            QStringLiteral("Battle.net answered the logon with a server key of 0: the "
                           "account \"%1\" has no WarCraft III password data (it was "
                           "made by another game), or the server is not to be trusted. "
                           "Logon stopped.")
                .arg(m_client.m_settings.username));
        return false;
    // A scrambler u of 0 makes the exponent a + u·x equal to a, so the shared secret would not
    // depend on the password at all.
    case nls::ClientLogon::Result::ZeroScrambler:
        m_client.failBnet(ChatClient::Untrusted,
                          QStringLiteral("Battle.net's server key would make the logon "
                                         "proof independent of the password (scrambler "
                                         "0). Logon stopped; connect again."));
        return false;
    case nls::ClientLogon::Result::Failed:
        m_client.failBnet(ChatClient::NotSupported,
                          QStringLiteral("The password proof could not be computed"));
        return false;
    }
    // M1 was computed by answer(). The server's M2 is checked against it in onNlsProof.
    m_client.sendBnet(msg::authAccountLogonProof(m_nls->clientProof()));
    m_client.setState(State::AwaitNlsProof);
    m_client.armStep(QStringLiteral("Password proof (SID_AUTH_ACCOUNTLOGONPROOF)"));
    return true;
}

bool Logon::onNlsCreate(const Frame& frame)
{
    // The logon after a creation starts again with a fresh secret.
    return onCreationReply(frame, State::AwaitNlsCreate, creationRefusal, &Logon::sendAccountLogon);
}

bool Logon::onNlsProof(const Frame& frame)
{
    if (m_client.m_state != State::AwaitNlsProof || !m_nls)
        return m_client.unexpectedBnet(frame);
    in::LogonProof reply;
    if (const QString f = in::parseLogonProof(frame.payload, reply); !f.isEmpty())
        return m_client.malformedBnet(frame, f);
    // Statuses 0x00 and 0x0E both mean logged on, but the session continues only if the server's
    // proof M2 matches.
    switch (reply.status) {
    case 0x00:
    case 0x0E: // logged on; the server would like an e-mail address registered
        // M2 is checked before LoggedOn is reported. This proves the server holds the verifier,
        // and not just that it accepted M1.
        if (!m_nls->serverProofMatches(reply.serverProof)) {
            m_client.failBnet(
                ChatClient::Untrusted,
                QStringLiteral("Battle.net accepted the logon but could not prove that "
                               "it knows the account's password data (wrong server "
                               "proof): the server is not to be trusted. "
                               "Disconnected."));
            return false;
        }
        // The ClientLogon is dropped before report, which may end the session. Its destructor
        // wipes the password and the secrets.
        m_nls.reset();
        if (!m_client.report(&ChatClient::logonResult, LogonResult::LoggedOn))
            return false;
        // The server answers with the unique name; WarCraft III sends none.
        m_client.enterChat({});
        return true;
    case 0x02:
        // The refusal is sent only if the report's handler left the session open. In every case
        // the handler returns false.
        m_nls.reset();
        if (m_client.report(&ChatClient::logonResult, LogonResult::WrongPassword))
            m_client.refuse(QStringLiteral("the server refused the password"));
        return false;
    case CustomError:
        m_client.failBnet(ChatClient::Refused,
                          reply.text.isEmpty()
                              ? QStringLiteral("Logon refused (status 0x0F), no reason given")
                              : QStringLiteral("Logon refused: ") + m_client.decode(reply.text));
        return false;
    default:
        return refusedNls(reply.status);
    }
}

} // namespace bnet
