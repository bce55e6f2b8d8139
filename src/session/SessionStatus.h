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

    void OnBnlsConnecting();
    void OnBnlsConnected();
    void OnBnlsAuthResult(int passed);
    void OnBnlsRejected(int code);
    void OnBnlsError(int number, const QString& description);
    void OnBnetConnecting();
    void OnBnetConnected();
    void OnBnetDisconnected();
    void OnBnetError(int number, const QString& description);
    void OnVersionCheckResult(int code, const QString& info = {});
    void OnLoginResult(int code);
    void OnLoggedOnAs(const QString& uniqueName, const QString& statstring);

Q_SIGNALS:
    // The connection to Battle.net is gone (closed or failed).
    void sessionEnded();

private:
    ChatConsole& m_console;
    SessionFacts& m_facts;
};
