#pragma once

#include "client/BnetClient.h"
#include "console/SessionFacts.h"

#include <QObject>
#include <QString>

class ChatConsole;

// The console's answer to each stage of a session: BNLS and Battle.net connections, the
// version and CD-key check, the logon, and the name the server logged the bot on under.
// One slot per event of the client; the bot routes the events here (Bot::attach). Each
// outcome's line is looked up in a table; an outcome missing from it writes nothing.
class SessionStatus : public QObject
{
    Q_OBJECT
public:
    // Writes the name the server gave into facts.uniqueName.
    SessionStatus(ChatConsole& console, SessionFacts& facts, QObject* parent = nullptr);

    // The name the server gave the bot at its last logon; kept after the session ends.
    const QString& uniqueName() const { return m_facts.uniqueName; }

    void showBnlsConnecting();
    void showBnlsConnected();
    void showBnlsAuthorization(BnetClient::BnlsAuthResult result);
    void showBnlsRejection(BnetClient::BnlsRejection reason);
    void showBnlsError(int number, const QString& description);
    void showBnetConnecting();
    void showBnetConnected();
    void showBnetDisconnected();
    void showBnetError(int number, const QString& description);
    void showVersionCheck(BnetClient::VersionCheckResult result, const QString& info);
    void showLogon(BnetClient::LogonResult result);
    void loggedOnAs(const QString& uniqueName);

private:
    ChatConsole& m_console;
    SessionFacts& m_facts;
};
