// The bot without a window: its start-up, its two ways to end, and a console that stays
// small because nobody reads it back.

#include "BotFixture.h"
#include "ui/HeadlessRunner.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

using namespace Palette;

// Drives HeadlessRunner against a BotFixture whose client records each call and whose settings sit
// in a store the tests write to. init writes an account and then restarts the fixture so the bot
// is built after those values; each test then makes its own runner on that bot and calls start
// before anything else. The tests check the start-up lines and the Disconnect-then-Connect pair,
// that stop and the master's quit each finish once with status 0, that ending cancels a pending
// reconnect try, that the console drops old lines, and the text unusableReason gives for a missing
// account or a refused file.
class TestHeadlessRunner : public QObject
{
    Q_OBJECT

    std::unique_ptr<BotFixture> m_f;

    // Keeps only the Connect and Disconnect calls from the recording client, in the order they
    // were made, so the tests can compare session operations without the other recorded calls.
    QStringList operations() const
    {
        QStringList names;
        for (const RecordingClient::Call& call : m_f->client.calls)
            if (call.name == QLatin1String("Connect") || call.name == QLatin1String("Disconnect"))
                names << call.name;
        return names;
    }

private Q_SLOTS:
    void init()
    {
        m_f = std::make_unique<BotFixture>();
        m_f->set("Main", "Username", QStringLiteral("bot"));
        m_f->set("Main", "Server", QStringLiteral("127.0.0.1:6112"));
        m_f->set("Main", "Trigger", QStringLiteral("!"));
        m_f->set("Main", "Master", QStringLiteral("Boss"));
        m_f->set("Form", "Caption", QStringLiteral("Corvane"));
        m_f->set("Properties", "Version", QStringLiteral("0.1"));
        // The values are set first and restart follows, so the bot the tests use is built after
        // them; a test that changes a setting later restarts again for the same reason.
        m_f->restart();
    }

