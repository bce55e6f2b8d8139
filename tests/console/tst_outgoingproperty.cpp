// The outgoing path under random workloads, through the real queueSend with a hand-driven
// clock and the recording client: line lengths 0 to 400, bursts of up to 60 lines in one
// event, pauses, and sessions that end in the middle; paced by the flood rule, and by random
// quotas a server states (3 to 10 lines per 2 to 10 s, wrapped every 20 to 256 bytes, lines
// of 100 to 256 bytes at most). For every workload:
//   - each line handed over goes out exactly once, as the parts splitLine gives, unless its
//     session ended first; nothing goes out for a session that has ended;
//   - the operator's lines go before every line handed over after them, ban lines before
//     every other line handed over after them, and within each of the three the order is
//     that of the hand-over;
//   - while lines wait, one leaves within Bound of the last departure or hand-over;
//   - the console echoes exactly what went on the wire, line for line;
//   - a model of a PvPGN server with the quota in force refuses no line and never
//     disconnects, whatever the network's delay (up to 400 ms) and wherever the server's
//     seconds begin.
#include "BotFixture.h"
#include "PvpgnQuota.h"

#include <QHash>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

using Origin = OutgoingQueue::Origin;

namespace {

// The longest the queue keeps lines waiting without one leaving, from the later of the last
// departure and the hand-over of the oldest line waiting.
//  - The flood rule: once split, no part is longer than 160 characters. The load then never
//    exceeds 410: a line that fits leaves it at 400 at most, and a line the Wait rule held
//    leaves after its wait, when the load has decayed to 400 - 250 - length, charged 250 +
//    its length on top of that, so 250 + 160 at most. The rule's longest wait is therefore
//    15 * (410 + 250 + 160 - 400) = 6300 ms, and after it the head goes.
//  - The quota gate: every line in its window went out before that moment, so the window
//    has room for any part at the latest one window (plus the margin) later.
// Both run from the same moment, so the longer of the two bounds the wait; under a stated
// quota the gate alone paces.
constexpr qint64 FloodBound = 15 * (410 + 250 + 160 - 400);

struct Line
{
    QString text;
    Origin origin;
};

struct Step
{
    qint64 pause = 0; // ms after the previous step
    bool endSession = false;
    QList<Line> lines; // handed over in one event
};

enum class Rank
{
    Operator,
    Ban,
    Other,
};

struct Part
{
    QString text;
    Rank rank;
    int session;
    qint64 handedAt;
    qint64 leftAt = -1;           // sent or dropped
    qsizetype wire = -1;          // its place on the wire; -1 when dropped
    qsizetype wireAtHandOver = 0; // lines on the wire when it was handed over
};

ChatQuota randomQuota(QRandomGenerator& rng)
{
    ChatQuota quota;
    quota.lines = 3 + rng.bounded(8);
    quota.windowS = 2 + rng.bounded(9);
    quota.wrapBytes = 20 + rng.bounded(237);
    quota.maxLineBytes = 100 + rng.bounded(157);
    return quota;
}

QString randomText(QRandomGenerator& rng, int length)
{
    QString text;
    const int lead = rng.bounded(20);
    if (lead == 0)
        text = QStringLiteral("/w Someone ");
    else if (lead == 1)
        text = QStringLiteral("/me ");
    while (text.size() < length) {
        const int pick = rng.bounded(100);
        if (pick < 70)
            text += QChar(u'a' + rng.bounded(26));
        else if (pick < 85)
            text += u' ';
        else if (pick < 93)
            text += QChar(0xE9); // two bytes in UTF-8
        else if (pick < 96 && text.size() + 2 <= length)
            text += QString::fromUcs4(U"\U0001F600"); // four bytes, two UTF-16 units
        else if (pick < 98)
            text += u'\t';
        else
            text += u'/';
    }
    return text.left(length);
}

QList<Step> randomWorkload(quint32 seed)
{
    QRandomGenerator rng(seed);
    QList<Step> steps;
    int serial = 0;
    const int count = 1 + rng.bounded(30);
    for (int i = 0; i < count; ++i) {
        Step step;
        const int pause = rng.bounded(10);
        step.pause = pause < 3   ? 0
                     : pause < 6 ? rng.bounded(2000)
                     : pause < 9 ? rng.bounded(10000)
                                 : 30000;
        if (rng.bounded(10) == 0) {
            step.endSession = true;
        } else {
            const int burst = rng.bounded(4) == 0 ? 1 + rng.bounded(60) : 1 + rng.bounded(5);
            for (int j = 0; j < burst; ++j) {
                const int kind = rng.bounded(10);
                ++serial;
                // Each text but the operator's empty ones is unique, so the wire tells which
                // line each part came from.
                const int length = rng.bounded(401);
                const QString serialTag = QStringLiteral(" #%1").arg(serial);
                if (kind < 5)
                    step.lines << Line{length == 0 ? QString()
                                                   : randomText(rng, length) + serialTag,
                                       Origin::Operator};
                else if (kind < 7)
                    step.lines << Line{randomText(rng, length) + serialTag, Origin::Master};
                else if (kind < 9)
                    step.lines << Line{QStringLiteral("/ban User%1 Spamming").arg(serial),
                                       Origin::Moderation};
                else
                    step.lines << Line{QStringLiteral("My trigger is [%1]").arg(serial),
                                       Origin::Moderation};
            }
        }
        steps << step;
    }
    return steps;
}

Line line(int length, Origin origin = Origin::Operator)
{
    QString text;
    while (text.size() < length)
        text += QStringLiteral("word ");
    return {text.left(length), origin};
}

Line ban(const char* name)
{
    return {QStringLiteral("/ban %1 Plug Ban").arg(QLatin1String(name)), Origin::Moderation};
}

} // namespace

