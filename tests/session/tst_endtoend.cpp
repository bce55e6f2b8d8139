// The whole bot against the local server: the real client component logs on over
// loopback, and the server's records show what the bot did.
#include "LocalServerBot.h"
#include "TestServer.h"
#include "bnet/ChatClient.h"
#include "console/PvpgnQuota.h"
#include "session/Bot.h"
#include "session/NetworkClient.h"
#include "settings/IniStore.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using testserver::TestServer;

namespace {
const QString Home = QStringLiteral("Op Room");
const QString Key = localserver::Key;
} // namespace

class TestEndToEnd : public localserver::Fixture
{
    Q_OBJECT

private:
    void writeSettings(const QString& password = QStringLiteral("pw"))
    {
        auto set = [&](const char* section, const char* key, const QString& value) {
            QVERIFY(m_store->writeIni(QLatin1String(section), QLatin1String(key), value));
        };
        QVERIFY(localserver::pointAt(*m_store, m_server->bncsPort(), m_server->bnlsPort(), Home,
                                     password));
        set("Main", "Master", QStringLiteral("Boss"));
        set("Main", "Trigger", QStringLiteral("!"));
        set("Mod", "-1 Ban", QStringLiteral("1"));
        set("Mod", "SpamBan", QStringLiteral("1"));
        set("Mod", "SpamCount", QStringLiteral("3"));
    }

    void startBot()
    {
        m_client = localserver::networkClient(5000);
        m_bot = localserver::startedBot(*m_store, m_client.get());
    }

    QString console() const { return m_bot->console().plainText(); }

    // Reconnecting on, with the schedule's waits cut to a tenth of a second per second, so
    // that a test need not wait minutes; the rules are the same.
    void switchReconnectOn()
    {
        QVERIFY(m_store->writeIni(QStringLiteral("Main"), QStringLiteral("Reconnect"),
                                  QStringLiteral("1")));
    }
    void shortenWaits()
    {
        ReconnectPolicy::Schedule fast;
        for (qint64& delay : fast.delaysMs)
            delay /= 10;
        m_bot->reconnect().setSchedule(fast);
    }

    int logonAttempts() const
    {
        int n = 0;
        for (const auto& c : m_server->connections())
            for (const QString& step : c.logonSteps)
                n += step.startsWith(QStringLiteral("SID_LOGONRESPONSE2"));
        return n;
    }

    bool inChannel() const
    {
        return m_bot->roster().channelCaption() == QStringLiteral("Channel: ") + Home;
    }

    void logOn()
    {
        m_bot->connectToServer();
        QTRY_VERIFY_WITH_TIMEOUT(inChannel(), 15000);
        QTRY_COMPARE(m_server->channelOf(m_bot->uniqueName()), Home);
    }

private Q_SLOTS:
    void init()
    {
        const QString failure = setUp();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        writeSettings();
    }

    void cleanup()
    {
        m_bot.reset();
        m_client.reset();
        m_server.reset();
    }

