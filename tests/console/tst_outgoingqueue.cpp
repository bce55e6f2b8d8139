#include "BotFixture.h"

#include <QTest>

using namespace Palette;

class TestOutgoingQueue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { m_f = std::make_unique<BotFixture>(); m_f->restart(); }

    void lineThatFitsGoesAtOnceAndIsEchoed()
    {
        m_f->bot->QueueSend(QStringLiteral("hello"));
        QCOMPARE(m_f->client.sent(), QStringList{"hello"});
        QCOMPARE(m_f->lastLine(), (QList<ChatConsole::Segment>{{Yellow, "<>"}, {White, "hello"}}));
    }

    void emptyTextIsSentAsOneBlank()
    {
        emit m_f->client.OnLoggedOnAs(QStringLiteral("Corvane"), QString());
        m_f->bot->QueueSend(QString());
        QCOMPARE(m_f->client.sent(), QStringList{" "});
        QCOMPARE(m_f->lastLine(), (QList<ChatConsole::Segment>{{Yellow, "<Corvane>"}, {White, " "}}));
        QCOMPARE(m_f->bot->flood().sentBytes(), 251);
    }

    void burstGoesOutInOrderWhenTheRuleAllows()
    {
        emit m_f->client.OnLoggedOnAs(QStringLiteral("Corvane"), QString());
        QStringList lines;
        for (int i = 0; i < 10; ++i)
            lines << QStringLiteral("/ban Pest%1 Ping Ban").arg(i);
        for (const QString& line : lines)
            m_f->bot->QueueSend(line);
        QCOMPARE(m_f->client.sent(), lines.mid(0, 1));
        QCOMPARE(m_f->bot->queue().pending(), lines.mid(1));

        // Each line leaves when the wait the flood rule gave it is over.
        QList<qint32> sendTimes;
        const qint32 start = m_f->now;
        while (m_f->bot->queue().headWait() >= 0) {
            const qsizetype before = m_f->client.sent().size();
            m_f->now += m_f->bot->queue().headWait();
            m_f->bot->queue().sendDue();
            QCOMPARE(m_f->client.sent().size(), before + 1);
            sendTimes << m_f->now - start;
        }
        QCOMPARE(m_f->client.sent(), lines);
        QVERIFY(m_f->bot->queue().pending().isEmpty());
        // Each 19-character line costs 269 bytes of load against 400 allowed: the second
        // waits for 138 bytes to decay, every later one for a whole line's 269.
        QCOMPARE(sendTimes.size(), 9);
        QCOMPARE(sendTimes[0], 138 * 15);
        for (qsizetype i = 1; i < sendTimes.size(); ++i)
            QCOMPARE(sendTimes[i] - sendTimes[i - 1], 269 * 15);

        // Every line was echoed, in order.
        QStringList echoed;
        for (const auto& line : m_f->bot->console().lines())
            if (line.size() == 3 && line[1].text == QLatin1String("<Corvane>"))
                echoed << line[2].text;
        QCOMPARE(echoed, lines);
    }

    void longLineGoesAfterItsCharge()
    {
        const QString line(300, u'x');
        m_f->bot->QueueSend(line);
        QVERIFY(m_f->client.sent().isEmpty());
        QCOMPARE(m_f->bot->queue().headWait(), 9050);
        m_f->now += 9050;
        m_f->bot->queue().sendDue();
        QCOMPARE(m_f->client.sent(), QStringList{line});
        QCOMPARE(m_f->bot->queue().headWait(), -1);
    }

    void lineArrivingWhileOthersWaitIsNotMeasured()
    {
        m_f->bot->QueueSend(QString(300, u'x'));
        const qint32 load = m_f->bot->flood().sentBytes();
        const qint32 tick = m_f->bot->flood().lastTick();
        m_f->now += 5;
        m_f->bot->QueueSend(QStringLiteral("short"));
        QCOMPARE(m_f->bot->flood().sentBytes(), load);
        QCOMPARE(m_f->bot->flood().lastTick(), tick);
        m_f->drainQueue();
        QCOMPARE(m_f->client.sent(), (QStringList{QString(300, u'x'), "short"}));
    }

    void sessionEndDropsPendingLines_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Disconnect") << "disconnect";
        QTest::newRow("Connect") << "connect";
        QTest::newRow("connection closed") << "closed";
        QTest::newRow("connection error") << "error";
    }

    void sessionEndDropsPendingLines()
    {
        QFETCH(QString, how);
        for (int i = 0; i < 4; ++i)
            m_f->bot->QueueSend(QStringLiteral("line %1").arg(i));
        QCOMPARE(m_f->bot->queue().pending().size(), 3);
        if (how == QLatin1String("disconnect"))
            m_f->bot->Disconnect();
        else if (how == QLatin1String("connect"))
            m_f->bot->Connect();
        else if (how == QLatin1String("closed"))
            emit m_f->client.OnBnetDisconnected();
        else
            emit m_f->client.OnBnetError(10054, QStringLiteral("reset"));

        QVERIFY(m_f->bot->queue().pending().isEmpty());
        QCOMPARE(m_f->bot->queue().headWait(), -1);
        int dropLines = 0;
        for (const auto& line : m_f->bot->console().lines())
            for (const auto& run : line)
                if (run.colour == Red && run.text.contains(QLatin1String("3 held-back lines")))
                    ++dropLines;
        QCOMPARE(dropLines, 1);
        QCOMPARE(m_f->client.sent(), QStringList{"line 0"});
    }

    void failingSendIsReportedAndTheRestGoOut()
    {
        m_f->client.failNext(QStringLiteral("Send"), QStringLiteral("socket closed"));
        m_f->bot->QueueSend(QStringLiteral("lost"));
        QCOMPARE(m_f->lastLine(),
                 (QList<ChatConsole::Segment>{{Red, "Send failed: socket closed"}}));
        m_f->now += 100000;
        m_f->bot->QueueSend(QStringLiteral("next"));
        QCOMPARE(m_f->client.sent(), QStringList{"next"});
    }

private:
    std::unique_ptr<BotFixture> m_f;
};

QTEST_MAIN(TestOutgoingQueue)
#include "tst_outgoingqueue.moc"
