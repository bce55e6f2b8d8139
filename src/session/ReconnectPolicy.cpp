/*
 * Implements the reconnect state machine: Idle, Session while a session the bot started runs, and
 * Waiting while a retry is pending. The bot brackets the client's Connect with sessionStarting and
 * sessionStarted, and an end reported in between is held and answered afterwards. answer chooses
 * an action from the end's reason, and startWait computes a varied delay and starts the timer.
 * When the timer runs out, waitOver emits retryDue. cancel sets m_halted, which is never cleared,
 * so every later start or end is ignored.
 */
#include "session/ReconnectPolicy.h"

#include "console/ChatConsole.h"

#include <QRandomGenerator>

#include <algorithm>
#include <chrono>
#include <cmath>

using namespace Palette;
using SessionEnd = BnetClient::SessionEnd;

namespace {

// The default clock is steady, so changes to the wall clock cannot shorten or lengthen the burst
// and settling windows.
qint64 steadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Trims the text and adds a period unless it already ends in ., ! or ?; for example, "bad
// password" becomes "bad password.". Empty text stays empty.
QString sentence(QString text)
{
    text = text.trimmed();
    if (!text.isEmpty() && !text.endsWith(u'.') && !text.endsWith(u'!') && !text.endsWith(u'?'))
        text += u'.';
    return text;
}

} // namespace

ReconnectPolicy::ReconnectPolicy(ChatConsole& console, Switch enabled, QObject* parent)
    : QObject(parent), m_console(console), m_enabled(std::move(enabled)),
      m_clock(&steadyMilliseconds),
      m_random([] { return QRandomGenerator::global()->generateDouble(); })
{
    // Single shot, so each wait produces one timeout. setTimer({}) then installs the start and
    // stop functions that drive m_qtimer.
    m_qtimer.setSingleShot(true);
    connect(&m_qtimer, &QTimer::timeout, this, &ReconnectPolicy::waitOver);
    setTimer({});
}

ReconnectPolicy::~ReconnectPolicy() = default;

void ReconnectPolicy::setClock(Clock clock)
{
    // A null clock restores the steady default, whereas setRandom simply ignores a null generator.
    m_clock = clock ? std::move(clock) : Clock(&steadyMilliseconds);
}

void ReconnectPolicy::setRandom(Random random)
{
    if (random)
        m_random = std::move(random);
}

void ReconnectPolicy::setTimer(Timer timer)
{
    // Stopping the built-in timer first keeps a wait it was running from firing after the timer is
    // replaced. A Timer with only one of its two functions set is treated as none.
    m_qtimer.stop();
    if (timer.start && timer.stop) {
        m_timer = std::move(timer);
        return;
    }
    m_timer.start = [this](qint64 ms) { m_qtimer.start(std::chrono::milliseconds(ms)); };
    m_timer.stop = [this] { m_qtimer.stop(); };
}

ReconnectPolicy::Action ReconnectPolicy::actionFor(SessionEnd reason)
{
    switch (reason) {
    case SessionEnd::Closed:
        return Action::Nothing;
    case SessionEnd::Lost:
        return Action::Retry;
    case SessionEnd::Flooded:
        return Action::RetryLate;
    case SessionEnd::Refused:
        return Action::Stop;
    }
    // A value outside the listed reasons is treated like Lost.
    return Action::Retry;
}

qint64 ReconnectPolicy::baseDelay(int step) const
{
    const QList<qint64>& delays = m_schedule.delaysMs;
    if (delays.isEmpty())
        return 0;
    // The step is clamped to the list: with the five default delays, step 7 reads index 4, which
    // is 300000 ms, and a negative step reads index 0. An empty list gives 0, an immediate retry.
    return delays[std::clamp<qsizetype>(step, 0, delays.size() - 1)];
}

QString ReconnectPolicy::status() const
{
    if (m_state != State::Waiting)
        return {};
    return QStringLiteral("Offline; next try at %1 (attempt %2)")
        .arg(m_dueAt.toString(QStringLiteral("HH:mm:ss")))
        .arg(attempt());
}

void ReconnectPolicy::connectChosen()
{
    // Resetting m_step restarts the series, while disconnectChosen keeps it; neither one clears
    // m_halted.
    stopWait();
    m_state = State::Idle;
    m_starting = m_endedWhileStarting = false;
    m_step = 0;
}

void ReconnectPolicy::disconnectChosen()
{
    stopWait();
    m_state = State::Idle;
    m_starting = m_endedWhileStarting = false;
}

void ReconnectPolicy::sessionStarting()
{
    if (m_halted)
        return;
    stopWait();
    m_state = State::Session;
    // Per-session facts are reset here: when a channel was first reached, the last refusal and the
    // recent send times.
    m_channelSince = -1;
    m_lastRefusal.clear();
    m_sentAt.clear();
    m_starting = true;
    m_endedWhileStarting = false;
}

void ReconnectPolicy::sessionStarted()
{
    m_starting = false;
    if (m_endedWhileStarting) {
        m_endedWhileStarting = false;
        answer(m_endReason, m_endText);
    }
}

void ReconnectPolicy::startFailed(const QString& why)
{
    m_starting = false;
    m_endedWhileStarting = false;
    // A start that could not even begin counts as a refusal, so it leads to a red line and no
    // retry, provided the state is Session and the switch is on.
    answer(SessionEnd::Refused, why);
}