Q_DECLARE_METATYPE(QList<Step>)

class TestOutgoingProperty : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fixedCases_data();
    void fixedCases()
    {
        QFETCH(QList<Step>, steps);
        run(steps);
    }
    void randomWorkloads();
    void randomWorkloadsUnderStatedQuotas();
    void splitKeepsEveryCharacter();
    void splitFitsAnyStatedQuota();

private:
    void run(const QList<Step>& steps, const std::optional<ChatQuota>& stated = {});
};

void TestOutgoingProperty::fixedCases_data()
{
    QTest::addColumn<QList<Step>>("steps");
    for (int length : {151, 160, 200}) {
        // The long line first, a ban right behind it: both go.
        QTest::addRow("%d characters, then a ban", length)
            << QList<Step>{{0, false, {line(length, Origin::Master)}}, {0, false, {ban("Plug")}}};
        // The same with the ban a little later, while the long line still waits.
        QTest::addRow("%d characters, a ban 100 ms later", length)
            << QList<Step>{{0, false, {line(length)}}, {100, false, {ban("Plug")}}};
    }
    // A short line, then a 160-character one: the flood rule alone lets it go 4.05 s later,
    // inside the quota's window of the short one.
    QTest::addRow("short line, then 160 characters")
        << QList<Step>{{0, false, {line(10)}}, {0, false, {line(160)}}, {0, false, {ban("A")}}};
    QTest::addRow("160 characters, then a ban wave")
        << QList<Step>{{0, false, {line(160), ban("A"), ban("B"), ban("C"), ban("D"), ban("E")}}};
    QTest::addRow("400 characters, split")
        << QList<Step>{{0, false, {line(400)}}, {0, false, {ban("A")}}};
    QTest::addRow("a ban behind a long whisper, answers behind both") << QList<Step>{
        {0, false, {line(10), {"/w Someone " + line(140).text, Origin::Moderation}}},
        {0, false, {{QStringLiteral("My trigger is [?]"), Origin::Moderation}, ban("A"), line(5)}}};
    QTest::addRow("session ends while a long line waits") << QList<Step>{
        {0, false, {line(10), line(160), ban("A")}}, {200, true, {}}, {10, false, {ban("B")}}};
}

void TestOutgoingProperty::randomWorkloads()
{
    for (quint32 seed = 1; seed <= 150; ++seed) {
        run(randomWorkload(seed));
        if (QTest::currentTestFailed()) {
            qWarning("workload seed %u", seed);
            return;
        }
    }
}

