// The protection rules against the local server: the real client component logs on over
// loopback, simulated users flood the channel, and the server's records show the bans.
#include "LocalServerBot.h"
#include "TestServer.h"
#include "lists/ListStore.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

using testserver::TestServer;

namespace {
// Home channel for every test; pointAt writes it and startBot waits for the bot to be in it.
const QString Home = QStringLiteral("Op Room");
// Long enough for every ban to pass the outgoing flood delay.
constexpr int BanWait = 60000;
} // namespace

// From the fixture these tests use m_store, m_server, m_dir, m_client and m_bot; setUp returns an
// empty string on success.
class TestProtectionEndToEnd : public localserver::Fixture
{
    Q_OBJECT

private:
    void set(const char* section, const char* key, const QString& value)
    {
        // Fails the test if the setting cannot be written.
        QVERIFY(m_store->writeIni(QLatin1String(section), QLatin1String(key), value));
    }

    // With lists, in an SQLite file of the test's own.
    void startBot(bool withLists = false)
    {
        m_client = localserver::networkClient(5000);
        // Each test writes its Mod keys before calling this.
        m_bot = localserver::startedBot(*m_store, m_client.get());
        // Real time, plus whatever a test skips ahead.
        m_elapsed.start();
        // The rules see wall time plus m_skipped, so a test moves them forward without waiting;
        // m_skipped = 61000, for example, puts them 61 s ahead.
        m_bot->protection().setClock(
            [this] { return protection::Millis(m_elapsed.elapsed()) + m_skipped; });
        if (withLists)
            QVERIFY(m_bot->openLists(m_dir->filePath(QStringLiteral("corvane.db"))));
        m_bot->connectToServer();
        QTRY_VERIFY_WITH_TIMEOUT(
            m_bot->roster().channelCaption() == QStringLiteral("Channel: ") + Home, 15000);
        // The server's record must agree with the bot's caption.
        QTRY_COMPARE(m_server->channelOf(m_bot->uniqueName()), Home);
    }

    int bansOf(const QString& name, const QString& reason) const
    {
        // Counts exact lines such as "/ban SpamA Flooding"; a result of 1 means the ban was sent
        // once and not repeated.
        return int(m_server->chatCommandsFrom(m_bot->uniqueName())
                       .count(QStringLiteral("/ban ") + name + u' ' + reason));
    }

    // Plain console text, used to find the protection messages.
    QString console() const { return m_bot->console().plainText(); }

private Q_SLOTS:
    void init()
    {
        const QString failure = setUp();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // Reset on every run, so a skip made in one test does not carry into the next.
        m_skipped = 0;
        QVERIFY(localserver::pointAt(*m_store, m_server->bncsPort(), m_server->bnlsPort(), Home));
        set("Main", "Master", QStringLiteral("Boss"));
        set("Main", "Trigger", QStringLiteral("!"));
    }

    void cleanup()
    {
        m_bot.reset();
        m_client.reset();
        m_server.reset();
    }

    // The design's spam rule never counts them; the per-user flood does.
    void alternatingSpammersAreBothBanned()
    {
        set("Mod", "SpamBan", QStringLiteral("1"));
        set("Mod", "SpamCount", QStringLiteral("3"));
        set("Mod", "TalkFlood", QStringLiteral("5:8"));
        // All Mod keys are written before the bot starts.
        startBot();
        m_server->addSimulatedUser(QStringLiteral("SpamA"), Home, 40);
        m_server->addSimulatedUser(QStringLiteral("SpamB"), Home, 40);
        // The two users' lines alternate, five each, so no user ever says two lines in a row.
        for (int i = 0; i < 5; ++i) {
            m_server->simulatedSay(QStringLiteral("SpamA"), QStringLiteral("cheap gold %1").arg(i));
            m_server->simulatedSay(QStringLiteral("SpamB"), QStringLiteral("free items %1").arg(i));
        }
        // The wait is long because each ban line has to pass the outgoing flood delay.
        QVERIFY(m_server->waitForChatCommand(QStringLiteral("/ban SpamA Flooding"), BanWait));
        QVERIFY(m_server->waitForChatCommand(QStringLiteral("/ban SpamB Flooding"), BanWait));
        // The command shows the bot sent the ban; isBanned shows the server carried it out.
        QTRY_VERIFY(m_server->isBanned(Home, QStringLiteral("SpamA")));
        QTRY_VERIFY(m_server->isBanned(Home, QStringLiteral("SpamB")));
        QCOMPARE(bansOf(QStringLiteral("SpamA"), QStringLiteral("Spamming")), 0);
        // Exactly one ban, with the flood reason and never the spam reason.
        QCOMPARE(bansOf(QStringLiteral("SpamA"), QStringLiteral("Flooding")), 1);
    }