void ReconnectPolicy::linesSent(int count)
{
    if (m_state != State::Session || m_schedule.burstLines <= 0)
        return;
    const qint64 now = m_clock();
    // Only the latest burstLines count, however many a wildcard ban sends at once.
    count = std::min(count, m_schedule.burstLines);
    for (int i = 0; i < count; ++i) {
        m_sentAt.push_back(now);
        if (m_sentAt.size() > size_t(m_schedule.burstLines))
            m_sentAt.pop_front();
    }
}

void ReconnectPolicy::cancel()
{
    stopWait();
    m_state = State::Idle;
    m_halted = true;
}

bool ReconnectPolicy::burstBeforeEnd(qint64 now) const
{
    // Example with sends at 1000, 4000 and 9000 ms: an end at 10500 gives 10500 - 1000 = 9500 ≤
    // 10000, which is a burst; an end at 12000 gives 11000, which is not.
    return m_schedule.burstLines > 0 && m_sentAt.size() >= size_t(m_schedule.burstLines) &&
           now - m_sentAt.front() <= m_schedule.burstWindowMs;
}

void ReconnectPolicy::channelJoined()
{
    // Only the session's first channel is recorded, so moving between channels does not reset the
    // settling time.
    if (m_state == State::Session && m_channelSince < 0)
        m_channelSince = m_clock();
}

void ReconnectPolicy::sessionEnded(SessionEnd reason, const QString& text)
{
    // An end the client reports inside its Connect is answered once the call is over.
    if (m_state == State::Session && m_starting && !m_halted) {
        // Only the first end reported during the start is kept; later ones are dropped.
        if (!m_endedWhileStarting) {
            m_endedWhileStarting = true;
            m_endReason = reason;
            m_endText = text;
        }
        return;
    }
    answer(reason, text);
}

void ReconnectPolicy::answer(SessionEnd reason, const QString& text)
{
    // Only the first end of a session the bot started counts; the operator's own
    // Disconnect and Connect leave the policy idle before the client reports the end.
    if (m_state != State::Session || m_halted)
        return;
    // Moving to Idle before the switch is checked means a second end of the same session is
    // ignored even when reconnecting is off.
    m_state = State::Idle;
    if (!m_enabled || !m_enabled())
        return;
    const qint64 now = m_clock();
    switch (actionFor(reason)) {
    case Action::Nothing:
        return;
    case Action::Stop:
        m_lastRefusal = text;
        m_console.addChat(QStringLiteral("Not reconnecting: ") + sentence(text), Red);
        return;
    case Action::Retry:
    case Action::RetryLate:
        // Example: a channel reached at 0 and an end at 130000 gives 130000 ≥ 120000, so m_step
        // goes back to 0 and the base wait is 15000 ms again.
        if (m_channelSince >= 0 && now - m_channelSince >= m_schedule.settledMs)
            m_step = 0;
        startWait(actionFor(reason) == Action::RetryLate || burstBeforeEnd(now));
        return;
    }
}

void ReconnectPolicy::startWait(bool flooded)
{
    const double jitter = std::clamp(m_schedule.jitter, 0.0, 1.0);
    // Example: base 30000, jitter 0.2, random 0.25 gives a factor of 1 + 0.2 × (−0.5) = 0.9, so
    // the wait is 27000 ms. The flood floor lies between 300000 and 360000 ms.
    double delay = double(baseDelay(m_step)) * (1.0 + jitter * (2.0 * m_random() - 1.0));
    if (flooded) {
        // Quick returns after a flood are refused, and look like an attack; the floor too
        // varies, upwards only.
        delay = std::max(delay, double(m_schedule.floodWaitMs) * (1.0 + jitter * m_random()));
    }
    m_delay = std::max<qint64>(0, qint64(std::llround(delay)));
    // Incremented after the delay is chosen, so attempt() reports 2 for the first wait, counting
    // the operator's Connect as attempt 1.
    ++m_step;
    m_state = State::Waiting;
    // The wall-clock due time is used only for status(); the timer itself runs on m_delay.
    m_dueAt = QDateTime::currentDateTime().addMSecs(m_delay);
    m_timer.start(m_delay);
    // Shows whole seconds, rounded: 27000 ms appears as 27 s.
    m_console.addChat(QStringLiteral("Reconnecting in %1 s (attempt %2).")
                          .arg(std::llround(double(m_delay) / 1000.0))
                          .arg(attempt()),
                      Yellow);
    Q_EMIT statusChanged(status());
}

void ReconnectPolicy::stopWait()
{
    // Returns early outside Waiting, so statusChanged fires only when a wait actually ends.
    if (m_state != State::Waiting)
        return;
    m_timer.stop();
    m_state = State::Idle;
    m_delay = -1;
    Q_EMIT statusChanged(QString());
}

void ReconnectPolicy::waitOver()
{
    // A late timeout after the state has changed, or after cancel, does nothing.
    if (m_state != State::Waiting || m_halted)
        return;
    m_timer.stop();
    m_state = State::Idle;
    m_delay = -1;
    Q_EMIT statusChanged(QString());
    // The switch is checked again at expiry; if it is off, m_step is kept and no retry is asked
    // for.
    if (!m_enabled || !m_enabled()) {
        m_console.addChat(QStringLiteral("Reconnect is switched off: the bot stays offline."),
                          Yellow);
        return;
    }
    Q_EMIT retryDue();
}