void TestOutgoingProperty::randomWorkloadsUnderStatedQuotas()
{
    for (quint32 seed = 1; seed <= 150; ++seed) {
        QRandomGenerator rng(seed * 31u + 7u);
        const ChatQuota quota = randomQuota(rng);
        run(randomWorkload(seed + 1000), quota);
        if (QTest::currentTestFailed()) {
            qWarning("workload seed %u, quota %d lines per %d s, wrap %d, limit %d", seed,
                     quota.lines, quota.windowS, quota.wrapBytes, quota.maxLineBytes);
            return;
        }
    }
}

// Under any stated quota, no part of any text is over the quota's line limit, and none
// counts the whole quota by itself (an emote's part counts its text twice).
void TestOutgoingProperty::splitFitsAnyStatedQuota()
{
    QRandomGenerator rng(777);
    for (int i = 0; i < 1000; ++i) {
        const ChatQuota quota = randomQuota(rng);
        const QuotaGuard guard(quota);
        const QString text = randomText(rng, rng.bounded(401));
        for (const QString& part : OutgoingQueue::splitLine(text, guard.maxPartBytes(text))) {
            const qsizetype bytes = part.toUtf8().size();
            QVERIFY2(bytes <= quota.maxLineBytes, qPrintable(part));
            QVERIFY2(bytes <= QuotaGuard::WireLimitBytes, qPrintable(part));
            QVERIFY2(guard.unitsOf(part) < quota.lines, qPrintable(part));
        }
    }
}

// Whatever the text, the parts fit, and together they are the text: only the blanks where
// it was split are gone, and only a blank is added before a part that would otherwise be a
// command. A whisper's or an emote's parts each carry its command.
void TestOutgoingProperty::splitKeepsEveryCharacter()
{
    QRandomGenerator rng(4242);
    for (int i = 0; i < 3000; ++i) {
        const QString text = randomText(rng, rng.bounded(401));
        // Control characters are the client's to clean: the parts keep them.
        const QString normal = text;
        const QStringList parts = OutgoingQueue::splitLine(text);
        QVERIFY(!parts.isEmpty());
        QString command;
        for (const char* lead : {"/w Someone ", "/me "})
            if (normal.startsWith(QLatin1String(lead)) && parts.size() > 1)
                command = QLatin1String(lead);
        QString joined;
        for (qsizetype p = 0; p < parts.size(); ++p) {
            QVERIFY2(parts[p].toUtf8().size() <= OutgoingQueue::MaxLineBytes, qPrintable(parts[p]));
            QCOMPARE(QuotaGuard::utf8Length(parts[p]), parts[p].toUtf8().size());
            QVERIFY(!parts[p].isEmpty() || text.isEmpty());
            QString body = parts[p];
            if (!command.isEmpty()) {
                QVERIFY(body.startsWith(command));
                if (p > 0)
                    body = body.mid(command.size());
            } else if (p > 0) {
                QVERIFY2(!body.startsWith(u'/'), qPrintable(body));
                if (body.startsWith(QLatin1String(" /")))
                    body = body.mid(1);
            }
            joined += body;
        }
        QCOMPARE(joined.remove(u' '), QString(normal).remove(u' '));
    }
}