    // Eight plain accounts within five seconds: the lockdown starts by itself, all eight are
    // banned, and it ends after the quiet minutes (skipped ahead on the rules' clock).
    void joinFloodLocksDownAndEnds()
    {
        set("Mod", "JoinFlood", QStringLiteral("6:10"));
        set("Mod", "LockdownMinutes", QStringLiteral("1"));
        startBot();
        QStringList names;
        // Eight entries 100 ms apart, all within about a second.
        for (int i = 1; i <= 8; ++i) {
            names << QStringLiteral("Plain%1").arg(i);
            m_server->addSimulatedUser(names.last(), Home, 40);
            QTest::qWait(100);
        }
        // The message repeats the two numbers of the JoinFlood value.
        QTRY_VERIFY_WITH_TIMEOUT(
            console().contains(QStringLiteral("Protection on: 6 users entered within 10 s")),
            15000);
        // Started by the bot itself, not by the operator.
        QVERIFY(m_bot->protection().isLockdownByBot());
        // Each of the eight is banned exactly once, including those who came in before the count
        // was reached.
        for (const QString& name : names) {
            QVERIFY2(m_server->waitForChatCommand(
                         QStringLiteral("/ban ") + name + QStringLiteral(" Protection"), BanWait),
                     qPrintable(name));
            QTRY_VERIFY(m_server->isBanned(Home, name));
            QCOMPARE(bansOf(name, QStringLiteral("Protection")), 1);
        }
        // Still on until the clock is moved.
        QVERIFY(!console().contains(QStringLiteral("Protection off")));
        // 61000 ms is one second past the single lockdown minute (60000 ms).
        m_skipped = 61000;
        QTRY_VERIFY_WITH_TIMEOUT(console().contains(QStringLiteral("Protection off")), 5000);
        QVERIFY(!m_bot->protection().isLockdownByBot());
        // Off again: one more plain account passes.
        m_server->addSimulatedUser(QStringLiteral("Later"), Home, 40);
        // An absent ban can only be checked after a fixed wait.
        QTest::qWait(500);
        QCOMPARE(bansOf(QStringLiteral("Later"), QStringLiteral("Protection")), 0);
    }

    void repeatedTextBansAllWhoSaidIt()
    {
        set("Mod", "RepeatFlood", QStringLiteral("3:10"));
        startBot();
        const QStringList names{"EchoA", "EchoB", "EchoC"};
        m_server->addSimulatedUser(QStringLiteral("Chatter"), Home, 40);
        for (const QString& name : names)
            m_server->addSimulatedUser(name, Home, 40);
        // Chatter's different line falls between the repeats, and the repeats differ in case and
        // spacing; all three echo lines must still be banned.
        m_server->simulatedSay(QStringLiteral("EchoA"), QStringLiteral("join my channel"));
        m_server->simulatedSay(QStringLiteral("Chatter"), QStringLiteral("hello all"));
        m_server->simulatedSay(QStringLiteral("EchoB"), QStringLiteral("JOIN my  channel"));
        m_server->simulatedSay(QStringLiteral("EchoC"), QStringLiteral("join my channel "));
        for (const QString& name : names)
            QVERIFY2(m_server->waitForChatCommand(
                         QStringLiteral("/ban ") + name + QStringLiteral(" Repeat Flood"), BanWait),
                     qPrintable(name));
        // Chatter said different text and must not be banned.
        QVERIFY(!m_server->isBanned(Home, QStringLiteral("Chatter")));
    }

