#include "protection/FloodRules.h"

#include "client/UserName.h"

namespace protection {

QString userKey(const QString& name)
{
    return UserName::key(name);
}

QString textKey(const QString& text)
{
    return text.left(MaxTextKey * 2).simplified().toCaseFolded().left(MaxTextKey);
}

void TalkFlood::setLimit(RateLimit limit)
{
    if (limit == m_limit)
        return;
    m_limit = limit;
    m_users.clear();
}

bool TalkFlood::line(const QString& key, Millis now)
{
    if (!m_limit.isOn())
        return false;
    const Millis window = m_limit.windowMs();
    // A user not heard from for more than T seconds starts afresh: the burst is over.
    m_users.expireBefore(now - window);
    User& user = m_users.touch(key, now);
    if (user.times.empty())
        user.times.resize(size_t(m_limit.count));
    user.times[size_t(user.next)] = now;
    user.next = (user.next + 1) % m_limit.count;
    if (user.filled < m_limit.count)
        ++user.filled;
    if (user.banned || user.filled < m_limit.count)
        return false;
    // The ring is full: the slot written next holds the oldest of the last N lines.
    if (user.times[size_t(user.next)] < now - window)
        return false;
    user.banned = true;
    return true;
}

void RepeatFlood::setLimit(RateLimit limit)
{
    if (limit == m_limit)
        return;
    m_limit = limit;
    m_texts.clear();
    m_pairs = 0;
}

void RepeatFlood::forget(Text& text)
{
    m_pairs -= text.members.size() + text.banned.size();
}

QStringList RepeatFlood::line(const QString& name, const QString& said, Millis now)
{
    QStringList bans;
    if (!m_limit.isOn())
        return bans;
    const Millis window = m_limit.windowMs();
    const QString key = textKey(said);
    const QString user = userKey(name);

    // A text nobody said for more than T seconds is forgotten, its burst with it.
    m_texts.expireBefore(now - window, [this](auto& node) { forget(node.value); });
    Text& text = m_texts.touch(key, now);
    text.members.expireBefore(now - window, [this](const auto&) { --m_pairs; });
    bool created = false;
    text.members.touch(user, now, &created).name = name;
    if (created)
        ++m_pairs;

    if (text.flooded) {
        if (!text.banned.contains(user)) {
            text.banned.insert(user);
            ++m_pairs;
            bans.append(name);
        }
    } else if (text.members.size() >= m_limit.count) {
        text.flooded = true;
        for (const auto& member : text.members.nodes()) {
            text.banned.insert(member.key);
            bans.append(member.value.name);
        }
        m_pairs += text.banned.size();
    }

    // Bounded over all texts: forget the texts heard longest ago, then, if this one text
    // alone is too big, its oldest members (the banned set of a burst stays).
    while (m_pairs > m_capacity && m_texts.size() > 1) {
        forget(m_texts.nodes().front().value);
        m_texts.popOldest();
    }
    while (m_pairs > m_capacity && text.members.size() > 1) {
        text.members.popOldest();
        --m_pairs;
    }
    if (m_pairs > m_capacity && !text.banned.isEmpty()) {
        m_pairs -= text.banned.size();
        text.banned.clear();
    }
    return bans;
}

void Lockdown::setLimit(RateLimit limit)
{
    if (limit == m_limit)
        return;
    m_limit = limit;
    m_recent.clear();
}

Lockdown::Change Lockdown::setSwitch(bool on)
{
    if (on == m_switch)
        return Change::None;
    m_switch = on;
    const bool wasByBot = m_byBot;
    if (on) {
        // The operator's lockdown takes over; the bans so far still count.
        m_byBot = false;
        return Change::None;
    }
    end();
    return wasByBot ? Change::Ended : Change::None;
}

Lockdown::Change Lockdown::stop()
{
    if (!m_byBot)
        return Change::None;
    end();
    return Change::Ended;
}

void Lockdown::end()
{
    m_byBot = false;
    m_banned.clear();
}

Lockdown::Outcome Lockdown::entered(const QString& name, Millis now)
{
    Outcome outcome;
    outcome.ended = expire(now) == Change::Ended;
    const QString key = userKey(name);
    auto ban = [&](const QString& who, const QString& whoKey) {
        bool created = false;
        m_banned.touch(whoKey, now, &created);
        if (created)
            outcome.bans.append(who);
    };
    if (m_limit.isOn()) {
        m_recent.expireBefore(now - m_limit.windowMs());
        m_recent.touch(key, now) = name;
        if (m_recent.size() >= m_limit.count) {
            m_lastFlood = now;
            if (!isOn()) {
                m_byBot = true;
                outcome.started = true;
                outcome.entered = int(m_recent.size());
                for (const auto& node : m_recent.nodes())
                    ban(node.value, node.key);
            }
        }
    }
    if (isOn())
        ban(name, key);
    return outcome;
}

Lockdown::Change Lockdown::expire(Millis now)
{
    if (!m_byBot || now < endsAt())
        return Change::None;
    end();
    return Change::Ended;
}

} // namespace protection
