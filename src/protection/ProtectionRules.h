#pragma once

#include "protection/FloodRules.h"
#include "protection/PhraseMatcher.h"
#include "protection/RateLimit.h"

#include <QList>
#include <QString>

#include <functional>

namespace protection {

// The clock the rules read, in milliseconds; it must not go back (a step back is taken as
// no time passing).
using Clock = std::function<Millis()>;
Clock steadyClock();

// Whom no rule touches: the bot, the masters, the safelist.
using SafePredicate = std::function<bool(const QString& name)>;

enum class Reason
{
    PhraseBan,
    Flooding,
    RepeatFlood,
    Protection,
};
// The words after the name in the ban line: "Phrase Ban", "Flooding", ...
QString reasonText(Reason reason);

struct Ban
{
    QString name;
    Reason reason;
    friend bool operator==(const Ban&, const Ban&) = default;
};

// What one event leads to.
struct Verdict
{
    QList<Ban> bans;
    bool lockdownEnded = false;   // the bot's lockdown ended (first, when both)
    bool lockdownStarted = false; // a join flood started the bot's lockdown
    int entered = 0;              // the users in that flood
    int seconds = 0;              // and the window they entered in
};

// Every protection rule behind one door: talk and entries go in, bans and lockdown changes
// come out. A rule that is off costs nothing; a safe user is not even counted.
class ProtectionRules
{
public:
    explicit ProtectionRules(Clock clock = steadyClock(), qsizetype capacity = DefaultCapacity);

    void setSafe(SafePredicate safe) { m_safe = std::move(safe); }
    void setClock(Clock clock) { m_clock = std::move(clock); }

    // The phrase list, matched while the PhraseBan switch is on.
    void setPhrases(const QStringList& phrases) { m_phrases = PhraseMatcher(phrases); }
    const PhraseMatcher& phrases() const { return m_phrases; }
    void setPhraseBan(bool on) { m_phraseBan = on; }
    void setTalkFlood(RateLimit limit) { m_talk.setLimit(limit); }
    void setRepeatFlood(RateLimit limit) { m_repeat.setLimit(limit); }
    void setJoinFlood(RateLimit limit) { m_lockdown.setLimit(limit); }
    void setLockdownMinutes(int minutes) { m_lockdown.setMinutes(minutes); }
    // Call on a change of the switch only: switching off ends any lockdown.
    Lockdown::Change setProtectionSwitch(bool on) { return m_lockdown.setSwitch(on); }
    Lockdown::Change stopLockdown() { return m_lockdown.stop(); }

    // A talk or emote line. The speaker draws at most one ban from it (the first rule that
    // fires: phrase, flood, repeat); a repeat flood also bans the others who said the text.
    Verdict talk(const QString& name, const QString& text);
    // A user entered the channel.
    Verdict entered(const QString& name);
    // Time passed: the bot's lockdown may have run out.
    Verdict tick();

    const Lockdown& lockdown() const { return m_lockdown; }
    Millis now();

    const TalkFlood& talkFlood() const { return m_talk; }
    const RepeatFlood& repeatFlood() const { return m_repeat; }

private:
    bool isSafe(const QString& name) const { return m_safe && m_safe(name); }

    Clock m_clock;
    Millis m_last = 0;
    SafePredicate m_safe;
    PhraseMatcher m_phrases;
    bool m_phraseBan = false;
    TalkFlood m_talk;
    RepeatFlood m_repeat;
    Lockdown m_lockdown;
};

} // namespace protection
