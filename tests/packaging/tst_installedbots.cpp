// The installed program as its users run it: several bots from one install, each with a
// profile of its own, and an install whose program folder cannot be written.

#include "BotProcess.h"
#include "Install.h"
#include "TestServer.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <QTest>

#include <grp.h>
#include <unistd.h>

using testserver::TestServer;

namespace {

// Returns the whole file, or an empty array when it cannot be opened, so a file that is missing or
// not yet written compares as empty instead of stopping the test.
QByteArray read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every log file of a profile, in order of their names (days).
QString logsOf(const QString& profile)
{
    QString all;
    // Without a logs folder the list is empty and the result is an empty string, so the QTRY loops
    // below can poll before the bot has written anything.
    QDir logs(profile + QStringLiteral("/logs"));
    for (const QString& name : logs.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name))
        all += QString::fromUtf8(read(logs.filePath(name)));
    return all;
}

// Lists every file below the directory, hidden ones included, as paths relative to it and sorted.
// Two listings taken before and after a run are therefore equal exactly when no file was added,
// removed or renamed. Changed contents are not seen.
QStringList filesUnder(const QString& directory)
{
    QStringList files;
    QDirIterator it(directory, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(directory).relativeFilePath(it.next());
    files.sort();
    return files;
}

// User and group id the bot is switched to when the test itself runs as root; see the child
// process modifier in settingsFallBackToTheUserConfiguration.
constexpr uid_t Nobody = 65534;

} // namespace

class TestInstalledBots : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Made once in initTestCase and shared by every test, so tests must leave the install as they
    // found it.
    std::unique_ptr<Install> m_install;
    // Made afresh in init and dropped in cleanup, so each test starts with no accounts, users or
    // channels from an earlier one.
    std::unique_ptr<TestServer> m_server;

    // Valid only after initTestCase has built m_install.
    QString program() const { return m_install->path(QStringLiteral("bin/corvane")); }

