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
    // Stages that always say the same line.
    const auto say = [this](const char* text, Colour colour) {
        return [this, text, colour] { m_console.addChat(QString::fromLatin1(text), colour); };
    };
    connect(client, &BnetClient::OnBnlsConnecting, this, say("BNLS Connecting.", Yellow));
    connect(client, &BnetClient::OnBnlsConnected, this, say("BNLS Connected!", Green));
    connect(client, &BnetClient::OnBnetConnecting, this, say("BNET Connecting...", Green));
    connect(client, &BnetClient::OnBnetConnected, this, say("BNET Connected!", Green));

    connect(client, &BnetClient::OnBnlsAuthResult, this, &SessionStatus::showBnlsAuthorization);
    connect(client, &BnetClient::OnBnlsRejected, this, &SessionStatus::showBnlsRejection);
    connect(client, &BnetClient::OnBnlsError, this, [this](int number, const QString& text) {
        m_console.addChat(QStringLiteral("BNLS: Error ") + QString::number(number) +
                              QStringLiteral(": ") + text,
                          Red);
    });
    connect(client, &BnetClient::OnVersionCheckResult, this, &SessionStatus::showVersionCheck);
    connect(client, &BnetClient::OnLoginResult, this, &SessionStatus::showLogon);
    connect(client, &BnetClient::OnLoggedOnAs, this,
            [this](const QString& uniqueName) { m_facts.uniqueName = uniqueName; });

    connect(client, &BnetClient::OnBnetDisconnected, this,
            [this] { endSession(QStringLiteral("BNET Disconnected.")); });
    connect(client, &BnetClient::OnBnetError, this, &SessionStatus::showBnetError);
}

// The error's number is for programs; the operator reads the description.
void SessionStatus::showBnetError(int, const QString& description)
{
    endSession(QStringLiteral("BNET ERROR: ") + description);
}

void SessionStatus::endSession(const QString& line)
{
    m_console.addChat(line, Red);
    Q_EMIT sessionEnded();
}

void SessionStatus::showBnlsAuthorization(int passed)
{
    if (passed == int(bnet::BnlsAuthResult::Authorized))
        m_console.addChat(QStringLiteral("BNLS Authorization passed!"), Green);
    else
        m_console.addChat(QStringLiteral("BNLS Authorization failed."), Red);
}

void SessionStatus::showBnlsRejection(int code)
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

void SessionStatus::showVersionCheck(int code, const QString& info)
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

void SessionStatus::showLogon(int code)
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
