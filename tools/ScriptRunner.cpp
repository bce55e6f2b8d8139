/*
 * Plays a parsed script against the server as a small state machine. It stays Idle until a real
 * (non-simulated) client is in the channel, is Running while run() walks the steps, is
 * BetweenRounds while the loop delay passes, and is Done after a script without 'loop' ends. One
 * single-shot timer resumes either run() or startRound(), depending on the state, so at most one
 * delay is pending at a time. Each round gets a new number and an empty name map.
 */
#include "ScriptRunner.h"

#include "TestServer.h"

namespace testserver {

ScriptRunner::ScriptRunner(TestServer* server, SimScript script)
    : m_server(server), m_script(std::move(script)), m_channel(m_script.channel)
{
    m_timer.setSingleShot(true);
    // The one timer serves both step delays and the loop delay. A timeout that arrives in Idle or
    // Done does nothing.
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_state == State::Running)
            run();
        else if (m_state == State::BetweenRounds)
            startRound();
    });
    connect(server, &TestServer::userJoined, this, &ScriptRunner::onUserJoined);
    // A client may already be there when the script is loaded.
    if (!m_channel.isEmpty() && !firstRealClient().isEmpty())
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Checked again because onUserJoined may already have started a round before this
                // queued call runs.
                if (m_state == State::Idle)
                    startRound();
            },
            Qt::QueuedConnection);
}

ScriptRunner::~ScriptRunner() = default;

void ScriptRunner::onUserJoined(const QString& channel, const QString&, bool simulated)
{
    // Simulated users, the script's own included, never start a round.
    if (simulated)
        return;
    // With no channel in the script, the first real client's channel becomes the script's channel
    // from then on.
    if (m_channel.isEmpty())
        m_channel = channel;
    if (m_state == State::Idle && channel.compare(m_channel, Qt::CaseInsensitive) == 0)
        startRound();
}

void ScriptRunner::startRound()
{
    // If no real client is left when a round or a loop repeat would begin, the runner goes back to
    // Idle and waits for the next join.
    if (firstRealClient().isEmpty()) {
        m_state = State::Idle;
        return;
    }
    ++m_round;
    m_index = 0;
    m_repeated = 0;
    // Pace is reset for each round, so a 'pace' step only lasts until its round ends.
    m_pace = 0;
    m_names.clear();
    m_state = State::Running;
    m_server->logLine(QStringLiteral("script: round %1 in %2").arg(m_round).arg(m_channel));
    run();
}

void ScriptRunner::run()
{
    // Steps with no delay run one after another within this call. When a delay is due the loop
    // returns, and the timer re-enters here with m_index already advanced.
    while (m_state == State::Running && m_index < m_script.steps.size()) {
        const ScriptStep& step = m_script.steps[m_index];
        double delay = 0;
        switch (step.kind) {
        case ScriptStep::Kind::Pace:
            // Pace takes no time itself; it only sets the delay used after later actions.
            m_pace = step.seconds;
            ++m_index;
            continue;
        case ScriptStep::Kind::Wait:
            delay = step.seconds;
            ++m_index;
            break;
        case ScriptStep::Kind::Repeat:
            // If the user is missing, the repeat is dropped at once with no delay instead of being
            // tried count times.
            if (!act(step)) {
                ++m_index;
                m_repeated = 0;
                continue;
            }
            // For example, count 3 with pace 2 sends the text three times, 2 seconds apart, then
            // moves on; m_repeated counts the sends done so far.
            if (++m_repeated >= step.count) {
                ++m_index;
                m_repeated = 0;
            }
            delay = m_pace;
            break;
        default:
            act(step);
            ++m_index;
            delay = m_pace;
            break;
        }
        if (delay > 0) {
            // The delay is truncated to whole milliseconds, so 0.0005 seconds gives a zero-length
            // timer.
            m_timer.start(int(delay * 1000));
            return;
        }
    }
    if (m_state == State::Running)
        endRound();
}

void ScriptRunner::endRound()
{
    m_server->logLine(QStringLiteral("script: round %1 finished").arg(m_round));
    // A script that does not loop leaves its simulated users in the channel.
    if (!m_script.loop) {
        m_state = State::Done;
        return;
    }
    // Only users still in the script's channel are removed; any that ended up elsewhere are left
    // as they are.
    for (const QString& unique : std::as_const(m_names))
        if (m_server->channelOf(unique).compare(m_channel, Qt::CaseInsensitive) == 0)
            m_server->removeSimulatedUser(unique);
    m_names.clear();
    m_state = State::BetweenRounds;
    m_timer.start(int(m_script.loopDelay * 1000));
}

bool ScriptRunner::act(const ScriptStep& step)
{
    // %r lets each round use different users; for example, "bot%r" becomes "bot2" in round 2.
    const QString name = expand(step.name);
    if (step.kind == ScriptStep::Kind::Enter) {
        const QString unique =
            m_server->addSimulatedUser(name, m_channel, step.ping, step.flags, step.product);
        if (unique.isEmpty()) {
            note(step, QStringLiteral("%1 could not enter %2").arg(name, m_channel));
            return false;
        }
        // The map is keyed by the expanded script name, so entering the same name again replaces
        // its unique name.
        m_names.insert(name, unique);
        return true;
    }
    // Every other kind acts through a user the script entered that is still a simulated member of
    // the channel.
    const QString unique = present(name);
    if (unique.isEmpty()) {
        note(step, QStringLiteral("%1 is not in %2; skipped").arg(name, m_channel));
        return false;
    }
    const QString text = expand(step.text);
    switch (step.kind) {
    case ScriptStep::Kind::Say:
    case ScriptStep::Kind::Repeat:
        m_server->simulatedSay(unique, text);
        break;
    case ScriptStep::Kind::Emote:
        m_server->simulatedSay(unique, QStringLiteral("/emote ") + text);
        break;
    case ScriptStep::Kind::Whisper: {
        // The whisper goes to the first real member found now, which need not be the client that
        // started the round.
        const QString bot = firstRealClient();
        if (bot.isEmpty()) {
            note(step, QStringLiteral("no real client to whisper to; skipped"));
            return false;
        }
        m_server->simulatedSay(unique, QStringLiteral("/w %1 %2").arg(bot, text));
        break;
    }
    case ScriptStep::Kind::Leave:
        m_server->removeSimulatedUser(unique);
        m_names.remove(name);
        break;
    default:
        break;
    }
    return true;
}

QString ScriptRunner::expand(QString s) const
{
    return s.replace(QLatin1String("%r"), QString::number(m_round));
}

QString ScriptRunner::present(const QString& scriptName) const
{
    const QString unique = m_names.value(scriptName);
    // A name that was never entered, or whose user is no longer simulated or has moved to another
    // channel, counts as absent.
    if (unique.isEmpty() || !m_server->isSimulated(unique) ||
        m_server->channelOf(unique).compare(m_channel, Qt::CaseInsensitive) != 0)
        return {};
    return unique;
}

QString ScriptRunner::firstRealClient() const
{
    if (m_channel.isEmpty())
        return {};
    for (const QString& member : m_server->channelMembers(m_channel))
        if (!m_server->isSimulated(member))
            return member;
    return {};
}

void ScriptRunner::note(const ScriptStep& step, const QString& what)
{
    m_server->logLine(QStringLiteral("script line %1: %2").arg(step.line).arg(what));
}

} // namespace testserver