void TestOutgoingProperty::run(const QList<Step>& steps, const std::optional<ChatQuota>& stated)
{
    BotFixture f;
    f.restart();
    Q_EMIT f.client.OnLoggedOnAs(QStringLiteral("Corvane"), QString());
    OutgoingQueue& q = f.bot->queue();
    if (stated)
        q.paceByQuota(*stated);
    const ChatQuota quota = stated.value_or(ChatQuota{});
    const qint64 window = QuotaGuard(quota).windowMs();
    const qint64 bound = stated ? window : std::max(FloodBound, window);
    const qint32 start = f.now;
    qint64 t = 0; // ms since the start, so the checks need not care for the clock's wrap
    auto setTime = [&](qint64 at) {
        t = at;
        f.now = qint32(quint32(start) + quint32(at));
    };

    QList<Part> parts;
    QHash<QString, QList<qsizetype>> unsent; // parts of this session not on the wire yet
    qsizetype oldest = 0;                    // the first part, in hand-over order, still waiting
    qint64 lastDeparture = 0;
    int session = 0;
    QList<qint64> wireTimes;
    QList<int> wireSessions;

    auto skipDeparted = [&] {
        while (oldest < parts.size() && parts[oldest].leftAt >= 0)
            ++oldest;
    };
    // Stamps what the client received since the last look.
    auto collect = [&] {
        const QStringList sent = f.client.sent();
        while (wireTimes.size() < sent.size()) {
            const qsizetype i = wireTimes.size();
            auto it = unsent.find(sent[i]);
            QVERIFY2(
                it != unsent.end() && !it->isEmpty(),
                qPrintable(QStringLiteral("a line went out that nobody handed over: ") + sent[i]));
            const qsizetype at = it->takeFirst();
            QCOMPARE(parts[at].session, session);
            skipDeparted();
            const qint64 busySince = std::max(lastDeparture, parts[oldest].handedAt);
            QVERIFY2(
                t - busySince <= bound,
                qPrintable(
                    QStringLiteral("lines waited %1 ms with none leaving").arg(t - busySince)));
            parts[at].leftAt = t;
            parts[at].wire = i;
            lastDeparture = t;
            wireTimes << t;
            wireSessions << session;
        }
    };
    // Lets the queue work until the given time.
    auto runUntil = [&](qint64 until) {
        int turns = 0;
        for (int due = q.headDueIn(); due >= 0 && t + due <= until; due = q.headDueIn()) {
            QVERIFY2(++turns < 1000000, "the queue keeps waiting without sending");
            setTime(t + due);
            q.sendDue();
            collect();
            if (QTest::currentTestFailed())
                return;
        }
        setTime(until);
    };

    for (const Step& step : steps) {
        runUntil(t + step.pause);
        if (QTest::currentTestFailed())
            return;
        if (step.endSession) {
            // What did not go on the wire is exactly what the session's end drops.
            const qsizetype dropped = q.pendingCount();
            QCOMPARE(std::count_if(parts.cbegin(), parts.cend(),
                                   [](const Part& part) { return part.leftAt < 0; }),
                     dropped);
            f.client.closedByServer();
            QCOMPARE(q.pendingCount(), 0);
            for (Part& part : parts)
                if (part.leftAt < 0)
                    part.leftAt = t;
            unsent.clear();
            lastDeparture = t;
            ++session;
            // The next session's server knows nothing of the last; the stated quota is the
            // next session's too in this test.
            if (stated)
                q.paceByQuota(*stated);
            continue;
        }
        for (const Line& line : step.lines) {
            const qsizetype pendingBefore = q.pendingCount();
            const QStringList split = q.partsOf(line.text);
            const OutgoingQueue::Result result = q.queueSend(line.text, line.origin);
            if (result == OutgoingQueue::Result::Refused) {
                QVERIFY(pendingBefore >= OutgoingQueue::MaxPending);
                continue;
            }
            // A command that does not fit in one line is refused, and only such a one.
            const bool unsplittable =
                !OutgoingQueue::unsplittableCommand(line.text, q.maxLineBytes()).isEmpty();
            QCOMPARE(result == OutgoingQueue::Result::TooLong, unsplittable);
            if (unsplittable)
                continue;
            QVERIFY(result != OutgoingQueue::Result::Duplicate); // every line here is unique
            const Rank rank = line.origin == Origin::Operator                ? Rank::Operator
                              : line.text.startsWith(QLatin1String("/ban ")) ? Rank::Ban
                                                                             : Rank::Other;
            for (const QString& part : split) {
                unsent[part] << parts.size();
                parts << Part{part, rank, session, t};
                parts.last().wireAtHandOver = wireTimes.size();
            }
            collect();
            if (QTest::currentTestFailed())
                return;
        }
    }
    // Long enough for everything still waiting, by the bound.
    runUntil(t + (q.pendingCount() + 1) * bound);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(q.pendingCount(), 0);
    for (const Part& part : parts)
        QVERIFY2(part.leftAt >= 0, qPrintable(part.text));
    QCOMPARE(qsizetype(wireTimes.size()), f.client.sent().size());

    // The order, session by session, in hand-over order: a dropped part counts as going
    // after everything sent in its session.
    const qsizetype never = std::numeric_limits<qsizetype>::max();
    for (int s = 0; s <= session; ++s) {
        qsizetype lastOf[3] = {-1, -1, -1};
        qsizetype latestOperator = -1, latestBan = -1;
        for (const Part& part : parts) {
            if (part.session != s)
                continue;
            const qsizetype wire = part.wire < 0 ? never : part.wire;
            const int r = int(part.rank);
            QVERIFY2(part.wire < 0 || wire > lastOf[r],
                     qPrintable(QStringLiteral("out of order within its kind: ") + part.text));
            if (part.wire >= 0)
                lastOf[r] = wire;
            if (part.rank != Rank::Operator)
                QVERIFY2(part.wire < 0 || wire > latestOperator,
                         qPrintable(QStringLiteral("went before an earlier operator's line: ") +
                                    part.text));
            if (part.rank == Rank::Other)
                QVERIFY2(part.wire < 0 || wire > latestBan,
                         qPrintable(QStringLiteral("went before an earlier ban: ") + part.text));
            if (part.rank == Rank::Operator)
                latestOperator = std::max(latestOperator, wire);
            if (part.rank == Rank::Ban)
                latestBan = std::max(latestBan, wire);
        }
    }

    // And ahead: between a line's hand-over and its departure, no line of a later kind
    // leaves, but under the flood rule the one it measured at the head before.
    QList<int> kindOnWire(wireTimes.size(), 0);
    for (const Part& part : parts)
        if (part.wire >= 0)
            kindOnWire[part.wire] = int(part.rank);
    QList<std::array<qsizetype, 3>> before{{0, 0, 0}}; // lines of each kind before a place
    for (int kind : kindOnWire) {
        before << before.last();
        ++before.last()[kind];
    }
    const qsizetype headMayStay = stated ? 0 : 1;
    for (const Part& part : parts) {
        if (part.wire < 0 || part.rank == Rank::Other)
            continue;
        qsizetype overtaking = 0;
        for (int r = int(part.rank) + 1; r <= int(Rank::Other); ++r)
            overtaking += before[part.wire][r] - before[part.wireAtHandOver][r];
        QVERIFY2(overtaking <= headMayStay,
                 qPrintable(QStringLiteral("%1 lines of a later kind went ahead of: %2")
                                .arg(overtaking)
                                .arg(part.text)));
    }

    // The echo is the wire.
    QStringList echoed;
    for (const auto& consoleLine : f.bot->console().lines())
        if (consoleLine.size() == 3 && consoleLine[1].colour == Palette::Yellow &&
            consoleLine[1].text == QLatin1String("<Corvane>"))
            echoed << consoleLine[2].text;
    QCOMPARE(echoed, f.client.sent());

    // The server's quota, one connection per session, for several phases of its seconds and
    // network delays of up to 400 ms.
    const QStringList wire = f.client.sent();
    QRandomGenerator rng(quint32(wire.size()) * 7919u + 17u);
    for (int trial = 0; trial < 8; ++trial) {
        const auto server = [&] {
            PvpgnQuota model(trial * 125);
            model.quotaLines = quota.lines;
            model.quotaTimeS = quota.windowS;
            model.wrapLine = quota.wrapBytes;
            model.maxLine = quota.maxLineBytes;
            return model;
        };
        PvpgnQuota model = server();
        int serverSession = 0;
        qint64 arrival = 0;
        for (qsizetype i = 0; i < wire.size(); ++i) {
            if (wireSessions[i] != serverSession) {
                model = server();
                serverSession = wireSessions[i];
            }
            const qint64 delay = trial == 0 ? 0 : rng.bounded(400);
            arrival = std::max(arrival, wireTimes[i] + delay);
            const PvpgnQuota::Verdict verdict = model.receive(wire[i].toUtf8(), arrival);
            QVERIFY2(verdict == PvpgnQuota::Verdict::Accepted,
                     qPrintable(QStringLiteral("line %1 (%2 bytes at %3 ms) verdict %4")
                                    .arg(i)
                                    .arg(wire[i].toUtf8().size())
                                    .arg(arrival)
                                    .arg(int(verdict))));
        }
    }
}

QTEST_MAIN(TestOutgoingProperty)
#include "tst_outgoingproperty.moc"