    void listedPhraseDrawsItsBan()
    {
        set("Mod", "PhraseBan", QStringLiteral("1"));
        startBot();
        // Phrases are set directly on the rules here; no lists are open.
        m_bot->protection().setPhrases({QStringLiteral("visit *.example")});
        m_server->addSimulatedUser(QStringLiteral("Adman"), Home, 40);
        m_server->addSimulatedUser(QStringLiteral("Boss"), Home, 40);
        // The master says a matching line first and must not be banned for it.
        m_server->simulatedSay(QStringLiteral("Boss"), QStringLiteral("visit www.example"));
        // Differs in case from the pattern and has text after it, yet must still draw the ban.
        m_server->simulatedSay(QStringLiteral("Adman"), QStringLiteral("Visit GOLD.example now"));
        QVERIFY(m_server->waitForChatCommand(QStringLiteral("/ban Adman Phrase Ban"), BanWait));
        QTRY_VERIFY(m_server->isBanned(Home, QStringLiteral("Adman")));
        QCOMPARE(bansOf(QStringLiteral("Boss"), QStringLiteral("Phrase Ban")), 0);
    }

    // The master lists a phrase in the channel; the next line that holds it is banned.
    void phraseListedByTheMasterDrawsItsBan()
    {
        set("Mod", "PhraseBan", QStringLiteral("1"));
        // Lists are needed because the master's phrase command stores the phrase there.
        startBot(true);
        m_server->addSimulatedUser(QStringLiteral("Boss"), Home, 40);
        m_server->addSimulatedUser(QStringLiteral("Adman"), Home, 40);
        m_server->simulatedSay(QStringLiteral("Boss"),
                               QStringLiteral("!phrase add visit *.example"));
        // The reply confirms the phrase is stored before Adman speaks.
        QVERIFY(m_server->waitForChatCommand(
            QStringLiteral("/w Boss Added visit *.example to the phrases."), BanWait));
        m_server->simulatedSay(QStringLiteral("Adman"), QStringLiteral("Visit GOLD.example now"));
        QVERIFY(m_server->waitForChatCommand(QStringLiteral("/ban Adman Phrase Ban"), BanWait));
        QTRY_VERIFY(m_server->isBanned(Home, QStringLiteral("Adman")));
    }

    // During a lockdown a safelisted user enters freely; anyone else is banned.
    void safelistedUserPassesTheLockdown()
    {
        set("Mod", "Protection", QStringLiteral("1"));
        // With Protection set to 1, the lockdown is expected on without any join flood.
        startBot(true);
        ListEntry friendly;
        friendly.kind = ListKind::Safelist;
        friendly.pattern = QStringLiteral("Friend*");
        // Added before either user enters; an empty string means success.
        QCOMPARE(m_bot->lists()->add(friendly), QString());
        // FriendOne enters before Crasher, so once Crasher's ban is seen, FriendOne has already
        // been judged.
        m_server->addSimulatedUser(QStringLiteral("FriendOne"), Home, 40);
        m_server->addSimulatedUser(QStringLiteral("Crasher"), Home, 40);
        QVERIFY(m_server->waitForChatCommand(QStringLiteral("/ban Crasher Protection"), BanWait));
        QTRY_VERIFY(m_server->isBanned(Home, QStringLiteral("Crasher")));
        QVERIFY(m_bot->protection().isLockdownOn());
        QCOMPARE(bansOf(QStringLiteral("FriendOne"), QStringLiteral("Protection")), 0);
        QVERIFY(!m_server->isBanned(Home, QStringLiteral("FriendOne")));
        // FriendOne is still in the channel, not just unbanned.
        QCOMPARE(m_server->channelOf(QStringLiteral("FriendOne")), Home);
    }

private:
    // Restarted by each startBot.
    QElapsedTimer m_elapsed;
    // Milliseconds added to the rules' clock.
    protection::Millis m_skipped = 0;
};

QTEST_MAIN(TestProtectionEndToEnd)
#include "tst_protectionendtoend.moc"
