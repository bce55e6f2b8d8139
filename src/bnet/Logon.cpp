/*
 * Runs the Battle.net logon, from the first frame to entering chat, on behalf of the ChatClient it
 * is built on, reaching into that client's state, settings and send functions. start sends the
 * protocol selector and SID_AUTH_INFO. onAuthInfo hands the version check and CD-key hashing to
 * BNLS, and sendAuthCheck forwards the resulting hashes in SID_AUTH_CHECK. onAuthCheck then picks
 * the plain password logon (type 0) or the NLS logon (type 2). Each handler first checks that the
 * client is in the state it awaits, then sets the next state and arms the next step. The server
 * token, client token, logon type and a created-account flag carry over between steps.
 */
#include "Logon.h"

#include "BnlsLink.h"
#include "Incoming.h"
#include "Messages.h"
#include "Nls.h"
#include "Products.h"
#include "Protocol.h"
#include "Results.h"

#include <QDateTime>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QTcpSocket>

Q_DECLARE_LOGGING_CATEGORY(lcBnet)

namespace bnet {

using State = ChatClient::State;

namespace {

// The end of a session that a refused version or CD-key check gives, in words.
QString refusalOf(VersionCheckResult result)
{
    using R = VersionCheckResult;
    // Accepted has no refusal, so it falls out of the switch to the empty string.
    switch (result) {
    case R::Accepted:
        break;
    case R::VersionRefused:
        return QStringLiteral("the server refused the game version");
    case R::KeyInvalid:
        return QStringLiteral("the CD key is invalid");
    case R::BnlsCannotCheck:
        return QStringLiteral("the BNLS server could not run the version check");
    case R::KeyForOtherGame:
        return QStringLiteral("the CD key is for another game");
    case R::KeyBanned:
        return QStringLiteral("the CD key is banned");
    case R::KeyInUse:
        return QStringLiteral("the CD key is in use");
    }
    return {};
}

// Server text shown in a refusal is cut to this many characters.
constexpr int MaxInfoLength = 200;
// 'bnet' as a four-character DWORD: the answer every client gives to the UDP test.
constexpr quint32 UdpTestCode = 0x626E6574;

// Codes of SID_CREATEACCOUNT2, which differ from SID_AUTH_ACCOUNTCREATE's. Any code not listed
// becomes "status " plus its hex form.
QString creationRefusal(quint32 status)
{
    switch (status) {
    case 0x01:
        return QStringLiteral("the name is too short");
    case 0x02:
        return QStringLiteral("the name contains invalid characters");
    case 0x03:
        return QStringLiteral("the name contains a banned word");
    case 0x04:
        return QStringLiteral("the account already exists or cannot be created");
    case 0x05:
        return QStringLiteral("a previous creation is still in progress");
    case 0x06:
        return QStringLiteral("the name has too few alphanumeric characters");
    case 0x07:
        return QStringLiteral("the name has adjacent punctuation");
    case 0x08:
        return QStringLiteral("the name has too much punctuation");
    default:
        return QStringLiteral("status ") + hexCode(status);
    }
}

// Server text for a console line: no control characters, and not without end.
QString printable(QString text)
{
    // Control characters are removed before trimming, and the length cap is applied last. A
    // 250-character text becomes its first 200 characters plus "...", so a result is at most 203
    // characters long.
    text.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    text = text.trimmed();
    if (text.size() > MaxInfoLength)
        text = text.left(MaxInfoLength) + QStringLiteral("...");
    return text;
}

} // namespace

Logon::Logon(ChatClient& client) : m_client(client) {}

Logon::~Logon() = default;

void Logon::start()
{
    msg::AuthInfoFields info;
    info.product = m_client.m_settings.product.toLatin1();
    // The version byte comes from the BNLS link, so BNLS must already have supplied it when start
    // runs.
    info.versionByte = m_client.m_run.bnls->versionByte;
    info.localIp = m_client.m_bnet->localAddress().toIPv4Address();
    // The bias is minutes with the sign flipped: at UTC+2 the offset is 7200 seconds, giving -120.
    info.timeZoneBias = -QDateTime::currentDateTime().offsetFromUtc() / 60;
    // The protocol selector byte is sent once, directly before the first message.
    m_client.sendBnet(QByteArray(1, ProtocolSelector) + msg::authInfo(info));
    m_client.setState(State::AwaitAuthInfo);
    m_client.armStep(QStringLiteral("Waiting for SID_AUTH_INFO"));
}

// Lists the same seven ids as the table in handle. handle must be given only frames for which this
// returns true.
bool Logon::handles(quint8 id)
{
    switch (id) {
    case sid::AuthInfo:
    case sid::AuthCheck:
    case sid::LogonResponse2:
    case sid::CreateAccount2:
    case sid::AuthAccountCreate:
    case sid::AuthAccountLogon:
    case sid::AuthAccountLogonProof:
        return true;
    default:
        return false;
    }
}

bool Logon::handle(const Frame& frame)
{
    using Handler = bool (Logon::*)(const Frame&);
    static const QHash<quint8, Handler> handlers{
        {sid::AuthInfo, &Logon::onAuthInfo},
        {sid::AuthCheck, &Logon::onAuthCheck},
        {sid::LogonResponse2, &Logon::onLogonResponse},
        {sid::CreateAccount2, &Logon::onCreateAccount},
        {sid::AuthAccountCreate, &Logon::onNlsCreate},
        {sid::AuthAccountLogon, &Logon::onNlsLogon},
        {sid::AuthAccountLogonProof, &Logon::onNlsProof},
    };
    return (this->*handlers.value(frame.id))(frame);
}

void Logon::sendAuthCheck(const Hashes& hashes)
{
    // The client token is kept for the SID_LOGONRESPONSE2 that sendLogon builds later, together
    // with the server token.
    m_clientToken = hashes.clientToken;
    const QByteArray frame =
        msg::authCheck(hashes.clientToken, hashes.exeVersion, hashes.exeHash, hashes.keyBlocks,
                       hashes.exeInfo, m_client.m_account.left(MaxAccountLength));
    // An empty frame means authCheck could not build the message; the reason given is an EXE
    // information string too long for SID_AUTH_CHECK.
    if (frame.isEmpty()) {
        m_client.failBnet(ChatClient::MalformedInput,
                          QStringLiteral("The BNLS server sent an EXE information "
                                         "string too long for SID_AUTH_CHECK"));
        return;
    }
    m_client.sendBnet(frame);
    m_client.setState(State::AwaitAuthCheck);
    m_client.armStep(QStringLiteral("Version and CD-key check (SID_AUTH_CHECK)"));
}

void Logon::sendLogon()
{
    m_client.sendBnet(msg::logonResponse2(m_clientToken, m_serverToken,
                                          m_client.m_settings.password, m_client.m_account));
    m_client.setState(State::AwaitLogon);
    m_client.armStep(QStringLiteral("Password logon"));
}

bool Logon::onAuthInfo(const Frame& frame)
{
    if (m_client.m_state != State::AwaitAuthInfo)
        return m_client.unexpectedBnet(frame);
    in::AuthInfo reply;
    if (const QString f = in::parseAuthInfo(frame.payload, reply); !f.isEmpty())
        return m_client.malformedBnet(frame, f);
    // Only types 0 and 2 are handled later; any other type ends the session before BNLS is asked
    // for anything.
    if (reply.logonType != 0 && reply.logonType != 2) {
        m_client.failBnet(ChatClient::NotSupported,
                          QStringLiteral("Battle.net asks for logon type %1, which is "
                                         "not supported")
                              .arg(reply.logonType));
        return false;
    }
    m_logonType = reply.logonType;
    // WarCraft III's servers sign their address in 128 bytes after the formula; only the
    // game itself checks that, so it is skipped.
    if (m_logonType == 2 && reply.signature.size() != 128)
        qCDebug(lcBnet) << "SID_AUTH_INFO carries a server signature of" << reply.signature.size()
                        << "bytes, not 128";
    BnlsLink& bnls = *m_client.m_run.bnls;
    // BNLS does the next step, so a closed link ends the session here as a BNLS failure.
    if (!bnls.isOpen()) {
        m_client.failBnls(int(QAbstractSocket::RemoteHostClosedError),
                          QStringLiteral("The BNLS connection was lost before the version check"));
        return false;
    }
    m_serverToken = reply.serverToken;
    // The UDP test answer is sent, when the settings ask for it, before the hashing request.
    if (m_client.m_settings.answerUdpTest)
        m_client.sendBnet(msg::udpPingResponse(UdpTestCode));
    // requestHashes returns false when the formula is too long to forward, which is reported as
    // malformed input.
    if (!bnls.requestHashes(m_serverToken, reply.mpqFileTime, reply.mpqName, reply.formula))
        return m_client.malformedBnet(frame,
                                      QStringLiteral("version check formula too long to forward"));
    m_client.setState(State::AwaitBnlsHashing);
    m_client.armStep(QStringLiteral("BNLS version check and CD-key hashing"));
    return true;
}

bool Logon::onAuthCheck(const Frame& frame)
{
    if (m_client.m_state != State::AwaitAuthCheck)
        return m_client.unexpectedBnet(frame);
    in::Status reply;
    if (const QString f = in::parseStatus(frame.payload, reply); !f.isEmpty())
        return m_client.malformedBnet(frame, f);
    const quint32 code = reply.status;
    // Codes 0x210 to 0x213 are folded onto 0x200 to 0x203 by clearing bit 0x10: 0x211 becomes
    // 0x201, which means KeyInUse. Version refusals are checked on the raw code. An unknown
    // nonzero code is only logged and is treated as Accepted.
    const quint32 keyCode = (code >= 0x210 && code <= 0x213) ? code & ~0x010u : code;
    using R = VersionCheckResult;
    R result = R::Accepted;
    if ((code >= 0x001 && code <= 0x0FF) || (code >= 0x100 && code <= 0x102))
        result = R::VersionRefused;
    else if (keyCode == 0x200)
        result = R::KeyInvalid;
    else if (keyCode == 0x201)
        result = R::KeyInUse;
    else if (keyCode == 0x202)
        result = R::KeyBanned;
    else if (keyCode == 0x203)
        result = R::KeyForOtherGame;
    else if (code != 0)
        qCWarning(lcBnet) << "SID_AUTH_CHECK result" << hexCode(code, 3) << "unknown; going on";
    // Every result is reported, accepted or not, with the server text made printable. A false from
    // report stops the handling before any refusal or next message.
    if (!m_client.report(&ChatClient::versionCheckResult, result,
                         printable(m_client.decode(reply.text))))
        return false;
    if (result != R::Accepted) {
        m_client.refuse(refusalOf(result));
        return false;
    }
    // The logon type stored by onAuthInfo picks the path: 2 goes to the NLS logon, 0 to
    // SID_LOGONRESPONSE2.
    if (m_logonType == 2)
        sendAccountLogon();
    else
        sendLogon();
    return true;
}

bool Logon::onLogonResponse(const Frame& frame)
{
    if (m_client.m_state != State::AwaitLogon)
        return m_client.unexpectedBnet(frame);
    in::Status reply;
    if (const QString f = in::parseStatus(frame.payload, reply); !f.isEmpty())
        return m_client.malformedBnet(frame, f);
    switch (reply.status) {
    case 0x00:
        if (!m_client.report(&ChatClient::logonResult, LogonResult::LoggedOn))
            return false;
        // Here the client's own account name goes to enterChat; the NLS path passes an empty name
        // instead.
        m_client.enterChat(m_client.m_account);
        return true;
    case 0x01:
        // m_accountCreated is set by onCreationReply, so a second "no account" after a creation
        // ends the session instead of creating the account again.
        if (m_accountCreated) {
            m_client.failBnet(ChatClient::Refused,
                              QStringLiteral("The account \"%1\" was created but the server "
                                             "still does not know it")
                                  .arg(m_client.m_settings.username));
            return false;
        }
        if (!m_client.report(&ChatClient::logonResult, LogonResult::CreatingAccount))
            return false;
        // The server's answer arrives as SID_CREATEACCOUNT2, which onCreateAccount handles and
        // then calls sendLogon again.
        m_client.sendBnet(msg::createAccount2(m_client.m_settings.password, m_client.m_account));
        m_client.setState(State::AwaitCreate);
        m_client.armStep(QStringLiteral("Account creation"));
        return true;
    case 0x02:
        if (m_client.report(&ChatClient::logonResult, LogonResult::WrongPassword))
            m_client.refuse(QStringLiteral("the server refused the password"));
        return false;
    case 0x03:
        m_client.failBnet(ChatClient::Refused,
                          QStringLiteral("Logon refused: the account is corrupted"));
        return false;
    case 0x06:
        // The server's reason is shown in parentheses only when the frame carried one.
        m_client.failBnet(ChatClient::Refused,
                          QStringLiteral("Logon refused: the account is closed%1")
                              .arg(reply.text.isEmpty()
                                       ? QString()
                                       : QStringLiteral(" (%1)").arg(m_client.decode(reply.text))));
        return false;
    default:
        m_client.failBnet(
            ChatClient::Refused,
            QStringLiteral("Logon refused with status %1").arg(hexCode(reply.status)));
        return false;
    }
}

bool Logon::onCreateAccount(const Frame& frame)
{
    // Uses this file's creationRefusal for SID_CREATEACCOUNT2 codes and sendLogon as the retry.
    return onCreationReply(frame, State::AwaitCreate, creationRefusal, &Logon::sendLogon);
}

// SID_CREATEACCOUNT2 and SID_AUTH_ACCOUNTCREATE are answered alike: after a creation the
// logon is tried again; a refusal ends the session with its reason in words.
bool Logon::onCreationReply(const Frame& frame, State awaited, Refusal refusal,
                            void (Logon::*logOnAgain)())
{
    // The awaited state tells the two creation replies apart, so each is accepted only after its
    // own request.
    if (m_client.m_state != awaited)
        return m_client.unexpectedBnet(frame);
    in::Status reply;
    if (const QString f = in::parseStatus(frame.payload, reply); !f.isEmpty())
        return m_client.malformedBnet(frame, f);
    if (reply.status == 0) {
        if (!m_client.report(&ChatClient::logonResult, LogonResult::AccountCreated))
            return false;
        // The flag is set before the retry is sent, so a "no account" answer to that retry is
        // already caught by the check in onLogonResponse.
        m_accountCreated = true;
        (this->*logOnAgain)();
        return true;
    }
    // A refused creation is reported as NoAccount first and then ends the session with the reason
    // from the given refusal mapping.
    if (!m_client.report(&ChatClient::logonResult, LogonResult::NoAccount))
        return false;
    m_client.failBnet(ChatClient::Refused,
                      QStringLiteral("Creating the account \"%1\" was refused: %2")
                          .arg(m_client.m_settings.username, refusal(reply.status)));
    return false;
}

} // namespace bnet
