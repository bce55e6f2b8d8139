#pragma once

#include "console/SessionFacts.h"

#include <QObject>
#include <QString>

class BnetClient;
class ChatConsole;

// The console's answer to each stage of a session: BNLS and Battle.net connections, the
// version and CD-key check, the logon, and the name the server logged the bot on under.
class SessionStatus : public QObject
{
    Q_OBJECT
public:
    // Writes the name the server gave into facts.uniqueName.
    SessionStatus(ChatConsole& console, SessionFacts& facts, QObject* parent = nullptr);

    void attach(BnetClient* client);

    // The name the server gave the bot at its last logon; kept after the session ends.
    const QString& uniqueName() const { return m_facts.uniqueName; }

Q_SIGNALS:
    // The connection to Battle.net is gone (closed or failed).
    void sessionEnded();

private:
    // The stages whose line depends on what the component reported.
    void showBnlsAuthorization(int result);
    void showBnlsRejection(int reason);
    void showVersionCheck(int result, const QString& info);
    void showLogon(int result);
    void showBnetError(int number, const QString& description);
    void endSession(const QString& line);

    ChatConsole& m_console;
    SessionFacts& m_facts;
};
