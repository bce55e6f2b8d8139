#pragma once

#include "protection/RateLimit.h"
#include "protection/RecentMap.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <limits>
#include <vector>

namespace protection {

// How many users each rule remembers at most; past that the one heard from longest ago is
// forgotten.
constexpr qsizetype DefaultCapacity = 10000;

// A name as the rules key it: Battle.net names ignore letter case.
QString userKey(const QString& name);
// A line as the repeat rule compares it: letter case folded, runs of blanks made one blank,
// blanks at either end dropped, and at most MaxTextKey characters.
QString textKey(const QString& text);
constexpr qsizetype MaxTextKey = 512;

// N lines by one user within T seconds, whoever else speaks in between. Each user's last N
// times are kept in a ring. After a ban the user is not counted again until a quiet gap of
// more than T seconds ends the burst, so one burst draws one ban.
class TalkFlood
{
public:
    explicit TalkFlood(qsizetype capacity = DefaultCapacity) : m_users(capacity) {}

    void setLimit(RateLimit limit);
    RateLimit limit() const { return m_limit; }

    // A line from the user (already keyed) at now; true when it draws the ban.
    bool line(const QString& key, Millis now);

    qsizetype remembered() const { return m_users.size(); }

private:
    struct User
    {
        std::vector<Millis> times; // ring of the last N times
        int next = 0;
        int filled = 0;
        bool banned = false;
    };

    RateLimit m_limit;
    RecentMap<User> m_users;
};

// N different users say the same text within T seconds: all of them are banned, those who
// said it first too, and so is anyone who says it while that text's burst lasts (until
// nobody has said it for more than T seconds). Each user once per burst.
class RepeatFlood
{
public:
    explicit RepeatFlood(qsizetype capacity = DefaultCapacity)
        : m_texts(capacity), m_capacity(capacity)
    {
    }

    void setLimit(RateLimit limit);
    RateLimit limit() const { return m_limit; }

    // A line from the user at now; the names (as they were said) it gets banned.
    QStringList line(const QString& name, const QString& text, Millis now);

    // Users remembered over all texts, banned ones included.
    qsizetype remembered() const { return m_pairs; }

private:
    struct Member
    {
        QString name;
    };
    struct Text
    {
        RecentMap<Member> members{std::numeric_limits<qsizetype>::max()};
        QSet<QString> banned; // in this burst
        bool flooded = false;
    };

    void forget(Text& text);

    RateLimit m_limit;
    RecentMap<Text> m_texts;
    qsizetype m_capacity;
    qsizetype m_pairs = 0;
};

// The lockdown and the join flood that can start one. The lockdown is on while the
// operator's switch is on, or after N users who are not safe entered within T seconds (the
// bot's own lockdown, which ends by itself LockdownMinutes after the last such flood).
// While it is on, everyone who enters and is not safe is banned, once per lockdown.
class Lockdown
{
public:
    explicit Lockdown(qsizetype capacity = DefaultCapacity) : m_recent(capacity), m_banned(capacity)
    {
    }

    enum class Change
    {
        None,
        Ended, // the bot's lockdown ended (its time ran out, or the switch went off)
    };

    struct Outcome
    {
        QStringList bans;
        bool ended = false;   // the bot's lockdown had run out (reported before a new start)
        bool started = false; // this entry completed a flood: the bot's lockdown began
        int entered = 0;      // users in that flood
    };

    void setLimit(RateLimit limit);
    RateLimit limit() const { return m_limit; }
    void setMinutes(int minutes) { m_minutes = minutes; }
    int minutes() const { return m_minutes; }

    // The operator's (or a master's) switch. Switching on takes over the bot's lockdown;
    // switching off ends any lockdown.
    Change setSwitch(bool on);
    // The operator ends the bot's lockdown (unticking the box it shows ticked).
    Change stop();
    bool isSwitchOn() const { return m_switch; }

    // A user who is not safe entered at now.
    Outcome entered(const QString& name, Millis now);
    // Ends the bot's lockdown once its time is up.
    Change expire(Millis now);

    bool isOn() const { return m_switch || m_byBot; }
    bool isStartedByBot() const { return m_byBot; }
    // When the bot's lockdown ends without another flood.
    Millis endsAt() const { return m_lastFlood + Millis(m_minutes) * 60000; }

private:
    void end();

    RateLimit m_limit;
    int m_minutes = DefaultLockdownMinutes;
    bool m_switch = false;
    bool m_byBot = false;
    Millis m_lastFlood = 0;
    RecentMap<QString> m_recent; // key -> name, the entries of the last T seconds
    RecentMap<bool> m_banned;    // banned in this lockdown
};

} // namespace protection
