// The WarCraft III password logon (logon type 2, "NLS"): SID_AUTH_ACCOUNTLOGON,
// SID_AUTH_ACCOUNTLOGONPROOF and SID_AUTH_ACCOUNTCREATE, with the arithmetic done here.

#include "ChatClient.h"

#include "Incoming.h"
#include "Messages.h"
#include "Nls.h"
#include "Products.h"
#include "Protocol.h"
#include "Results.h"

namespace bnet {
namespace {

// SID_AUTH_ACCOUNTCREATE refusals. The creation follows an SID_AUTH_ACCOUNTLOGON that said
// "no such account", which servers also say for an account that exists but cannot log on
// now (already logged on, no access): then the name is taken, and 0x04 says so.
QString creationRefusal(quint32 status)
{
    // Codes of SID_AUTH_ACCOUNTCREATE, which differ from the SID_CREATEACCOUNT2 codes mapped in
    // Logon.cpp: a too short name is 0x07 here but 0x01 there. Any code not listed, such as 0x05,
    // becomes "status " followed by hexCode(0x05).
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
        return QStringLiteral("status ") + hexCode(status);
    }
}

// The SID_AUTH_ACCOUNTLOGONPROOF status whose reply may carry a server text; parseLogonProof reads
// that text for the same value.
constexpr quint32 CustomError = 0x0F;

} // namespace

// Returns true without looking at the password when the product does not use the NLS logon.
// Otherwise it returns false, after reporting through settingsRefused, at the first character
// above U+00FF. A password with "ä" (U+00E4) passes, while one with "€" (U+20AC) is refused.
bool ChatClient::nlsPasswordUsable()
{
    if (!m_productInfo->nlsLogon)
        return true;
    // The WarCraft III logon hashes the password as single bytes: a character that has none
    // would go in as '?', and every such password would then match every other.
    for (const QChar ch : std::as_const(m_settings.password)) {
        // Latin-1 covers exactly U+0000 to U+00FF, the same range that toLatin1 in
        // sendAccountLogon and onNlsLogon can carry unchanged.
        if (ch.unicode() > 0xFF) {
            settingsRefused(&ChatClient::errorOccurred,
                            QStringLiteral("The password holds a character (\"%1\") that the "
                                           "WarCraft III logon cannot carry; use letters, "
                                           "digits and ISO-8859-1 signs only.")
                                .arg(ch));
            return false;
        }
    }
    return true;
}

void ChatClient::sendAccountLogon()
{
    // The logon object is made only once per run. When this runs again after an account creation
    // it is kept, and only start() below is called anew.
    if (!m_run.nls) {
        QByteArray password = m_settings.password.toLatin1();
        m_run.nls = std::make_unique<nls::ClientLogon>(m_account, password);
        // The local Latin-1 copy of the password is wiped as soon as the constructor has it.
        nls::wipe(password);
    }
    // start() yields the client key sent in SID_AUTH_ACCOUNTLOGON; an empty result is taken as
    // failure to pick the secret number, and nothing is sent.
    const QByteArray clientKey = m_run.nls->start();
    if (clientKey.isEmpty()) {
        failBnet(NotSupported, QStringLiteral("The password logon could not pick its secret "
                                              "number (no secure random numbers?)"));
        return;
    }
    sendBnet(msg::authAccountLogon(clientKey, m_account));
    // The state must be AwaitNlsLogon before the reply arrives, since onNlsLogon rejects the frame
    // in any other state.
    setState(State::AwaitNlsLogon);
    armStep(QStringLiteral("Password logon (SID_AUTH_ACCOUNTLOGON)"));
}

// Common ending for statuses without a message of their own; it always returns false so callers
// can return its result directly.
bool ChatClient::refusedNls(quint32 status)
{
    failBnet(Refused, QStringLiteral("Logon refused with status %1").arg(hexCode(status)));
    return false;
}

