// The program without a window, started as a server would start it: no display, settings
// from a profile folder, every console line on standard output, stopped by a signal.

#include "BotProcess.h"
#include "ReadAvailable.h"
#include "SimScript.h"
#include "TestServer.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

using testserver::TestServer;

namespace {

// Every test starts this program, taken from the CORVANE_PROGRAM macro, and runs it as a separate
// process.
const QString Program = QStringLiteral(CORVANE_PROGRAM);
// The account is registered on the server in init and written into each profile's settings; the
// ban line expected later names it as the one who banned.
const QString Account = QStringLiteral("HeadBot");
// Each script opens this channel, and the tests check that the bot joins it.
const QString Home = QStringLiteral("Plugged");

} // namespace

class TestHeadless : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestServer> m_server;
    // A new temporary folder is made for each test, so every profile starts empty; replacing it in
    // init destroys the previous one, and QTemporaryDir removes its folder when destroyed.
    std::unique_ptr<QTemporaryDir> m_dir;

    // This returns the path only; the folder itself is made by writeBotSettings, by the test, or
    // not at all.
    QString profile() const { return m_dir->filePath(QStringLiteral("profile")); }

private Q_SLOTS:
    // QtTest calls this before each test function and before each data row, so every run gets a
    // fresh server with the account and its password "pw".
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_server = std::make_unique<TestServer>();
        QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
        m_server->addAccount(Account, QStringLiteral("pw"));
    }

    // Only the server is dropped here; the temporary folder stays until the next init replaces it.
    void cleanup() { m_server.reset(); }

    // Each row runs the whole test once, so both stop signals go through the same checks.
    void runsModeratesAndStopsCleanly_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }

    void runsModeratesAndStopsCleanly()
    {
        QFETCH(int, signal);
        // This must come first: the settings file read back below is the one written here.
        QVERIFY(writeBotSettings(profile(), *m_server, Account, Home));
        QString error;
        const auto script = testserver::SimScript::parse(
            QStringLiteral("channel %1\nenter PlugUser ping=20 flags=16\n").arg(Home), &error);
        QVERIFY2(script, qPrintable(error));
        m_server->loadScript(*script);

        // The file's bytes are taken before the bot starts and compared at the end, which shows
        // that a headless run does not write the file.
        QFile settings(profile() + QStringLiteral("/settings.dll"));
        QVERIFY(settings.open(QIODevice::ReadOnly));
        const QByteArray before = settings.readAll();
        settings.close();

        BotProcess bot;
        bot.start(Program, {QStringLiteral("--headless"), QStringLiteral("--profile"), profile()});
        // The 30 s cover start, login, joining the channel and the ban; on failure, the bot's own
        // output is shown.
        QVERIFY2(m_server->waitForChatCommand(QStringLiteral("/ban PlugUser Plug Ban"), 30000),
                 qPrintable(bot.diagnostics()));
        QCOMPARE(m_server->channelOf(Account), Home);
        QTRY_VERIFY_WITH_TIMEOUT(bot.printed(QStringLiteral("was banned")), 10000);

        bot.signal(signal);
        QTRY_VERIFY2_WITH_TIMEOUT(bot.endedNormally(), qPrintable(bot.diagnostics()), 15000);
        QCOMPARE(bot.process.exitCode(), 0);
        // The session was closed before the end, and the server saw it go.
        QVERIFY2(bot.lines().last().endsWith(QStringLiteral("  Disconnected")),
                 qPrintable(bot.diagnostics()));
        // The account leaves its channel on the server only after the socket closes, so this is
        // retried instead of checked once.
        QTRY_COMPARE(m_server->channelOf(Account), QString());

        // Every console line, each with its timestamp, plain for a pipe.
        const QStringList lines = bot.lines();
        // An example match is "[12:34:56]  " followed by the text: eight characters of time in
        // brackets, then two spaces.
        static const QRegularExpression stamped(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\]  "));
        for (const QString& line : lines)
            QVERIFY2(stamped.match(line).hasMatch(), qPrintable(line));
        // No escape byte means no terminal colour codes reached the pipe.
        QVERIFY(!bot.out.contains('\x1b'));
        const QStringList expected{
            QStringLiteral("Welcome to Corvane, version 0.1"),
            QStringLiteral("Connecting..."),
            QStringLiteral("BNET: Login successful."),
            QStringLiteral("Joinned: ") + Home,
            QStringLiteral("/ban PlugUser Plug Ban"),
            QStringLiteral("PlugUser was banned by ") + Account,
        };
        // The search position is never reset, so the expected texts must appear in this order. It
        // is also not advanced after a match, so two texts in a row may be found on the same line.
        qsizetype at = 0;
        for (const QString& text : expected) {
            while (at < lines.size() && !lines[at].contains(text))
                ++at;
            QVERIFY2(at < lines.size(), qPrintable(text + bot.diagnostics()));
        }
        // No log without the switch, and the settings file is left as it was: there are no
        // window sizes to store.
        QVERIFY(!QFile::exists(profile() + QStringLiteral("/logs")));
        QVERIFY(settings.open(QIODevice::ReadOnly));
        QCOMPARE(settings.readAll(), before);
    }

    // Standard output a pipe that nobody reads: the bot goes on banning, drops lines, says
    // how many once the reader is back, and a stop signal still ends it at once.
    void aStalledReaderHoldsNothingUp()
    {
        QVERIFY(writeBotSettings(profile(), *m_server, Account, Home));
        QString error;
        const auto script = testserver::SimScript::parse(
            QStringLiteral("channel %1\nenter Talker ping=10\n").arg(Home), &error);
        QVERIFY2(script, qPrintable(error));
        m_server->loadScript(*script);

        // Both ends are close-on-exec. The child gets the write end only through the dup2 calls
        // below, because copies made by dup2 do not carry that flag.
        int fds[2];
        QCOMPARE(::pipe2(fds, O_CLOEXEC), 0);
        const int reader = fds[0], writer = fds[1];
        ::fcntl(reader, F_SETFL, O_NONBLOCK);
        // The guard closes the read end even when a failed check returns early. The read end is
        // non-blocking, so readAvailable returns what is there and never waits.
        const auto closeReader = qScopeGuard([reader] { ::close(reader); });
        BotProcess bot;
        // Both outputs, as a journal takes them.
        bot.process.setChildProcessModifier([writer] {
            ::dup2(writer, STDOUT_FILENO);
            ::dup2(writer, STDERR_FILENO);
        });
        bot.start(Program, {QStringLiteral("--headless"), QStringLiteral("--profile"), profile()});
        // Once the child has started, it holds its own copies of the write end, so the parent's
        // copy can be closed. After that, the child is the only writer and the pipe really stalls.
        QVERIFY(bot.process.waitForStarted());
        ::close(writer);
        QTRY_COMPARE_WITH_TIMEOUT(m_server->channelOf(Account), Home, 30000);

        // Far more than the pipe and the bot's backlog hold.
        const QString text(200, u'x');
        // Events run at i = 0, 100, …, 8900 (90 times in one call), so the test's event loop is
        // not held off for the whole flood.
        const auto talk = [&](int lines) {
            for (int i = 0; i < lines; ++i) {
                QVERIFY(m_server->simulatedSay(QStringLiteral("Talker"), text));
                if (i % 100 == 0)
                    QCoreApplication::processEvents();
            }
        };
        talk(9000);
        const int talked = 9000;
        // This user arrives after the flood, so the ban shows the bot still acts while its output
        // is blocked.
        m_server->addSimulatedUser(QStringLiteral("PlugUser"), Home, 20, 16);
        QVERIFY2(m_server->waitForChatCommand(QStringLiteral("/ban PlugUser Plug Ban"), 60000),
                 qPrintable(bot.diagnostics()));

        // The reader comes back: whole lines, then the notice of what it missed.
        QByteArray out;
        static const QRegularExpression notice(
            QStringLiteral("(\\d+) lines were not shown here: standard output was not being read"));
        QRegularExpressionMatch match;
        // The comma expression appends whatever is readable, matches the notice against everything
        // read so far, and yields hasMatch; it is retried for up to 30 s.
        QTRY_VERIFY2_WITH_TIMEOUT((out += readAvailable(reader),
                                   match = notice.match(QString::fromUtf8(out)), match.hasMatch()),
                                  qPrintable(bot.diagnostics()), 30000);
        const qint64 dropped = match.captured(1).toLongLong();
        // Above zero means lines were really dropped; below the count sent means the bot did not
        // drop everything.
        QVERIFY(dropped > 0 && dropped < talked);
        qInfo("stalled reader: %lld of %d talk lines dropped", dropped, talked);
        // From then on, every line gets through again.
        QVERIFY(m_server->simulatedSay(QStringLiteral("Talker"), QStringLiteral("still here")));
        // The new bytes are added to the earlier ones, so the line is found whichever read brought
        // it.
        QTRY_VERIFY_WITH_TIMEOUT((out += readAvailable(reader)).contains("<Talker> still here"),
                                 30000);

        // Stalled again, a stop signal ends the run as quickly as with a reader.
        talk(9000);
        // The pause lets the second flood fill the pipe again before the signal is sent.
        QTest::qWait(2000);
        QElapsedTimer clock;
        clock.start();
        bot.signal(SIGTERM);
        QTRY_VERIFY2_WITH_TIMEOUT(bot.endedNormally(), qPrintable(bot.diagnostics()), 10000);
        // The time is only logged; the 10 s limit above is the only bound the test enforces.
        qInfo("stalled reader: SIGTERM ended the bot in %lld ms", clock.elapsed());
        QCOMPARE(bot.process.exitCode(), 0);
        QTRY_COMPARE(m_server->channelOf(Account), QString());
    }

    // The script has Boss say !quit, so the bot must end by itself, with status 0 and the command
    // shown on its console.
    void theMastersQuitEndsWithStatusZero()
    {
        QVERIFY(writeBotSettings(profile(), *m_server, Account, Home));
        QString error;
        const auto script = testserver::SimScript::parse(
            QStringLiteral("channel %1\nenter Boss ping=10\nsay Boss !quit\n").arg(Home), &error);
        QVERIFY2(script, qPrintable(error));
        m_server->loadScript(*script);
        BotProcess bot;
        bot.start(Program, {QStringLiteral("--headless"), QStringLiteral("--profile"), profile()});
        QTRY_VERIFY2_WITH_TIMEOUT(bot.endedNormally(), qPrintable(bot.diagnostics()), 30000);
        QCOMPARE(bot.process.exitCode(), 0);
        QVERIFY(bot.printed(QStringLiteral("<Boss> !quit")));
    }

    // A null array means no file is written at all. An empty Username= counts as missing, like an
    // absent key. The server address in the last row is never contacted.
    void unusableSettingsEndAtOnce_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QString>("missing");
        QTest::newRow("no file") << QByteArray() << "no [Main] Username and no [Main] Server";
        QTest::newRow("no server")
            << QByteArray("[Main]\nUsername=HeadBot\n") << "no [Main] Server.";
        QTest::newRow("no username")
            << QByteArray("[Main]\nServer=127.0.0.1:1\nUsername=\n") << "no [Main] Username.";
    }

    void unusableSettingsEndAtOnce()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QString, missing);
        const QString file = profile() + QStringLiteral("/settings.dll");
        // QByteArray() is null, unlike an empty array, which is how the "no file" row is told
        // apart.
        if (!settings.isNull()) {
            QDir().mkpath(profile());
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(settings);
        }
        BotProcess bot;
        bot.start(Program, {QStringLiteral("--headless"), QStringLiteral("--profile"), profile()});
        QVERIFY(bot.process.waitForFinished(30000));
        QCOMPARE(bot.process.exitStatus(), QProcess::NormalExit);
        // The bot ends with status 78, writes nothing on standard output, and writes one message
        // on standard error: a fixed prefix, the settings file's path, then " has ".
        QCOMPARE(bot.process.exitCode(), 78);
        QVERIFY(bot.out.isEmpty());
        const QString err = QString::fromUtf8(bot.err);
        QVERIFY2(err.startsWith(QStringLiteral("corvane: no usable settings: ") + file +
                                QStringLiteral(" has ")),
                 qPrintable(err));
        QVERIFY2(err.contains(missing), qPrintable(err));
        // With unusable settings, the bot makes no connection to the server.
        QVERIFY(m_server->connections().isEmpty());
    }

    void helpVersionAndErrorsNeedNoDisplay_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("output");
        QTest::newRow("--help") << QStringList{"--help"} << 0 << "--headless";
        QTest::newRow("--version") << QStringList{"--version"} << 0 << "Corvane 0.1";
        QTest::newRow("unknown option") << QStringList{"--bogus"} << 1 << "Unknown option 'bogus'";
        QTest::newRow("stray argument")
            << QStringList{"stray"} << 1 << "unexpected argument 'stray'";
        QTest::newRow("profile without a folder")
            << QStringList{"--headless", "--profile="} << 1 << "--profile needs a folder";
    }

    void helpVersionAndErrorsNeedNoDisplay()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, output);
        BotProcess bot;
        bot.start(Program, arguments);
        QVERIFY(bot.process.waitForFinished(30000));
        QCOMPARE(bot.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(bot.process.exitCode(), status);
        // Both streams are searched together, so each row holds whichever stream carries its text.
        const QString text = QString::fromUtf8(bot.out + bot.err);
        QVERIFY2(text.contains(output), qPrintable(text));
    }

    // A plain file where the profile folder should be, so no folder can be made there.
    void aProfileThatCannotBeMadeEndsAtOnce()
    {
        const QString blocker = m_dir->filePath(QStringLiteral("file"));
        QFile f(blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        BotProcess bot;
        bot.start(Program, {QStringLiteral("--headless"), QStringLiteral("--profile"), blocker});
        QVERIFY(bot.process.waitForFinished(30000));
        QCOMPARE(bot.process.exitCode(), 78);
        // The whole of standard error is compared, trailing newline included.
        QCOMPARE(QString::fromUtf8(bot.err),
                 QStringLiteral("corvane: no folder for the settings: %1 is not a folder\n")
                     .arg(blocker));
    }
};

// The test runner makes a QCoreApplication and needs no display.
QTEST_GUILESS_MAIN(TestHeadless)
#include "tst_headless.moc"
