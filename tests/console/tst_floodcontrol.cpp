#include "console/FloodControl.h"

#include <QTest>

// Each row: the load left by earlier lines, then one line after `gap` ms.
class TestFloodControl : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void requiredDelay_data()
    {
        // clang-format off
        QTest::addColumn<QList<int>>("earlier");  // lengths sent at the same tick, before
        QTest::addColumn<qint32>("start");        // tick of the earlier lines
        QTest::addColumn<qint32>("gap");          // ms from them to this line
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("delay");
        QTest::addColumn<int>("loadAfter");

        // From a long idle (ticks far apart) the load starts at 0.
        QTest::newRow("10 characters") << QList<int>{} << 0 << 100000 << 10 << 0 << 260;
        QTest::newRow("second 10 in the same ms") << QList<int>{10} << 5000 << 0 << 10 << 1800 << 260;
        QTest::newRow("third 10 after 1800 ms") << QList<int>{10, 10} << 5000 << 1800 << 10 << 0 << 400;
        // clang-format on
        QTest::newRow("150 characters") << QList<int>{} << 0 << 100000 << 150 << 0 << 400;
        QTest::newRow("151 characters") << QList<int>{} << 0 << 100000 << 151 << 15 << 0;
        QTest::newRow("201 characters") << QList<int>{} << 0 << 100000 << 201 << 2466 << 201;
        QTest::newRow("300 characters") << QList<int>{} << 0 << 100000 << 300 << 9050 << 300;
        // 300 leaves a load of 300; 400 more long-line characters make it 700.
        QTest::newRow("load 700, 30 characters")
            << QList<int>{300, 400} << 5000 << 0 << 30 << 13200 << 730;
        QTest::newRow("load 700, 25 characters waits")
            << QList<int>{300, 400} << 5000 << 0 << 25 << 15 * (700 + 250 + 25 - 400) << 700;
        QTest::newRow("under 8 ms does not decay")
            << QList<int>{10} << 5000 << 7 << 10 << 1800 << 260;
        QTest::newRow("8 ms decays by 1") << QList<int>{10} << 5000 << 8 << 10 << 1785 << 259;
        QTest::newRow("elapsed beyond the load clears it")
            << QList<int>{10} << 5000 << 3901 << 150 << 0 << 400;
    }

    void requiredDelay()
    {
        QFETCH(QList<int>, earlier);
        QFETCH(qint32, start);
        QFETCH(qint32, gap);
        QFETCH(int, length);
        QFETCH(int, delay);
        QFETCH(int, loadAfter);

        qint32 now = start;
        FloodControl flood([&] { return now; });
        for (int l : earlier)
            flood.requiredDelay(l);
        now = start + gap;
        QCOMPARE(flood.requiredDelay(length), delay);
        QCOMPARE(flood.sentBytes(), loadAfter);
        QCOMPARE(flood.lastTick(), now);
    }

    void ruleIsReported()
    {
        qint32 now = 100000;
        FloodControl flood([&] { return now; });
        QCOMPARE(flood.decide(10).rule, FloodControl::Rule::Fits);
        QCOMPARE(flood.decide(10).rule, FloodControl::Rule::Wait);
        QCOMPARE(flood.decide(300).rule, FloodControl::Rule::LongLine);
    }

    void tickCountWrap()
    {
        // 260 bytes of load at the last positive tick; 1800 ms later the count has wrapped.
        qint32 now = INT32_MAX - 799;
        FloodControl flood([&] { return now; });
        flood.requiredDelay(10);
        QCOMPARE(flood.sentBytes(), 260);
        now = INT32_MIN + 1000; // 1800 ms later, modulo 2^32
        QCOMPARE(flood.requiredDelay(10), 15 * (140 + 260 - 400));
        QCOMPARE(flood.sentBytes(), 400);
    }

    void longLinesNeverOverflowTheLoad()
    {
        qint32 now = 0;
        FloodControl flood([&] { return now; });
        for (int i = 0; i < 100; ++i)
            QVERIFY(flood.requiredDelay(INT32_MAX / 2) > 0);
        QVERIFY(flood.sentBytes() >= 0);
    }
};

QTEST_GUILESS_MAIN(TestFloodControl)
#include "tst_floodcontrol.moc"