    void startsAndConnectsWithoutStoringWindowSizes()
    {
        HeadlessRunner runner(*m_f->bot);
        // The text given to start becomes the second yellow line, between the welcome and
        // "Connecting..."; the welcome is built from the [Form] Caption and [Properties] Version
        // set in init.
        runner.start(QStringLiteral("Settings are kept in /x/settings.dll"));
        const auto lines = m_f->bot->console().lines();
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0].last(),
                 (ChatConsole::Segment{Yellow, "Welcome to Corvane, version 0.1"}));
        QCOMPARE(lines[1].last(),
                 (ChatConsole::Segment{Yellow, "Settings are kept in /x/settings.dll"}));
        QCOMPARE(lines[2].last(), (ChatConsole::Segment{Yellow, "Connecting..."}));
        QCOMPARE(m_f->bot->triggerText(), QStringLiteral("!"));
        // start issues Disconnect before Connect, and the comparison depends on that order.
        QCOMPARE(operations(), (QStringList{"Disconnect", "Connect"}));
        QFile file(m_f->store.path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // A headless start writes no window sizes, so the settings file must hold no [Height]
        // section afterwards.
        QVERIFY(!file.readAll().contains("[Height]"));
    }

    void stopClosesTheSessionThenEnds()
    {
        HeadlessRunner runner(*m_f->bot);
        QSignalSpy finished(&runner, &HeadlessRunner::finished);
        runner.start();
        // Clearing the recorded calls keeps start's calls out of the comparison below, so the
        // expected list holds only stop's Disconnect.
        m_f->client.calls.clear();
        runner.stop();
        runner.stop(); // a second signal changes nothing
        // Two calls to stop still give exactly one finished signal, and its argument, the exit
        // status, is 0.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished[0][0].toInt(), 0);
        QCOMPARE(operations(), QStringList{"Disconnect"});
        QCOMPARE(m_f->lastLine(), (QList<ChatConsole::Segment>{{Red, "Disconnected"}}));
        // Nothing the client raises afterwards reaches the bot.
        QVERIFY(m_f->client.signalsBlocked());
    }

    // The headless bot ends as the window does (Bot::shutDown): a try that was pending after
    // a lost session never comes, however the end was asked for.
    void endingCancelsAPendingTry_data()
    {
        // true ends the bot through runner.stop; false ends it through the master typing the
        // trigger and quit in the channel.
        QTest::addColumn<bool>("bySignal");
        QTest::newRow("a signal") << true;
        QTest::newRow("the master's quit") << false;
    }

    void endingCancelsAPendingTry()
    {
        QFETCH(bool, bySignal);
        // Reconnect=1 makes a lost session schedule a new try, and restart is needed so the bot
        // takes the new value.
        m_f->set("Main", "Reconnect", QStringLiteral("1"));
        m_f->restart();
        HeadlessRunner runner(*m_f->bot);
        runner.start();
        Q_EMIT m_f->client.OnBnetConnected();
        Q_EMIT m_f->client.OnChannelJoined(QStringLiteral("Op Room"), 0, QStringLiteral("bot"));
        // The bot is connected and in a channel first, so the server's close counts as a lost
        // session and the policy moves to Waiting.
        m_f->client.closedByServer();
        QCOMPARE(m_f->bot->reconnect().state(), ReconnectPolicy::State::Waiting);
        if (bySignal) {
            runner.stop();
        } else {
            // The session came back, and the master ends the bot while the next try waits.
            m_f->bot->reconnect().waitOver();
            Q_EMIT m_f->client.OnUserTalk(ChatUser{.name = QStringLiteral("Boss")},
                                          QStringLiteral("!quit"));
            // The quit blocks the client's signals as stop does; they are unblocked here so the
            // close that follows still reaches the bot, and the Idle check below covers a close
            // arriving after the quit.
            m_f->client.blockSignals(false);
            m_f->client.closedByServer();
        }
        QCOMPARE(m_f->bot->reconnect().state(), ReconnectPolicy::State::Idle);
        m_f->client.calls.clear();
        m_f->bot->reconnect().waitOver(); // even a timer that fires late does nothing
        QVERIFY(m_f->client.calls.isEmpty());
    }

    void theMastersQuitEnds()
    {
        HeadlessRunner runner(*m_f->bot);
        QSignalSpy finished(&runner, &HeadlessRunner::finished);
        runner.start();
        Q_EMIT m_f->client.OnUserTalk(ChatUser{.name = QStringLiteral("Boss")},
                                      QStringLiteral("!quit"));
        // The master's quit finishes the runner with status 0 like stop, marks the bot as quitting
        // and unloads the setup settings.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished[0][0].toInt(), 0);
        QVERIFY(m_f->bot->isQuitting());
        QVERIFY(!m_f->bot->settings().isSetupLoaded());
    }

    void theConsoleKeepsOnlyItsNewestLines()
    {
        HeadlessRunner runner(*m_f->bot);
        runner.start();
        QSignalSpy written(&m_f->bot->console(), &ChatConsole::lineWritten);
        // 5000 lines are written, far more than the console keeps.
        for (int i = 0; i < 5000; ++i)
            m_f->bot->console().addChat(QStringLiteral("line %1").arg(i), White);
        QCOMPARE(written.count(), 5000);
        // Every line still raised lineWritten, yet the document holds at most 501 blocks, and the
        // newest line is among those kept.
        QVERIFY(m_f->bot->console().document()->blockCount() <= 501);
        QVERIFY(m_f->bot->console().plainText().contains(QStringLiteral("line 4999")));
    }

    void unusableReason_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("missing");
        // Each row sets Username and Server; missing is the text expected after the store's path
        // and a blank, or empty when the settings are usable.
        QTest::newRow("usable") << "bot"
                                << "host" << QString();
        QTest::newRow("no username") << ""
                                     << "host"
                                     << "has no [Main] Username.";
        QTest::newRow("no server") << "bot"
                                   << ""
                                   << "has no [Main] Server.";
        QTest::newRow("neither") << ""
                                 << ""
                                 << "has no [Main] Username and no [Main] Server.";
        // Blanks alone, and a server given as two quote characters, count as missing just as empty
        // values do.
        QTest::newRow("blanks only") << "  "
                                     << "\"\""
                                     << "has no [Main] Username and no [Main] Server.";
    }

    void unusableReason()
    {
        QFETCH(QString, username);
        QFETCH(QString, server);
        QFETCH(QString, missing);
        m_f->set("Main", "Username", username);
        m_f->set("Main", "Server", server);
        // unusableReason is a static call on the store alone, with no runner or bot involved.
        const QString reason = HeadlessRunner::unusableReason(m_f->store);
        if (missing.isEmpty())
            QCOMPARE(reason, QString());
        else
            QVERIFY2(reason.contains(m_f->store.path() + u' ' + missing), qPrintable(reason));
    }

    // A settings file the store refuses reads as empty; the message says why it was refused
    // rather than only that the account is missing.
    void refusedFileSaysWhy_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("why");
        QTest::newRow("a folder") << true << "is not a regular file";
        // The expected message names the size limit in bytes, the same value as
        // IniStore::MaxFileSize.
        QTest::newRow("over 1 MB") << false << "is larger than 1048576 bytes";
    }

    void refusedFileSaysWhy()
    {
        QFETCH(bool, folder);
        QFETCH(QString, why);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.dll"));
        if (folder) {
            // A folder in place of the settings file: the store must refuse it as not a regular
            // file.
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("settings.dll")));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QByteArray content = "[Main]\nUsername=bot\nServer=host\n";
            // A usable account comes first and MaxFileSize filler bytes follow, so the file
            // exceeds the limit by the header's length and size is the only reason left to refuse
            // it.
            content += QByteArray(IniStore::MaxFileSize, ';');
            file.write(content);
        }
        IniStore store(path);
        const QString reason = HeadlessRunner::unusableReason(store);
        QVERIFY2(reason.contains(path + u' ' + why), qPrintable(reason));
        // The reason must give the refusal itself, not the missing-account wording, which names
        // [Main].
        QVERIFY2(!reason.contains(QStringLiteral("[Main]")), qPrintable(reason));
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, since no widget is made here.
QTEST_GUILESS_MAIN(TestHeadlessRunner)
#include "tst_headlessrunner.moc"
