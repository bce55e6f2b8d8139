// The flood rules against a plain model of what they promise, on random event streams: the
// model looks over the whole history at every event, the rules keep only a window.
#include "protection/FloodRules.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <set>

using namespace protection;

namespace {

struct Event
{
    Millis at;
    QString name;
    QString text; // talk: the line; entries: empty, and "tick" events have no name
};

// One stream: a few users and texts, gaps around the window so that bursts start and end.
QList<Event> randomStream(QRandomGenerator& random, int length, Millis window, bool talk)
{
    static const QStringList names{"Ann", "ann", "Bob", "Cid", "Dee", "Eve", "Fox"};
    static const QStringList texts{"buy gold", "Buy  GOLD ", "hello", "HeLLo", "spam"};
    QList<Event> events;
    Millis at = 0;
    for (int i = 0; i < length; ++i) {
        at += random.bounded(int(window * 2 / 3) + 1);
        Event e{at, names[random.bounded(int(names.size()))], {}};
        if (talk)
            e.text = texts[random.bounded(int(texts.size()))];
        else if (random.bounded(5) == 0)
            e.name.clear(); // a tick
        events.append(e);
    }
    return events;
}

QString fold(const QString& name)
{
    return name.toCaseFolded();
}

// Bans per event, each event's sorted, as "index name".
using Bans = QStringList;

Bans talkModel(const QList<Event>& events, RateLimit limit)
{
    Bans bans;
    const Millis w = limit.windowMs();
    for (qsizetype i = 0; i < events.size(); ++i) {
        const QString user = fold(events[i].name);
        const Millis t = events[i].at;
        // Lines of the user within the window, this one included.
        int inWindow = 0;
        for (qsizetype j = 0; j <= i; ++j)
            inWindow += fold(events[j].name) == user && events[j].at >= t - w;
        // Banned in this burst: a ban of the user with no gap over T in the user's lines since.
        bool bannedInBurst = false;
        for (qsizetype j = i - 1; j >= 0; --j) {
            if (fold(events[j].name) != user)
                continue;
            qsizetype next = i;
            for (qsizetype k = j + 1; k < i; ++k)
                if (fold(events[k].name) == user) {
                    next = k;
                    break;
                }
            if (events[next].at - events[j].at > w)
                break; // the burst began after j
            if (bans.contains(QStringLiteral("%1 %2").arg(j).arg(events[j].name))) {
                bannedInBurst = true;
                break;
            }
        }
        if (!bannedInBurst && inWindow >= limit.count)
            bans << QStringLiteral("%1 %2").arg(i).arg(events[i].name);
    }
    return bans;
}

Bans repeatModel(const QList<Event>& events, RateLimit limit)
{
    Bans bans;
    const Millis w = limit.windowMs();
    for (qsizetype i = 0; i < events.size(); ++i) {
        const QString text = textKey(events[i].text);
        const Millis t = events[i].at;
        // The burst of this text: back over sayings of it with no gap over T.
        qsizetype start = i;
        for (qsizetype j = i - 1; j >= 0; --j) {
            if (textKey(events[j].text) != text)
                continue;
            if (events[start].at - events[j].at > w)
                break;
            start = j;
        }
        // Whether the burst flooded before this event, and whom it banned.
        std::set<QString> banned;
        bool flooded = false;
        for (const QString& ban : bans) {
            const qsizetype at = ban.section(u' ', 0, 0).toLongLong();
            if (at >= start && at < i && textKey(events[at].text) == text) {
                flooded = true;
                banned.insert(fold(ban.section(u' ', 1)));
            }
        }
        QStringList now;
        if (flooded) {
            if (!banned.count(fold(events[i].name)))
                now << events[i].name;
        } else {
            // Distinct users who said it within the window, each by their latest spelling.
            QMap<QString, QString> members;
            for (qsizetype j = start; j <= i; ++j)
                if (textKey(events[j].text) == text && events[j].at >= t - w)
                    members[fold(events[j].name)] = events[j].name;
            if (members.size() >= limit.count)
                now = members.values();
        }
        now.sort();
        for (const QString& name : now)
            bans << QStringLiteral("%1 %2").arg(i).arg(name);
    }
    return bans;
}

// Entries and ticks under a join flood limit and the bot's lockdown; the switch stays off.
Bans lockdownModel(const QList<Event>& events, RateLimit limit, int minutes)
{
    Bans out;
    const Millis w = limit.windowMs();
    bool byBot = false;
    Millis lastFlood = 0;
    std::set<QString> banned;
    for (qsizetype i = 0; i < events.size(); ++i) {
        const Millis t = events[i].at;
        if (byBot && t >= lastFlood + Millis(minutes) * 60000) {
            byBot = false;
            banned.clear();
            out << QStringLiteral("%1 off").arg(i);
        }
        if (events[i].name.isEmpty())
            continue;
        QMap<QString, QString> recent;
        for (qsizetype j = 0; j <= i; ++j)
            if (!events[j].name.isEmpty() && events[j].at >= t - w)
                recent[fold(events[j].name)] = events[j].name;
        QStringList now;
        auto ban = [&](const QString& name) {
            if (banned.insert(fold(name)).second)
                now << name;
        };
        if (qsizetype(recent.size()) >= limit.count) {
            lastFlood = t;
            if (!byBot) {
                byBot = true;
                out << QStringLiteral("%1 on %2").arg(i).arg(recent.size());
                for (const QString& name : recent)
                    ban(name);
            }
        }
        if (byBot)
            ban(events[i].name);
        now.sort();
        for (const QString& name : now)
            out << QStringLiteral("%1 %2").arg(i).arg(name);
    }
    return out;
}

RateLimit randomLimit(QRandomGenerator& random)
{
    return RateLimit{2 + int(random.bounded(4)), 1 + int(random.bounded(5))};
}

} // namespace

class TestFloodModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void talkFloodMatchesTheModel();
    void repeatFloodMatchesTheModel();
    void lockdownMatchesTheModel();
};

void TestFloodModel::talkFloodMatchesTheModel()
{
    for (quint32 seed = 1; seed <= 300; ++seed) {
        QRandomGenerator random(seed);
        const RateLimit limit = randomLimit(random);
        const QList<Event> events = randomStream(random, 150, limit.windowMs(), true);
        TalkFlood rule;
        rule.setLimit(limit);
        Bans got;
        for (qsizetype i = 0; i < events.size(); ++i)
            if (rule.line(userKey(events[i].name), events[i].at))
                got << QStringLiteral("%1 %2").arg(i).arg(events[i].name);
        QCOMPARE(got, talkModel(events, limit));
    }
}

void TestFloodModel::repeatFloodMatchesTheModel()
{
    for (quint32 seed = 1; seed <= 300; ++seed) {
        QRandomGenerator random(seed);
        const RateLimit limit = randomLimit(random);
        const QList<Event> events = randomStream(random, 150, limit.windowMs(), true);
        RepeatFlood rule;
        rule.setLimit(limit);
        Bans got;
        for (qsizetype i = 0; i < events.size(); ++i) {
            QStringList now = rule.line(events[i].name, events[i].text, events[i].at);
            now.sort();
            for (const QString& name : now)
                got << QStringLiteral("%1 %2").arg(i).arg(name);
        }
        QCOMPARE(got, repeatModel(events, limit));
    }
}

void TestFloodModel::lockdownMatchesTheModel()
{
    for (quint32 seed = 1; seed <= 300; ++seed) {
        QRandomGenerator random(seed);
        const RateLimit limit = randomLimit(random);
        // Lockdowns of a minute, with gaps long enough at times to outlast one.
        QList<Event> events = randomStream(random, 150, limit.windowMs(), false);
        Millis shift = 0;
        for (Event& e : events) {
            if (random.bounded(40) == 0)
                shift += 30000 + random.bounded(40000);
            e.at += shift;
        }
        Lockdown rule;
        rule.setLimit(limit);
        rule.setMinutes(1);
        Bans got;
        for (qsizetype i = 0; i < events.size(); ++i) {
            QStringList now;
            if (events[i].name.isEmpty()) {
                if (rule.expire(events[i].at) == Lockdown::Change::Ended)
                    got << QStringLiteral("%1 off").arg(i);
                continue;
            }
            const Lockdown::Outcome outcome = rule.entered(events[i].name, events[i].at);
            if (outcome.ended)
                got << QStringLiteral("%1 off").arg(i);
            if (outcome.started)
                got << QStringLiteral("%1 on %2").arg(i).arg(outcome.entered);
            now = outcome.bans;
            now.sort();
            for (const QString& name : now)
                got << QStringLiteral("%1 %2").arg(i).arg(name);
        }
        QCOMPARE(got, lockdownModel(events, limit, 1));
    }
}

QTEST_GUILESS_MAIN(TestFloodModel)
#include "tst_floodmodel.moc"
