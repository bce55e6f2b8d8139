#pragma once

#include "console/FloodControl.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

class BnetClient;
class ChatConsole;

// The one way out for the lines the bot says. A line goes to the client at once when the
// flood rule allows and nothing is waiting; otherwise it joins the pending list and goes
// out later, in order, each line as soon as the rule allows. Every line that goes out is
// echoed on the console under the bot's name.
class OutgoingQueue : public QObject
{
    Q_OBJECT
public:
    OutgoingQueue(FloodControl& flood, ChatConsole& console, const QString& uniqueName,
                  QObject* parent = nullptr);

    void setClient(BnetClient* client) { m_client = client; }

    void QueueSend(const QString& text);

    // Lines meant for a session that has ended are dropped, and the console says how many.
    void dropPending();
    // The program is ending: nothing more goes out, and nothing is said about it.
    void halt();

    QStringList pending() const { return m_pending; }
    // The wait the head of the pending list was given, in ms; -1 when nothing waits.
    int headWait() const { return m_timer.isActive() ? m_headWait : -1; }

public Q_SLOTS:
    // The head's wait is over: send what the flood rule now allows.
    void sendDue();

Q_SIGNALS:
    // The pending list changes one line at a time, so a view of it stays cheap however
    // long it grows: a line joined the end, the head left, or everything was dropped.
    void lineHeld(const QString& line);
    void headReleased();
    void pendingCleared();
    // A line was handed to the client.
    void lineSent();

private:
    void sendNow(const QString& text);
    void waitForHead(const FloodControl::Decision& decision);
    void measureHead();

    FloodControl& m_flood;
    ChatConsole& m_console;
    const QString& m_uniqueName;
    BnetClient* m_client = nullptr;
    QStringList m_pending;
    QTimer m_timer;
    int m_headWait = -1;
    bool m_headCharged = false; // the long-line rule already counted the head
};
