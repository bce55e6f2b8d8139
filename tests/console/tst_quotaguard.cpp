/*
 * Checks the gate that says how long a chat line must wait: a line costs units by its UTF-8 byte
 * length, record() notes units sent at a millisecond time, and wait() says how long a new line
 * waits until enough earlier units have left the window. A plain guard lets four units through per
 * WindowMs; a ChatQuota sets its own window, wrap length and longest part.
 */
#include "console/QuotaGuard.h"

#include <QTest>

// The quota gate: how long a line waits given what went out in the window before it.
class TestQuotaGuard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each started 40 bytes costs one unit, and an empty line still costs one; 21 copies of U+00E9
    // are 42 UTF-8 bytes, so two units, where counting characters would give one.
    void units_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("units");
        QTest::newRow("empty") << QString() << 1;
        QTest::newRow("40 bytes") << QString(40, u'x') << 1;
        QTest::newRow("41 bytes") << QString(41, u'x') << 2;
        QTest::newRow("160 bytes") << QString(160, u'x') << 4;
        QTest::newRow("161 bytes") << QString(161, u'x') << 5;
        QTest::newRow("bytes, not characters") << QString(21, QChar(0xE9)) << 2;
    }

    void units()
    {
        QFETCH(QString, line);
        QFETCH(int, units);
        QCOMPARE(QuotaGuard::units(line), units);
    }

    void wait_data()
    {
        QTest::addColumn<QList<int>>("sent"); // units sent at 0, 1000, 2000, ... ms
        QTest::addColumn<int>("units");
        QTest::addColumn<int>("at");
        QTest::addColumn<int>("wait");
        const int w = QuotaGuard::WindowMs;
        QTest::newRow("empty window") << QList<int>{} << 4 << 0 << 0;
        QTest::newRow("four lines fit") << QList<int>{1, 1, 1} << 1 << 3000 << 0;
        QTest::newRow("a fifth waits for the first to leave")
            << QList<int>{1, 1, 1, 1} << 1 << 3500 << w - 3500;
        QTest::newRow("after a four-unit line, a short one waits the window")
            << QList<int>{4} << 1 << 4200 << w - 4200;
        QTest::newRow("a four-unit line after a short one")
            << QList<int>{1} << 4 << 4050 << w - 4050;
        // Units 1, 2, 1 sent at 0, 1000 and 2000 fill all four; three more fit only once the first
        // two have left at 1000 + w, so from 2500 the wait is w - 1500.
        QTest::newRow("as many leave as needed") << QList<int>{1, 2, 1} << 3 << 2500 << w - 1500;
        QTest::newRow("the window has passed") << QList<int>{4} << 4 << w << 0;
    }

    void wait()
    {
        QFETCH(QList<int>, sent);
        QFETCH(int, units);
        QFETCH(int, at);
        QFETCH(int, wait);
        QuotaGuard guard;
        // Adding in quint32 lets the times run past INT32_MAX, 3647 ms after start, and wrap to
        // negative values, so the guard must work from time differences, not from the order of raw
        // values.
        const qint32 start = 2147480000; // the clock wraps in the middle
        for (qsizetype i = 0; i < sent.size(); ++i)
            guard.record(sent[i], qint32(quint32(start) + quint32(i * 1000)));
        QCOMPARE(guard.wait(units, qint32(quint32(start) + quint32(at))), wait);
    }

    // A stated quota: its count, window (with the margin) and wrap length, and the
    // longest part it takes.
    void statedQuota()
    {
        QuotaGuard guard(ChatQuota{3, 2, 20, 100});
        QCOMPARE(guard.windowMs(), 2000 + QuotaGuard::NetworkMarginMs);
        QCOMPARE(guard.maxPartBytes(), 40);
        QCOMPARE(guard.unitsOf(QString(21, u'x')), 2);
        guard.record(2, 0);
        // Two recorded units against a stated three already make a one-unit line wait the whole
        // window, so the guard admits one unit fewer than the stated line count.
        QCOMPARE(guard.wait(1, 500), guard.windowMs() - 500);
        QCOMPARE(guard.wait(1, guard.windowMs()), 0);
        QCOMPARE(QuotaGuard(ChatQuota{10, 5, 256, 256}).maxPartBytes(), QuotaGuard::WireLimitBytes);
        QCOMPARE(QuotaGuard(ChatQuota{4, 5, 100, 150}).maxPartBytes(), 150);
    }
};

QTEST_MAIN(TestQuotaGuard)
#include "tst_quotaguard.moc"