    void logsOnAndModerates()
    {
        startBot();
        logOn();
        QCOMPARE(m_bot->uniqueName(), QStringLiteral("Corvane"));

        // The session's stages, in order, on the console.
        // The first stage is raised inside Connect, so it comes before "Connecting...".
        const QStringList stages{"BNLS Connecting.",
                                 "Connecting...",
                                 "BNLS Connected!",
                                 "BNLS Authorization passed!",
                                 "BNET Connecting...",
                                 "BNET Connected!",
                                 "BNET: Client version accepted!",
                                 "BNET: Login successful.",
                                 "Joinned: " + Home};
        qsizetype at = 0;
        for (const QString& stage : stages) {
            const qsizetype found = console().indexOf(stage, at);
            QVERIFY2(found >= 0,
                     qPrintable("missing or out of order: " + stage + "\n" + console()));
            at = found;
        }

        m_server->addSimulatedUser(QStringLiteral("Pest"), Home, -1);
        QVERIFY(m_server->waitForChatCommand(QStringLiteral("/ban Pest Ping Ban"), 15000));

        m_server->addSimulatedUser(QStringLiteral("Asker"), Home, 40);
        m_server->simulatedSay(QStringLiteral("Asker"), QStringLiteral("?trigger"));
        QVERIFY(m_server->waitForChatCommand(QStringLiteral("My trigger is [!]"), 15000));

        m_server->addSimulatedUser(QStringLiteral("Spammer"), Home, 40);
        for (int i = 0; i < 4; ++i)
            m_server->simulatedSay(QStringLiteral("Spammer"), QStringLiteral("buy gold"));
        QVERIFY(m_server->waitForChatCommand(QStringLiteral("/ban Spammer Spamming"), 15000));

        m_server->addSimulatedUser(QStringLiteral("Boss"), Home, 40);
        m_server->simulatedSay(QStringLiteral("Boss"), QStringLiteral("!say hi"));
        QVERIFY(m_server->waitForChatCommand(QStringLiteral("hi"), 15000));

        // Exactly one spam ban: the first three lines of a run pass.
        QCOMPARE(m_server->chatCommandsFrom(m_bot->uniqueName())
                     .count(QStringLiteral("/ban Spammer Spamming")),
                 1);
        QCOMPARE(m_bot->banCount().count(), 2);
        QVERIFY(!m_server->channelMembers(Home).contains(QStringLiteral("Pest")));
    }

