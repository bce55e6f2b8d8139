// The outgoing path under random workloads, through the real queueSend with a hand-driven
// clock and the recording client: line lengths 0 to 400, bursts of up to 60 lines in one
// event, pauses, and sessions that end in the middle. For every workload:
//   - each line handed over goes out exactly once, in order, as the parts splitLine gives,
//     unless its session ended first; nothing goes out for a session that has ended;
//   - each part leaves the pending list within Bound of becoming its head;
//   - the console echoes exactly what went on the wire, line for line;
//   - a model of a PvPGN server's default quota refuses no line and never disconnects,
//     whatever the network's delay and wherever the server's seconds begin.
#include "BotFixture.h"
#include "PvpgnQuota.h"

#include <QRandomGenerator>
#include <QTest>

using Origin = OutgoingQueue::Origin;

namespace {

// The longest a part waits once it is the head of the pending list, i.e. from the later of
// its hand-over and the moment the part before it left the list. Derived from both gates:
//  - The flood rule: once split, no part is longer than 160 characters. The load then never
//    exceeds 410: a line that fits leaves it at 400 at most, and a line the Wait rule held
//    leaves after its wait, when the load has decayed to 400 - 250 - length, charged 250 +
//    its length on top of that, so 250 + 160 at most. The rule's longest wait is therefore
//    15 * (410 + 250 + 160 - 400) = 6300 ms, and after it the part goes.
//  - The quota guard: every line in its window went out before the head became the head, so
//    the window has room at the latest QuotaGuard::WindowMs (5500 ms) after that.
// Both run from the same moment, so the longer of the two bounds the wait.
constexpr qint64 FloodBound = 15 * (410 + 250 + 160 - 400);
constexpr qint64 Bound = std::max<qint64>(FloodBound, QuotaGuard::WindowMs);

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

struct Part
{
    QString text;
    int session;
    qint64 handedAt;
    qint64 leftAt = -1; // sent or dropped
};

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
                if (kind < 5)
                    step.lines << Line{randomText(rng, rng.bounded(401)), Origin::Operator};
                else if (kind < 7)
                    step.lines << Line{randomText(rng, rng.bounded(401)), Origin::Master};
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
    void splitKeepsEveryCharacter();

private:
    void run(const QList<Step>& steps);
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

void TestOutgoingProperty::run(const QList<Step>& steps)
{
    BotFixture f;
    f.restart();
    Q_EMIT f.client.OnLoggedOnAs(QStringLiteral("Corvane"), QString());
    OutgoingQueue& q = f.bot->queue();
    const qint32 start = f.now;
    qint64 t = 0; // ms since the start, so the checks need not care for the clock's wrap
    auto setTime = [&](qint64 at) {
        t = at;
        f.now = qint32(quint32(start) + quint32(at));
    };

    QList<Part> parts;
    qsizetype next = 0; // the first part that has not left the list
    int session = 0;
    QList<qint64> wireTimes;
    QList<int> wireSessions;

    // Stamps what the client received since the last look.
    auto collect = [&] {
        const QStringList sent = f.client.sent();
        while (wireTimes.size() < sent.size()) {
            const qsizetype i = wireTimes.size();
            QVERIFY2(next < parts.size(), "a line went out that nobody handed over");
            QCOMPARE(sent[i], parts[next].text);
            QCOMPARE(parts[next].session, session);
            parts[next].leftAt = t;
            ++next;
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
            const qsizetype dropped = q.pendingCount();
            QCOMPARE(next + dropped, parts.size());
            f.client.closedByServer();
            QCOMPARE(q.pendingCount(), 0);
            for (; next < parts.size(); ++next)
                parts[next].leftAt = t;
            ++session;
            continue;
        }
        for (const Line& line : step.lines) {
            const qsizetype pendingBefore = q.pendingCount();
            const OutgoingQueue::Result result = q.queueSend(line.text, line.origin);
            if (result == OutgoingQueue::Result::Refused) {
                QVERIFY(pendingBefore >= OutgoingQueue::MaxPending);
                continue;
            }
            // A command that does not fit in one line is refused, and only such a one.
            const bool unsplittable = !OutgoingQueue::unsplittableCommand(line.text).isEmpty();
            QCOMPARE(result == OutgoingQueue::Result::TooLong, unsplittable);
            if (unsplittable)
                continue;
            QVERIFY(result != OutgoingQueue::Result::Duplicate); // every line here is unique
            const QStringList split =
                OutgoingQueue::splitLine(line.text.isEmpty() ? QStringLiteral(" ") : line.text);
            for (const QString& part : split)
                parts << Part{part, session, t};
            collect();
            if (QTest::currentTestFailed())
                return;
        }
    }
    // Long enough for everything still waiting, by the bound below.
    runUntil(t + (parts.size() - next + 1) * Bound);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(next, parts.size());
    QCOMPARE(q.pendingCount(), 0);

    // Within the bound, counted from when each part became the head.
    qint64 previousLeft = 0;
    for (const Part& part : parts) {
        const qint64 head = std::max(previousLeft, part.handedAt);
        QVERIFY2(part.leftAt - head <= Bound,
                 qPrintable(QStringLiteral("a %1-character line waited %2 ms as head")
                                .arg(part.text.size())
                                .arg(part.leftAt - head)));
        previousLeft = part.leftAt;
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
        PvpgnQuota server(trial * 125);
        int serverSession = 0;
        qint64 arrival = 0;
        for (qsizetype i = 0; i < wire.size(); ++i) {
            if (wireSessions[i] != serverSession) {
                server = PvpgnQuota(trial * 125);
                serverSession = wireSessions[i];
            }
            const qint64 delay = trial == 0 ? 0 : rng.bounded(400);
            arrival = std::max(arrival, wireTimes[i] + delay);
            const PvpgnQuota::Verdict verdict = server.receive(wire[i].toUtf8(), arrival);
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
