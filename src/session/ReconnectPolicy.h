#pragma once

#include "client/BnetClient.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>

class ChatConsole;

// Decides whether and when the bot logs on again after a session that ended without the
// operator asking: the server closed the connection, a socket error, a logon step that
// timed out, a connection gone silent. The client component never reconnects by itself, but
// it says how each session ended (BnetClient::SessionEnd); what the bot does about each
// reason is one table (actionFor). The rule is careful not to look like an attack:
//
// - Waits grow along the schedule (15, 30, 60, 120, 300 s, then 300 s for ever), each
//   varied at random by up to 20 % either way so that many bots do not return at once.
// - A session that stayed in a channel for 2 minutes starts the series over: a server that
//   restarts every few minutes is then always tried again after the first, short wait.
// - A refusal that another try cannot change (password, account, CD key, version, BNLS
//   refusing the bot, settings the client cannot use) ends the series with a red line.
// - After the server's flood notice, or an end that came right after a burst of lines,
//   the next try waits at least 5 minutes.
//
// Each wait writes one console line, "Reconnecting in 30 s (attempt 3).", counting the
// operator's Connect that opened the series as attempt 1. With the switch off nothing of
// this happens: a lost session stays lost, as it always did.
//
// Time, randomness and the timer can be replaced, so the schedule can be tested without
// waiting for it.
class ReconnectPolicy : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<qint64()>;  // milliseconds, never going back
    using Random = std::function<double()>; // uniform in [0, 1)
    using Switch = std::function<bool()>;   // is reconnecting on, at this moment

    struct Timer
    {
        std::function<void(qint64 milliseconds)> start; // waitOver() when it runs out
        std::function<void()> stop;
    };

    struct Schedule
    {
        QList<qint64> delaysMs{15000, 30000, 60000, 120000, 300000}; // the last one repeats
        double jitter = 0.2;                // each wait varies by this share either way
        qint64 settledMs = 2 * 60 * 1000;   // this long in a channel starts the series over
        qint64 floodWaitMs = 5 * 60 * 1000; // least wait after flooding
        // Every line passes the flood gate, which lets about 3 short lines out in 10 s at most:
        // that many, so close together, means the bot was sending at full pace.
        int burstLines = 3;               // this many lines sent ...
        qint64 burstWindowMs = 10 * 1000; // ... within this time before the end: flooding
    };

    enum class State
    {
        Idle,    // nothing to do: no session of ours, no wait
        Session, // a session the bot started is running or being set up
        Waiting, // a session was lost; the next try is pending
    };
    Q_ENUM(State)

    ReconnectPolicy(ChatConsole& console, Switch enabled, QObject* parent = nullptr);
    ~ReconnectPolicy() override;

    void setClock(Clock clock);
    void setRandom(Random random);
    void setTimer(Timer timer);
    void setSchedule(const Schedule& schedule) { m_schedule = schedule; }
    const Schedule& schedule() const { return m_schedule; }

    // What the bot does.
    void connectChosen();    // the operator's Connect: any wait ends, the series starts over
    void disconnectChosen(); // the operator's Disconnect: any wait ends; the end is no loss
    // Around the client's Connect: an end the client reports inside the call (settings it
    // refuses) is answered once the call is over, after the bot's own line about it.
    void sessionStarting();
    void sessionStarted();
    void startFailed(const QString& why); // the client could not even start the session
    void linesSent(int count = 1);        // lines handed to the client in this session
    void cancel();                        // the program is ending: nothing more happens

    // What the client reports: the session reached a channel; the session ended, and why.
    void channelJoined();
    void sessionEnded(BnetClient::SessionEnd reason, const QString& text);

    // What the bot does about an end, by its reason.
    enum class Action
    {
        Nothing,   // the operator's own Disconnect
        Retry,     // wait along the schedule, then try again
        RetryLate, // as Retry, but wait at least the flood wait
        Stop,      // a refusal: say why in red; no further try
    };
    Q_ENUM(Action)
    static Action actionFor(BnetClient::SessionEnd reason);

    State state() const { return m_state; }
    // While waiting: the wait that started, in ms, and the number of the try it leads to.
    qint64 pendingDelay() const { return m_state == State::Waiting ? m_delay : -1; }
    int attempt() const { return m_state == State::Waiting ? m_step + 1 : 0; }
    // The reason of the refusal that ended the last series, empty if none did.
    QString refusal() const { return m_lastRefusal; }
    // For the tray tip: empty unless a try is pending, else when it comes.
    QString status() const;

    // The schedule's wait before the next try, before any random variation: the delay of
    // the given step of the series (0 for the first wait), the last one repeating.
    qint64 baseDelay(int step) const;

public Q_SLOTS:
    // The wait is over: the bot is asked to connect (retryDue) unless the switch went off.
    void waitOver();

Q_SIGNALS:
    void retryDue();
    void statusChanged(const QString& status);

private:
    void answer(BnetClient::SessionEnd reason, const QString& text);
    void startWait(bool flooded);
    void stopWait();
    bool burstBeforeEnd(qint64 now) const;

    ChatConsole& m_console;
    Switch m_enabled;
    Clock m_clock;
    Random m_random;
    Timer m_timer;
    QTimer m_qtimer;
    Schedule m_schedule;

    State m_state = State::Idle;
    bool m_halted = false;
    bool m_starting = false; // inside the client's Connect
    bool m_endedWhileStarting = false;
    BnetClient::SessionEnd m_endReason = BnetClient::SessionEnd::Lost; // of that end
    QString m_endText;
    int m_step = 0; // waits so far in this series
    qint64 m_delay = -1;
    QDateTime m_dueAt;
    QString m_lastRefusal;

    // What is known of the running session.
    qint64 m_channelSince = -1;
    std::deque<qint64> m_sentAt; // the latest burstLines send times
};
