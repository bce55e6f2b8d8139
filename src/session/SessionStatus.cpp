#include "session/SessionStatus.h"

#include "bnet/Results.h"
#include "client/BnetClient.h"
#include "console/ChatConsole.h"

using namespace Palette;

SessionStatus::SessionStatus(ChatConsole& console, SessionFacts& facts, QObject* parent)
    : QObject(parent), m_console(console), m_facts(facts)
{
}

void SessionStatus::attach(BnetClient* client)
{
    connect(client, &BnetClient::OnBnlsConnecting, this, &SessionStatus::OnBnlsConnecting);
    connect(client, &BnetClient::OnBnlsConnected, this, &SessionStatus::OnBnlsConnected);
    connect(client, &BnetClient::OnBnlsAuthResult, this, &SessionStatus::OnBnlsAuthResult);
    connect(client, &BnetClient::OnBnlsRejected, this, &SessionStatus::OnBnlsRejected);
    connect(client, &BnetClient::OnBnlsError, this, &SessionStatus::OnBnlsError);
    connect(client, &BnetClient::OnBnetConnecting, this, &SessionStatus::OnBnetConnecting);
    connect(client, &BnetClient::OnBnetConnected, this, &SessionStatus::OnBnetConnected);
    connect(client, &BnetClient::OnBnetDisconnected, this, &SessionStatus::OnBnetDisconnected);
    connect(client, &BnetClient::OnBnetError, this, &SessionStatus::OnBnetError);
    connect(client, &BnetClient::OnVersionCheckResult, this, &SessionStatus::OnVersionCheckResult);
    connect(client, &BnetClient::OnLoginResult, this, &SessionStatus::OnLoginResult);
    connect(client, &BnetClient::OnLoggedOnAs, this, &SessionStatus::OnLoggedOnAs);
}

void SessionStatus::OnBnlsConnecting()
{
    m_console.addChat(QStringLiteral("BNLS Connecting."), Yellow);
}

void SessionStatus::OnBnlsConnected()
{
    m_console.addChat(QStringLiteral("BNLS Connected!"), Green);
}

void SessionStatus::OnBnlsAuthResult(int passed)
{
    if (passed == int(bnet::BnlsAuthResult::Authorized))
        m_console.addChat(QStringLiteral("BNLS Authorization passed!"), Green);
    else
        m_console.addChat(QStringLiteral("BNLS Authorization failed."), Red);
}

void SessionStatus::OnBnlsRejected(int code)
{
    using R = bnet::BnlsRejection;
    switch (R(code)) {
    case R::BadKey:
        m_console.addChat(QStringLiteral("BNLS: Error! Bad CDKey."), Red);
        break;
    case R::ProductUnsupported:
        m_console.addChat(QStringLiteral("BNLS: Error! Bad product version."), Red);
        break;
    case R::VersionUnchecked:
        m_console.addChat(QStringLiteral("BNLS: Error! Bad BNLS revision."), Red);
        break;
    }
}

void SessionStatus::OnBnlsError(int number, const QString& description)
{
    m_console.addChat(QStringLiteral("BNLS: Error ") + QString::number(number) +
                          QStringLiteral(": ") + description,
                      Red);
}

void SessionStatus::OnBnetConnecting()
{
    m_console.addChat(QStringLiteral("BNET Connecting..."), Green);
}

void SessionStatus::OnBnetConnected()
{
    m_console.addChat(QStringLiteral("BNET Connected!"), Green);
}

void SessionStatus::OnBnetDisconnected()
{
    m_console.addChat(QStringLiteral("BNET Disconnected."), Red);
    Q_EMIT sessionEnded();
}

void SessionStatus::OnBnetError(int, const QString& description)
{
    m_console.addChat(QStringLiteral("BNET ERROR: ") + description, Red);
    Q_EMIT sessionEnded();
}

void SessionStatus::OnVersionCheckResult(int code, const QString& info)
{
    // What the server added to a refusal (the patch it wants, who holds the key) ends the
    // red text, so the operator need not guess.
    using R = bnet::VersionCheckResult;
    auto withInfo = [&](const QString& refusal) {
        if (info.isEmpty())
            return refusal;
        return refusal + (R(code) == R::KeyInUse ? QStringLiteral(" (in use by %1)")
                                                 : QStringLiteral(" (%1)"))
                             .arg(info);
    };
    const QString passed = QStringLiteral("BNET: Version check passed!");
    switch (R(code)) {
    case R::Accepted:
        m_console.addChat(QStringLiteral("BNET: Client version accepted!"), Green);
        break;
    case R::VersionRefused:
        m_console.addChat(withInfo(QStringLiteral("BNET: Version check failed! Bad version.")),
                          Red);
        break;
    case R::KeyInvalid:
        m_console.addChat(passed, Green, withInfo(QStringLiteral("CDKey invalid!")), Red);
        break;
    case R::BnlsCannotCheck:
        m_console.addChat(withInfo(QStringLiteral("BNET: Version check failed! BNLS has not been "
                                                  "updated yet.. Try reconnecting in an hour or "
                                                  "two.")),
                          Red);
        break;
    case R::KeyForOtherGame:
        m_console.addChat(passed, Green,
                          withInfo(QStringLiteral("Your CD-key is for another game.")), Red);
        break;
    case R::KeyBanned:
        m_console.addChat(passed, Green, withInfo(QStringLiteral("Your CD-key is banned.")), Red);
        break;
    case R::KeyInUse:
        m_console.addChat(passed, Green,
                          withInfo(QStringLiteral("Your CD-key is currently in use.")), Red);
        break;
    }
}

void SessionStatus::OnLoginResult(int code)
{
    using R = bnet::LogonResult;
    switch (R(code)) {
    case R::NoAccount:
        m_console.addChat(QStringLiteral("BNET: Login error - account does not exist."), Red);
        break;
    case R::WrongPassword:
        m_console.addChat(QStringLiteral("BNET: Login error - Invalid password."), Red);
        break;
    case R::LoggedOn:
        m_console.addChat(QStringLiteral("BNET: Login successful."), Green);
        break;
    case R::CreatingAccount:
        m_console.addChat(QStringLiteral("BNET: Attempting to create account."), Yellow);
        break;
    case R::AccountCreated:
        m_console.addChat(QStringLiteral("BNET: Account created successfully."), Green);
        break;
    }
}

void SessionStatus::OnLoggedOnAs(const QString& uniqueName, const QString&)
{
    m_facts.uniqueName = uniqueName;
}