bool ChatClient::onNlsLogon(const Frame& frame)
{
    // The reply is taken only while it is awaited and while a logon object exists; the object is
    // reset once a proof reply is handled, so late frames end here.
    if (m_state != State::AwaitNlsLogon || !m_run.nls)
        return unexpectedBnet(frame);
    in::AccountLogon reply;
    if (const QString f = in::parseAccountLogon(frame.payload, reply); !f.isEmpty())
        return malformedBnet(frame, f);
    // Only 0x00 goes on to the proof arithmetic below. 0x01 (no account) leads to creating one,
    // 0x05 and every other status end the session.
    switch (reply.status) {
    case 0x00:
        break;
    case 0x01: {
        // After a creation, a second "no account" would start creation and logon over without end,
        // so the session stops instead.
        if (m_run.accountCreated) {
            failBnet(Refused, QStringLiteral("The account \"%1\" was created, but the server "
                                             "says it does not exist or is not available")
                                  .arg(m_settings.username));
            return false;
        }
        // A false from report ends the handling here, before any creation message is sent.
        if (!report(&ChatClient::logonResult, LogonResult::CreatingAccount))
            return false;
        QByteArray password = m_settings.password.toLatin1();
        // Salt and verifier are derived from the account name and the Latin-1 password; an empty
        // salt marks a failed computation.
        const nls::NewAccount account = nls::newAccount(m_account, password);
        nls::wipe(password);
        if (account.salt.isEmpty()) {
            failBnet(NotSupported, QStringLiteral("The new account's password data could "
                                                  "not be computed"));
            return false;
        }
        // The server's answer goes to onNlsCreate, which on success calls sendAccountLogon again.
        sendBnet(msg::authAccountCreate(account.salt, account.verifier, m_account));
        setState(State::AwaitNlsCreate);
        armStep(QStringLiteral("Account creation (SID_AUTH_ACCOUNTCREATE)"));
        return true;
    }
    case 0x05:
        failBnet(Refused, QStringLiteral("Logon refused: the account \"%1\" must be upgraded "
                                         "first, which only the game can do")
                              .arg(m_settings.username));
        return false;
    default:
        return refusedNls(reply.status);
    }
    // answer() combines the server's salt and key with the client secret; only Ok leads on to
    // sending a proof.
    switch (m_run.nls->answer(reply.salt, reply.serverKey)) {
    case nls::ClientLogon::Result::Ok:
        break;
    case nls::ClientLogon::Result::ZeroServerKey:
        failBnet(Untrusted,
                 QStringLiteral("Battle.net answered the logon with a server key of 0: the "
                                "account \"%1\" has no WarCraft III password data (it was "
                                "made by another game), or the server is not to be trusted. "
                                "Logon stopped.")
                     .arg(m_settings.username));
        return false;
    case nls::ClientLogon::Result::ZeroScrambler:
        failBnet(Untrusted, QStringLiteral("Battle.net's server key would make the logon "
                                           "proof independent of the password (scrambler "
                                           "0). Logon stopped; connect again."));
        return false;
    case nls::ClientLogon::Result::Failed:
        failBnet(NotSupported, QStringLiteral("The password proof could not be computed"));
        return false;
    }
    // The proof comes from the state that answer() just computed, so this call must follow a
    // successful answer().
    sendBnet(msg::authAccountLogonProof(m_run.nls->clientProof()));
    setState(State::AwaitNlsProof);
    armStep(QStringLiteral("Password proof (SID_AUTH_ACCOUNTLOGONPROOF)"));
    return true;
}

// Uses this file's creationRefusal for SID_AUTH_ACCOUNTCREATE codes and sendAccountLogon as the
// retry once the account exists.
bool ChatClient::onNlsCreate(const Frame& frame)
{
    // The logon after a creation starts again with a fresh secret.
    return onCreationReply(frame, State::AwaitNlsCreate, creationRefusal,
                           &ChatClient::sendAccountLogon);
}

bool ChatClient::onNlsProof(const Frame& frame)
{
    // Same guard as onNlsLogon: a proof reply is handled only once, since the logon object is
    // reset below in every logged-on or wrong-password case.
    if (m_state != State::AwaitNlsProof || !m_run.nls)
        return unexpectedBnet(frame);
    in::LogonProof reply;
    if (const QString f = in::parseLogonProof(frame.payload, reply); !f.isEmpty())
        return malformedBnet(frame, f);
    switch (reply.status) {
    case 0x00:
    case 0x0E: // logged on; the server would like an e-mail address registered
        // A logged-on status is not believed on its own: the server must also show the matching
        // proof, or the session ends as untrusted.
        if (!m_run.nls->serverProofMatches(reply.serverProof)) {
            failBnet(Untrusted,
                     QStringLiteral("Battle.net accepted the logon but could not prove that "
                                    "it knows the account's password data (wrong server "
                                    "proof): the server is not to be trusted. "
                                    "Disconnected."));
            return false;
        }
        // The password logon state is dropped once verified; a repeated proof reply then fails the
        // guard above.
        m_run.nls.reset();
        if (!report(&ChatClient::logonResult, LogonResult::LoggedOn))
            return false;
        // The server answers with the unique name; WarCraft III sends none.
        enterChat({});
        return true;
    case 0x02:
        // The logon state is dropped before reporting, and refuse is called only if report lets
        // handling go on.
        m_run.nls.reset();
        if (report(&ChatClient::logonResult, LogonResult::WrongPassword))
            refuse(QStringLiteral("the server refused the password"));
        return false;
    case CustomError:
        // With status 0x0F the server's own text becomes the reason; an empty text gives a generic
        // reason.
        failBnet(Refused, reply.text.isEmpty()
                              ? QStringLiteral("Logon refused (status 0x0F), no reason given")
                              : QStringLiteral("Logon refused: ") + decode(reply.text));
        return false;
    default:
        return refusedNls(reply.status);
    }
}

} // namespace bnet