    void failures_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("line");
        QTest::newRow("wrong password") << "password"
                                        << "BNET: Login error - Invalid password.";
        QTest::newRow("bad CD key") << "key"
                                    << "CDKey invalid!";
        // A BNLS server closes the link on a wrong bot password; it has no refusal message.
        QTest::newRow("BNLS refuses the bot") << "bnls"
                                              << "BNLS: Error ";
        QTest::newRow("no BNLS address") << "nobnls"
                                         << "BNLS: Error ";
    }

    void failures()
    {
        QFETCH(QString, failure);
        QFETCH(QString, line);
        if (failure == QLatin1String("password"))
            writeSettings(QStringLiteral("wrong"));
        else if (failure == QLatin1String("key"))
            m_server->setKeyStatus(Key, TestServer::KeyStatus::Invalid);
        else if (failure == QLatin1String("bnls"))
            m_server->setBnlsBot(QStringLiteral("zuzcjmr"), QStringLiteral("other"));
        else
            QVERIFY(m_store->writeIni(QStringLiteral("Main"), QStringLiteral("BNLS"), QString()));
        startBot();
        m_bot->connectToServer();
        QTRY_VERIFY2_WITH_TIMEOUT(console().contains(line), qPrintable(console()), 15000);
        QVERIFY(!inChannel());
        if (failure == QLatin1String("nobnls"))
            QVERIFY(m_server->connections().isEmpty() ||
                    m_server->connections().first().kind !=
                        testserver::ConnectionRecord::Kind::Bncs);
    }

    void serverGoneMidSession()
    {
        startBot();
        logOn();
        m_server->addSimulatedUser(QStringLiteral("Someone"), Home, 10);
        QTRY_COMPARE(m_bot->users().count(), 2);
        m_server->closeConnection(m_server->connectionOf(m_bot->uniqueName()),
                                  QStringLiteral("test"));
        QTRY_VERIFY_WITH_TIMEOUT(console().contains(QStringLiteral("BNET Disconnected.")) ||
                                     console().contains(QStringLiteral("BNET ERROR: ")),
                                 10000);
        QCOMPARE(m_bot->users().count(), 0);
        QCOMPARE(m_bot->uniqueName(), QStringLiteral("Corvane"));
    }

    // The server goes away and comes back: the bot says so, waits, and is back in its channel
    // within the wait, moderating as before.
    void serverRestartBringsTheBotBack()
    {
        switchReconnectOn();
        QVERIFY(m_store->writeIni(QStringLiteral("Mod"), QStringLiteral("BotBan"),
                                  QStringLiteral("1")));
        startBot();
        shortenWaits();
        logOn();
        m_server->addSimulatedUser(QStringLiteral("Pest"), Home, -1);
        QVERIFY(m_server->waitForChatCommand(QStringLiteral("/ban Pest Ping Ban"), 15000));
        QCOMPARE(m_bot->banCount().count(), 1);

        const quint16 bncs = m_server->bncsPort();
        const quint16 bnls = m_server->bnlsPort();
        m_server->stop();
        QTRY_VERIFY_WITH_TIMEOUT(console().contains(QStringLiteral("Reconnecting in")), 10000);
        QVERIFY(console().contains(QStringLiteral("BNET Disconnected.")) ||
                console().contains(QStringLiteral("BNET ERROR: ")));
        const QRegularExpression wait(QStringLiteral(R"(Reconnecting in (\d+) s \(attempt 2\)\.)"));
        QVERIFY2(wait.match(console()).hasMatch(), qPrintable(console()));
        QCOMPARE(m_bot->users().count(), 0);
        QVERIFY(!m_bot->reconnect().status().isEmpty());

        // Back before the first wait is over: the first try gets in.
        QVERIFY2(m_server->start(bncs, bnls), qPrintable(m_server->errorString()));
        m_server->addAccount(QStringLiteral("Corvane"), QStringLiteral("pw"));
        QTRY_VERIFY_WITH_TIMEOUT(m_server->channelOf(m_bot->uniqueName()) == Home, 15000);
        QTRY_VERIFY(inChannel());
        QCOMPARE(console().count(QStringLiteral("Reconnecting in")), 1);
        QCOMPARE(console().count(QStringLiteral("]  Connecting...")), 2); // Connect, and one try
        QVERIFY(m_bot->reconnect().status().isEmpty());

        m_server->addSimulatedUser(QStringLiteral("Plugged"), Home, 20, 0x10);
        QVERIFY(m_server->waitForChatCommand(QStringLiteral("/ban Plugged Plug Ban"), 15000));
        QCOMPARE(m_bot->banCount().count(), 2);
        QVERIFY(console().contains(QStringLiteral("Welcome to "))); // the console went on
    }

    // A refused password: one logon attempt, a red line, and no other try however long
    // one waits.
    void wrongPasswordIsTriedOnce()
    {
        switchReconnectOn();
        writeSettings(QStringLiteral("wrong"));
        startBot();
        shortenWaits();
        m_bot->connectToServer();
        QTRY_VERIFY_WITH_TIMEOUT(console().contains(QStringLiteral(
                                     "Not reconnecting: the server refused the password.")),
                                 15000);
        QVERIFY(console().contains(QStringLiteral("BNET: Login error - Invalid password.")));
        QTest::qWait(3000); // twice the first wait, shortened
        QCOMPARE(logonAttempts(), 1);
        QVERIFY(!console().contains(QStringLiteral("Reconnecting in")));
        QCOMPARE(m_bot->reconnect().state(), ReconnectPolicy::State::Idle);
    }

    // The server takes the logon and then sends nothing at all: the bot sends its
    // keep-alives, gives the connection up, and logs on again.
    void silentServerCountsAsLost()
    {
        switchReconnectOn();
        startBot();
        shortenWaits();
        bnet::ChatClient* inner = m_client->chatClient();
        auto settings = inner->settings();
        settings.silenceTimeout = 1000;
        inner->setSettings(settings);
        logOn();
        const int first = m_server->connectionOf(m_bot->uniqueName());
        m_server->muteConnection(first);
        QTRY_VERIFY_WITH_TIMEOUT(
            console().contains(QStringLiteral("BNET ERROR: Nothing came from Battle.net for 1 "
                                              "second although keep-alives were sent")),
            10000);
        QVERIFY(console().contains(QStringLiteral("Reconnecting in")));
        QVERIFY(m_server->connection(first).logonSteps.size() > 0);
        QTRY_VERIFY_WITH_TIMEOUT(m_server->connectionOf(m_bot->uniqueName()) > first, 15000);
        QTRY_COMPARE(m_server->channelOf(m_bot->uniqueName()), Home);
        QTRY_VERIFY(inChannel());
    }

    void malformedFrameEndsTheSession()
    {
        startBot();
        logOn();
        // A frame whose length is below the header's own four bytes.
        m_server->sendRaw(m_server->connectionOf(m_bot->uniqueName()),
                          QByteArray("\xFF\x0F\x02\x00", 4));
        QTRY_VERIFY_WITH_TIMEOUT(console().contains(QStringLiteral("BNET ERROR: ")), 10000);
        QCOMPARE(m_bot->users().count(), 0);
    }

    // A master's long say, then a user with the plug flag: the channel hears the line, the
    // user is banned, and a PvPGN server with its default quota would have taken both.
    void longSayThenPlugUser()
    {
        QVERIFY(m_store->writeIni(QStringLiteral("Mod"), QStringLiteral("BotBan"),
                                  QStringLiteral("1")));
        startBot();
        logOn();
        QElapsedTimer clock;
        clock.start();
        QList<QPair<QString, qint64>> received;
        connect(m_server.get(), &TestServer::chatCommandReceived, this,
                [&](int, const QString&, const QString& text) {
                    received << qMakePair(text, clock.elapsed());
                });

        QString say;
        while (say.size() < 160)
            say += QStringLiteral("all work and no play ");
        say = say.left(160);
        m_server->addSimulatedUser(QStringLiteral("Boss"), Home, 40);
        m_server->simulatedSay(QStringLiteral("Boss"), QStringLiteral("!say ") + say);
        m_server->addSimulatedUser(QStringLiteral("Plugger"), Home, 40, 0x10);

        QVERIFY(m_server->waitForChatCommand(QStringLiteral("/ban Plugger Plug Ban"), 20000));
        // The say may still wait for the quota's window: a ban goes before it.
        QTRY_VERIFY_WITH_TIMEOUT(m_server->chatCommandsFrom(m_bot->uniqueName()).contains(say),
                                 20000);
        QVERIFY(m_server->isBanned(Home, QStringLiteral("Plugger")));
        QCOMPARE(m_bot->banCount().count(), 1);
        QCOMPARE(m_bot->queue().pendingCount(), 0);

        received.removeIf([](const auto& line) { return line.first == QLatin1String("/quota"); });
        QCOMPARE(received.size(), 2);
        QCOMPARE(m_server->connection(m_server->connectionOf(m_bot->uniqueName())).refusedLines,
                 QStringList());
        PvpgnQuota quota;
        for (const auto& [text, at] : received)
            QCOMPARE(quota.receive(text.toUtf8(), at), PvpgnQuota::Verdict::Accepted);
        // Both lines echoed as said, nothing reported as not sent.
        QVERIFY(console().contains(QStringLiteral("<Corvane>") + say));
        QVERIFY(console().contains(QStringLiteral("<Corvane>/ban Plugger Plug Ban")));
        QVERIFY(!console().contains(QStringLiteral("not sent")));
    }

    // Users with the plug flag enter within 2 s; the local server enforces PvPGN's shipped
    // quota. Learnt through /quota, the quota alone paces the bans; under Pace=Design the
    // flood rule does. Either way every user is banned and the server refuses nothing.
    void banWaveAtEitherPace_data()
    {
        QTest::addColumn<bool>("design");
        QTest::addColumn<int>("users");
        QTest::newRow("the server's pace") << false << 20;
        QTest::newRow("Pace=Design") << true << 5; // about 4 s a ban
    }
    void banWaveAtEitherPace()
    {
        QFETCH(bool, design);
        QFETCH(int, users);
        QVERIFY(m_store->writeIni(QStringLiteral("Mod"), QStringLiteral("BotBan"),
                                  QStringLiteral("1")));
        if (design)
            QVERIFY(m_store->writeIni(QStringLiteral("Main"), QStringLiteral("Pace"),
                                      QStringLiteral("Design")));
        startBot();
        logOn();
        if (!design)
            QTRY_VERIFY_WITH_TIMEOUT(m_bot->queue().pacedByQuota(), 10000);
        QVERIFY(console().contains(QStringLiteral("Chat quota: 5 line(s) per 5 second(s)")) !=
                design);
        QVERIFY(!console().contains(QStringLiteral("Your quota allows")));

        QSignalSpy refused(m_server.get(), &TestServer::chatLineRefused);
        QElapsedTimer clock;
        clock.start();
        qint64 lastBan = -1;
        int bans = 0;
        connect(m_server.get(), &TestServer::chatCommandReceived, this,
                [&](int, const QString&, const QString& text) {
                    if (text.startsWith(QLatin1String("/ban Wave"))) {
                        ++bans;
                        lastBan = clock.elapsed();
                    }
                });
        QTimer joins;
        int joined = 0;
        connect(&joins, &QTimer::timeout, this, [&] {
            m_server->addSimulatedUser(QStringLiteral("Wave%1").arg(joined++), Home, 40, 0x10);
            if (joined == users)
                joins.stop();
        });
        joins.start(2000 / users);
        QTRY_COMPARE_WITH_TIMEOUT(bans, users, 60000);
        for (int i = 0; i < users; ++i)
            QVERIFY(m_server->isBanned(Home, QStringLiteral("Wave%1").arg(i)));
        QCOMPARE(refused.size(), 0);
        QVERIFY(m_server->connectionOf(m_bot->uniqueName()) != 0);
        qInfo("%d plug users entering within 2 s: the last ban reached the server %.1f s "
              "after the first join",
              users, double(lastBan - 2000 / users) / 1000.0);
    }

    // The echo is what went on the wire: a line the component could not send, before the
    // channel or after the server's flood notice, is reported and not echoed as said.
    void lineTheComponentCouldNotSendIsNotEchoed()
    {
        startBot();
        m_bot->queueSend(QStringLiteral("too early"));
        QTRY_VERIFY(console().contains(QStringLiteral("Not in a channel: the line was not sent.")));
        QVERIFY(!console().contains(QStringLiteral(">too early")));

        logOn();
        m_server->sendRaw(m_server->connectionOf(m_bot->uniqueName()),
                          QByteArray("\xFF\x13\x04\x00", 4));
        QTRY_VERIFY(console().contains(QStringLiteral("flooding")));
        m_bot->queueSend(QStringLiteral("too late"));
        QTRY_VERIFY(
            console().contains(QStringLiteral("reported flooding: the line was not sent.")));
        QVERIFY(!console().contains(QStringLiteral(">too late")));
        QVERIFY(!m_server->chatCommands().contains(QStringLiteral("too late")));
    }

    // A control byte in typed text is cleaned once, by the component: the server gets the
    // cleaned line once, and the console echoes exactly that.
    void controlBytesAreCleanedOnceAndEchoedAsSent()
    {
        startBot();
        logOn();
        m_bot->queueSend(QStringLiteral("tab\there\r\nand bell\a"));
        const QString wire = QStringLiteral("tab here  and bell ");
        QVERIFY(m_server->waitForChatCommand(wire, 20000));
        QCOMPARE(m_server->chatCommandsFrom(m_bot->uniqueName()).count(wire), 1);
        QTRY_VERIFY(console().contains(QStringLiteral("<Corvane>") + wire.trimmed()));
        QVERIFY(!console().contains(QStringLiteral("not sent")));
    }
};

QTEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