private Q_SLOTS:
    void initTestCase()
    {
        // Installs under m_dir's "dest" folder with prefix /usr; on failure the install's output
        // is shown.
        m_install = std::make_unique<Install>(m_dir.filePath(QStringLiteral("dest")),
                                              QStringLiteral("/usr"));
        QVERIFY2(m_install->ok, qPrintable(m_install->output));
    }

    void init()
    {
        m_server = std::make_unique<TestServer>();
        QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
    }

    void cleanup() { m_server.reset(); }

    // One bot without a window, one with a window on --connect: both at once, each in its
    // own channel, each writing only in its own profile.
    void twoBotsFromOneInstall()
    {
        const QString profileA = m_dir.filePath(QStringLiteral("profiles/a"));
        const QString profileB = m_dir.filePath(QStringLiteral("profiles/b"));
        m_server->addAccount(QStringLiteral("BotA"), QStringLiteral("pw"));
        m_server->addAccount(QStringLiteral("BotB"), QStringLiteral("pw"));
        QVERIFY(writeBotSettings(profileA, *m_server, QStringLiteral("BotA"),
                                 QStringLiteral("Room A"), QStringLiteral("Log=1\n")));
        QVERIFY(writeBotSettings(profileB, *m_server, QStringLiteral("BotB"),
                                 QStringLiteral("Room B"), QStringLiteral("Log=1\n")));
        // Snapshots taken before any bot runs, compared with what is found after both have ended.
        const QByteArray settingsA = read(profileA + QStringLiteral("/settings.dll"));
        const QByteArray settingsB = read(profileB + QStringLiteral("/settings.dll"));
        const QStringList installed = filesUnder(m_install->root);

        BotProcess a, b;
        a.start(program(), {QStringLiteral("--headless"), QStringLiteral("--profile"), profileA});
        // Bot B gets a window, so it needs a platform; "offscreen" gives one without a display.
        QProcessEnvironment windowed = BotProcess::withoutDisplay();
        windowed.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        b.start(program(), {QStringLiteral("--connect"), QStringLiteral("--profile"), profileB},
                windowed);

        // Waits until the server sees each bot in its room, otherwise the simulated lines below
        // could be said before the bot is there to log them.
        QTRY_VERIFY2_WITH_TIMEOUT(m_server->channelOf(QStringLiteral("BotA")) ==
                                      QStringLiteral("Room A"),
                                  qPrintable(a.diagnostics()), 30000);
        QTRY_VERIFY2_WITH_TIMEOUT(m_server->channelOf(QStringLiteral("BotB")) ==
                                      QStringLiteral("Room B"),
                                  qPrintable(b.diagnostics()), 30000);
        // An empty result from addSimulatedUser is taken as failure.
        QVERIFY(!m_server->addSimulatedUser(QStringLiteral("Alice"), QStringLiteral("Room A"))
                     .isEmpty());
        QVERIFY(
            !m_server->addSimulatedUser(QStringLiteral("Bob"), QStringLiteral("Room B")).isEmpty());
        QVERIFY(m_server->simulatedSay(QStringLiteral("Alice"), QStringLiteral("hello from A")));
        QVERIFY(m_server->simulatedSay(QStringLiteral("Bob"), QStringLiteral("hello from B")));
        QTRY_VERIFY_WITH_TIMEOUT(logsOf(profileA).contains(QStringLiteral("<Alice> hello from A")),
                                 15000);
        QTRY_VERIFY_WITH_TIMEOUT(logsOf(profileB).contains(QStringLiteral("<Bob> hello from B")),
                                 15000);

        // Both bots are signalled first and waited for afterwards, so their shutdowns overlap
        // instead of adding up.
        for (BotProcess* bot : {&a, &b})
            bot->signal(SIGTERM);
        for (BotProcess* bot : {&a, &b}) {
            // Each bot must end normally and with exit code 0 after SIGTERM.
            QTRY_VERIFY2_WITH_TIMEOUT(bot->endedNormally(), qPrintable(bot->diagnostics()), 15000);
            QCOMPARE(bot->process.exitCode(), 0);
        }

        const QString logA = logsOf(profileA);
        const QString logB = logsOf(profileB);
        QVERIFY2(logA.contains(QStringLiteral("Joinned: Room A")), qPrintable(logA));
        QVERIFY2(logB.contains(QStringLiteral("Joinned: Room B")), qPrintable(logB));
        // Neither profile's log may hold the other bot's room or user.
        QVERIFY(!logA.contains(QStringLiteral("Room B")) && !logA.contains(QStringLiteral("Bob")));
        QVERIFY(!logB.contains(QStringLiteral("Room A")) &&
                !logB.contains(QStringLiteral("Alice")));
        // The log is what standard output showed.
        QCOMPARE(logA, QString::fromUtf8(a.out));

        // Settings: the bot without a window wrote none, the window stored its sizes in its
        // own file, and nothing was written beside the installed program.
        QCOMPARE(read(profileA + QStringLiteral("/settings.dll")), settingsA);
        // Bot B may only add to its settings: the old contents must stay as a prefix, followed by
        // the window height it stored.
        const QByteArray afterB = read(profileB + QStringLiteral("/settings.dll"));
        QVERIFY(afterB.startsWith(settingsB));
        QVERIFY2(afterB.contains("[Height]\nForm=6120\n"), afterB.constData());
        // The profile also holds the lists' database.
        const QStringList filesA = filesUnder(profileA);
        // Sorted, the three files are the database, one dated log and the settings file, e.g.
        // "corvane.db", "logs/<yyyy-mm-dd>.txt", "settings.dll".
        QCOMPARE(filesA.size(), 3);
        QCOMPARE(filesA[0], QStringLiteral("corvane.db"));
        QVERIFY2(QRegularExpression(QStringLiteral("^logs/\\d{4}-\\d\\d-\\d\\d\\.txt$"))
                     .match(filesA[1])
                     .hasMatch(),
                 qPrintable(filesA.join(u' ')));
        QCOMPARE(filesA[2], QStringLiteral("settings.dll"));
        QCOMPARE(filesUnder(m_install->root), installed);
    }

    // The program's folder cannot be written (an installed program run by its user): the
    // settings live in the user's configuration folder, and the console says so once.
    void settingsFallBackToTheUserConfiguration_data()
    {
        // Row "XDG_CONFIG_HOME" sets that variable; row "~/.config" removes it, so the bot must
        // fall back to HOME.
        QTest::addColumn<bool>("xdgSet");
        QTest::newRow("XDG_CONFIG_HOME") << true;
        QTest::newRow("~/.config") << false;
    }

    void settingsFallBackToTheUserConfiguration()
    {
        QFETCH(bool, xdgSet);
        const bool root = ::geteuid() == 0;
        QTemporaryDir sandbox;
        // The user's folders; as root the bot runs as nobody, for whom the program's
        // folder is really read-only (root could write it whatever its mode).
        const QString home = sandbox.filePath(QStringLiteral("home"));
        const QString xdg = sandbox.filePath(QStringLiteral("xdg"));
        QVERIFY(QDir().mkpath(home) && QDir().mkpath(xdg));
        // Folder the bot is expected to choose: the XDG folder or HOME plus "/.config", then
        // "/corvane".
        const QString config =
            (xdgSet ? xdg : home + QStringLiteral("/.config")) + QStringLiteral("/corvane");
        m_server->addAccount(QStringLiteral("Installed"), QStringLiteral("pw"));
        QVERIFY(writeBotSettings(config, *m_server, QStringLiteral("Installed"),
                                 QStringLiteral("Home Room")));
        if (root) {
            // As root, m_dir and the sandbox get mode rwx for owner, r-x for group and others, so
            // nobody can reach the program and the sandbox. The sandbox tree is then given to
            // nobody so the bot can write its settings there.
            for (const QString& path : {sandbox.path(), m_dir.path()})
                QVERIFY(QFile::setPermissions(path, QFile::Permissions(0x7755)));
            QDirIterator it(sandbox.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                            QDirIterator::Subdirectories);
            QVERIFY(::chown(qPrintable(sandbox.path()), Nobody, Nobody) == 0);
            while (it.hasNext())
                QVERIFY(::chown(qPrintable(it.next()), Nobody, Nobody) == 0);
        }
        const QString bin = QFileInfo(program()).absolutePath();
        // Read and execute only for everyone: the program's folder cannot be written by the bot.
        QVERIFY(QFile::setPermissions(bin, QFile::Permissions(0x5555)));
        const QStringList installed = filesUnder(m_install->root);

        BotProcess bot;
        if (root)
            bot.process.setChildProcessModifier([] {
                if (::setgroups(0, nullptr) != 0 || ::setgid(Nobody) != 0 || ::setuid(Nobody) != 0)
                    ::_exit(126);
            });
        QProcessEnvironment env = BotProcess::withoutDisplay();
        env.insert(QStringLiteral("HOME"), home);
        if (xdgSet)
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), xdg);
        else
            env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        bot.start(program(), {QStringLiteral("--headless")}, env);
        // Lets the wait below stop as soon as the bot exits, instead of waiting the full 30
        // seconds for a join that will not come.
        const auto ended = [&] { return bot.process.state() == QProcess::NotRunning; };
        QTRY_VERIFY_WITH_TIMEOUT(ended() || m_server->channelOf(QStringLiteral("Installed")) ==
                                                QStringLiteral("Home Room"),
                                 30000);
        // Write permission is given back before QSKIP, which leaves the function at once.
        if (root && ended() && bot.process.exitCode() == 126) {
            QFile::setPermissions(bin, QFile::Permissions(0x7755));
            QSKIP("this machine does not let root run a program as nobody");
        }
        // A bot still running here has joined "Home Room"; if it ended, its output explains why.
        QVERIFY2(bot.running(), qPrintable(bot.diagnostics()));
        bot.signal(SIGTERM);
        QTRY_VERIFY2_WITH_TIMEOUT(bot.endedNormally(), qPrintable(bot.diagnostics()), 15000);
        // Given back before the exit-code comparison, so a failure there still leaves the shared
        // install writable for later tests.
        QFile::setPermissions(bin, QFile::Permissions(0x7755));
        QCOMPARE(bot.process.exitCode(), 0);

        const QString notice = QStringLiteral("Settings are kept in ") + config +
                               QStringLiteral("/settings.dll (the program's folder cannot be "
                                              "written)");
        // The notice must appear exactly once in standard output, not once per settings read or
        // write.
        QCOMPARE(QString::fromUtf8(bot.out).count(notice), 1);
        // value(1) is empty when there are fewer than two lines, so a missing second line fails
        // this check.
        QVERIFY2(bot.lines().value(1).endsWith(notice), qPrintable(bot.diagnostics()));
        // Nothing may have been written beside the installed program, although its folder was
        // writable again before this line.
        QCOMPARE(filesUnder(m_install->root), installed);
    }
};

QTEST_GUILESS_MAIN(TestInstalledBots)
#include "tst_installedbots.moc"
