/*
 * Checks wildBan sweeps over the user list, where a pattern is matched case-sensitively at the
 * start of each name ("Right") or at the end ("Left"). Each match becomes a "/ban name (WILDCARD
 * BAN)" line on the normal outgoing path, and the return value counts the lines queued. init fills
 * four rows per test. The tests cover flood release, the ban-count caption, rows kept by join,
 * flags and leave events, unsendable names, a failed send and a ban that is already waiting.
 */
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
        // abcd starts with abc, xabc ends with it, abc does both and zzz does neither.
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
        // Only the exact words "Right" and "Left" select a side; "right" matches nothing.
        QTest::newRow("position is case-sensitive") << "abc"
                                                    << "right" << QStringList{};
        QTest::newRow("pattern is case-sensitive") << "ABC"
                                                   << "Right" << QStringList{};
        QTest::newRow("pattern longer than every name") << "abcdefgh"
                                                        << "Right" << QStringList{};
        // An empty pattern matches both ends of every name, so all four names are banned.
        QTest::newRow("empty pattern bans everyone")
            << ""
            << "Left" << QStringList{"abcd", "xabc", "abc", "zzz"};
    }

    void sweep()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, position);
        QFETCH(QStringList, banned);
        // The caption signal is emitted once per ban line actually sent, not once per line queued.
        QSignalSpy refreshed(&m_f->bot->banCount(), &BanCount::captionChanged);
        QCOMPARE(m_f->bot->wildBan(pattern, position), banned.size());
        QStringList expected;
        for (const QString& name : banned)
            expected << "/ban " + name + " (WILDCARD BAN)";
        // Through the outgoing path like every other line: the first goes at once, the rest
        // as the flood rule allows, each echoed; the count follows each line on the wire.
        QCOMPARE(m_f->client.sent(), expected.mid(0, 1));
        QCOMPARE(refreshed.count(), std::min<qsizetype>(banned.size(), 1));
        m_f->drainQueue();
        QCOMPARE(m_f->client.sent(), expected);
        QCOMPARE(refreshed.count(), banned.size());
        QCOMPARE(m_f->lineCount(), banned.size());
        // Banning queues lines only: all four rows are still in the user list.
        QCOMPARE(m_f->bot->users().count(), 4);
    }

    // Flags changes and leaves leave one row per user present: nobody is banned twice and
    // nobody who left is banned.
    void sweepAfterFlagsChangesAndLeaves()
    {
        m_f->bot->users().clear();
        auto& c = m_f->client;
        // The flags change for "ABCONE" updates abcOne's row and adds no second row. The leave for
        // "abcgone" removes abcGone, and its later flags change does not bring it back.
        emit c.OnUserJoined(ChatUser{.name = QStringLiteral("abcOne"), .ping = 1});
        emit c.OnUserFlagsChanged(
            ChatUser{.name = QStringLiteral("abcOne"), .flags = 0x10, .ping = 1});
        emit c.OnUserFlagsChanged(
            ChatUser{.name = QStringLiteral("ABCONE"), .flags = 0x12, .ping = 1});
        emit c.OnUserPresent(ChatUser{.name = QStringLiteral("char*abcTwo"), .ping = 1});
        emit c.OnUserFlagsChanged(ChatUser{.name = QStringLiteral("char*abcTwo"), .ping = 1});
        emit c.OnUserJoined(ChatUser{.name = QStringLiteral("abcGone"), .ping = 1});
        emit c.OnUserLeft(ChatUser{.name = QStringLiteral("abcgone")});
        emit c.OnUserFlagsChanged(ChatUser{.name = QStringLiteral("abcGone"), .ping = 1});
        // A flags change under "abcThree" adds no row of its own, because Right "abc" finds only
        // abcOne.
        emit c.OnUserJoined(ChatUser{.name = QStringLiteral("x*abcThree"), .ping = 1});
        emit c.OnUserFlagsChanged(ChatUser{.name = QStringLiteral("abcThree"), .ping = 1});
        m_f->client.calls.clear();
        QCOMPARE(m_f->bot->wildBan(QStringLiteral("abc"), QStringLiteral("Right")), 1);
        QCOMPARE(m_f->client.sent(), QStringList{"/ban abcOne (WILDCARD BAN)"});
        m_f->client.calls.clear();
        QCOMPARE(m_f->bot->wildBan(QStringLiteral("abc"), QStringLiteral("Left")), 0);
        // "Two" and "Three" match at the end of the prefixed names, and those names are sent with
        // their prefixes.
        QCOMPARE(m_f->bot->wildBan(QStringLiteral("Two"), QStringLiteral("Left")), 1);
        QCOMPARE(m_f->bot->wildBan(QStringLiteral("Three"), QStringLiteral("Left")), 1);
        m_f->drainQueue();
        QCOMPARE(m_f->client.sent(), (QStringList{"/ban char*abcTwo (WILDCARD BAN)",
                                                  "/ban x*abcThree (WILDCARD BAN)"}));
    }

    void unsendableNamesAreSkippedAndSaid()
    {
        // Both extra rows start with abc, but only abcd and abc are counted: the blank and the
        // control character make these names unsendable. The console shows the control character
        // as \x07.
        m_f->bot->users().addRow(QStringLiteral("abc def"));
        m_f->bot->users().addRow(QStringLiteral("abc") + QChar(7));
        QCOMPARE(m_f->bot->wildBan(QStringLiteral("abc"), QStringLiteral("Right")), 2);
        m_f->drainQueue();
        QCOMPARE(m_f->client.sent(),
                 (QStringList{"/ban abcd (WILDCARD BAN)", "/ban abc (WILDCARD BAN)"}));
        const QString text = m_f->bot->console().plainText();
        QVERIFY(text.contains("Not sent (1 line): the user's name \"abc def\""));
        QVERIFY(text.contains("Not sent (1 line): the user's name \"abc\\x07\""));
    }

    void banCountAfterThreeWildcardBans()
    {
        // abcabc also ends with abc, so Left gives three bans, and the caption reaches
        // "BanCount:3" after the third line is sent.
        m_f->bot->users().addRow(QStringLiteral("abcabc"));
        QSignalSpy caption(&m_f->bot->banCount(), &BanCount::captionChanged);
        m_f->bot->wildBan(QStringLiteral("abc"), QStringLiteral("Left"));
        m_f->drainQueue();
        QCOMPARE(caption.count(), 3);
        QCOMPARE(caption.last().first().toString(), QStringLiteral("BanCount:3"));
        QCOMPARE(m_f->bot->banCount().caption(), QStringLiteral("BanCount:3"));
    }

    void oneFailureDoesNotStopTheSweep()
    {
        // Only the first send fails, which is abcd's ban. abc is still sent and the error is shown
        // on the console.
        m_f->client.failNext(QStringLiteral("Send"), QStringLiteral("socket closed"));
        m_f->bot->wildBan(QStringLiteral("abc"), QStringLiteral("Right"));
        m_f->drainQueue();
        QCOMPARE(m_f->client.sent(), QStringList{"/ban abc (WILDCARD BAN)"});
        QVERIFY(
            m_f->bot->console().plainText().contains(QStringLiteral("Send failed: socket closed")));
    }

    // A second sweep while the first one's lines still wait queues no ban twice.
    void banAlreadyWaitingIsNotQueuedAgain()
    {
        QCOMPARE(m_f->bot->wildBan(QStringLiteral("abc"), QStringLiteral("Left")), 2);
        // abc's ban is still waiting from the first sweep, so Right "ab" queues only abcd, and
        // three bans are counted in all.
        QCOMPARE(m_f->bot->wildBan(QStringLiteral("ab"), QStringLiteral("Right")), 1);
        m_f->drainQueue();
        QCOMPARE(m_f->bot->banCount().count(), 3);
        QCOMPARE(m_f->client.sent(),
                 (QStringList{"/ban xabc (WILDCARD BAN)", "/ban abc (WILDCARD BAN)",
                              "/ban abcd (WILDCARD BAN)"}));
    }

private:
    std::unique_ptr<BotFixture> m_f;
};

QTEST_MAIN(TestWildBan)
#include "tst_wildban.moc"
