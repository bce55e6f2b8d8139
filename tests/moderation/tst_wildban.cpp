#include "BotFixture.h"

#include <QSignalSpy>
#include <QTest>

class TestWildBan : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_f = std::make_unique<BotFixture>();
        m_f->restart();
        for (const char* name : {"abcd", "xabc", "abc", "zzz"})
            m_f->bot->users().addRow(QLatin1String(name));
    }

    void sweep_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("position");
        QTest::addColumn<QStringList>("banned");
        QTest::newRow("Right: names starting with") << "abc"
                                                    << "Right" << QStringList{"abcd", "abc"};
        QTest::newRow("Left: names ending with") << "abc"
                                                 << "Left" << QStringList{"xabc", "abc"};
        QTest::newRow("position is case-sensitive") << "abc"
                                                    << "right" << QStringList{};
        QTest::newRow("pattern is case-sensitive") << "ABC"
                                                   << "Right" << QStringList{};
        QTest::newRow("pattern longer than every name") << "abcdefgh"
                                                        << "Right" << QStringList{};
        QTest::newRow("empty pattern bans everyone")
            << ""
            << "Left" << QStringList{"abcd", "xabc", "abc", "zzz"};
    }

    void sweep()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, position);
        QFETCH(QStringList, banned);
        QSignalSpy refreshed(&m_f->bot->banCount(), &BanCount::captionChanged);
        QCOMPARE(m_f->bot->WildBan(pattern, position), banned.size());
        QStringList expected;
        for (const QString& name : banned)
            expected << "/ban " + name + " (WILDCARD BAN)";
        // Through the outgoing path like every other line: the first goes at once, the rest
        // as the flood rule allows, each echoed; the count follows each line issued.
        QCOMPARE(m_f->client.sent(), expected.mid(0, 1));
        QCOMPARE(refreshed.count(), banned.size());
        m_f->drainQueue();
        QCOMPARE(m_f->client.sent(), expected);
        QCOMPARE(m_f->lineCount(), banned.size());
        QCOMPARE(m_f->bot->users().count(), 4);
    }

    void banCountAfterThreeWildcardBans()
    {
        m_f->bot->users().addRow(QStringLiteral("abcabc"));
        QSignalSpy caption(&m_f->bot->banCount(), &BanCount::captionChanged);
        m_f->bot->WildBan(QStringLiteral("abc"), QStringLiteral("Left"));
        QCOMPARE(caption.count(), 3);
        QCOMPARE(caption.last().first().toString(), QStringLiteral("BanCount:3"));
        QCOMPARE(m_f->bot->banCount().caption(), QStringLiteral("BanCount:3"));
    }

    void oneFailureDoesNotStopTheSweep()
    {
        m_f->client.failNext(QStringLiteral("Send"), QStringLiteral("socket closed"));
        m_f->bot->WildBan(QStringLiteral("abc"), QStringLiteral("Right"));
        m_f->drainQueue();
        QCOMPARE(m_f->client.sent(), QStringList{"/ban abc (WILDCARD BAN)"});
        QVERIFY(
            m_f->bot->console().plainText().contains(QStringLiteral("Send failed: socket closed")));
    }

    // A second sweep while the first one's lines still wait queues no ban twice.
    void banAlreadyWaitingIsNotQueuedAgain()
    {
        QCOMPARE(m_f->bot->WildBan(QStringLiteral("abc"), QStringLiteral("Left")), 2);
        QCOMPARE(m_f->bot->WildBan(QStringLiteral("ab"), QStringLiteral("Right")), 1);
        QCOMPARE(m_f->bot->banCount().count(), 3);
        m_f->drainQueue();
        QCOMPARE(m_f->client.sent(),
                 (QStringList{"/ban xabc (WILDCARD BAN)", "/ban abc (WILDCARD BAN)",
                              "/ban abcd (WILDCARD BAN)"}));
    }

private:
    std::unique_ptr<BotFixture> m_f;
};

QTEST_MAIN(TestWildBan)
#include "tst_wildban.moc"
