/*
 * Feeds each talk line, entry or tick through the phrase, talk-flood, repeat-flood and lockdown
 * rules and gathers the resulting bans and lockdown changes into a Verdict. All rules share one
 * clock, which now() keeps from going back, and one safe-user test.
 */
#include "protection/ProtectionRules.h"

#include <chrono>

namespace protection {

Clock steadyClock()
{
    // Steady-clock milliseconds since its own epoch; the rules only use differences between
    // readings.
    return [] {
        return Millis(std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count());
    };
}

QString reasonText(Reason reason)
{
    switch (reason) {
    case Reason::PhraseBan:
        return QStringLiteral("Phrase Ban");
    case Reason::Flooding:
        return QStringLiteral("Flooding");
    case Reason::RepeatFlood:
        return QStringLiteral("Repeat Flood");
    case Reason::Protection:
        return QStringLiteral("Protection");
    }
    // Reached only for a value outside the enum.
    return {};
}

ProtectionRules::ProtectionRules(Clock clock, qsizetype capacity)
    : m_clock(std::move(clock)), m_talk(capacity), m_repeat(capacity), m_lockdown(capacity)
{
}

Millis ProtectionRules::now()
{
    // The highest reading is kept: reads of 5000 then 4900 both give 5000, and with no clock time
    // stays where it was.
    const Millis read = m_clock ? m_clock() : 0;
    if (read > m_last)
        m_last = read;
    return m_last;
}

Verdict ProtectionRules::talk(const QString& name, const QString& text)
{
    Verdict verdict;
    // No rule sees a safe speaker's line, so it never adds to a flood count.
    if (isSafe(name))
        return verdict;
    const Millis at = now();
    bool speakerBanned = false;
    if (m_phraseBan && !m_phrases.isEmpty() && m_phrases.matches(text)) {
        verdict.bans.append({name, Reason::PhraseBan});
        speakerBanned = true;
    }
    // Both flood rules count the line even when it was banned already, so that their
    // counts stay true to what was said.
    if (m_talk.limit().isOn() && m_talk.line(userKey(name), at) && !speakerBanned) {
        verdict.bans.append({name, Reason::Flooding});
        speakerBanned = true;
    }
    if (m_repeat.limit().isOn()) {
        const QString speaker = userKey(name);
        for (const QString& banned : m_repeat.line(name, text, at)) {
            // A speaker already banned by phrase or flood gets no second ban; the others in the
            // burst still do.
            if (speakerBanned && userKey(banned) == speaker)
                continue;
            verdict.bans.append({banned, Reason::RepeatFlood});
        }
    }
    return verdict;
}

Verdict ProtectionRules::entered(const QString& name)
{
    Verdict verdict;
    const Millis at = now();
    // A safe entry still lets an overdue bot lockdown end, but does not count toward a join flood.
    if (isSafe(name)) {
        verdict.lockdownEnded = m_lockdown.expire(at) == Lockdown::Change::Ended;
        return verdict;
    }
    const Lockdown::Outcome outcome = m_lockdown.entered(name, at);
    for (const QString& banned : outcome.bans)
        verdict.bans.append({banned, Reason::Protection});
    verdict.lockdownEnded = outcome.ended;
    verdict.lockdownStarted = outcome.started;
    verdict.entered = outcome.entered;
    verdict.seconds = m_lockdown.limit().seconds;
    return verdict;
}

Verdict ProtectionRules::tick()
{
    Verdict verdict;
    verdict.lockdownEnded = m_lockdown.expire(now()) == Lockdown::Change::Ended;
    return verdict;
}

} // namespace protection
