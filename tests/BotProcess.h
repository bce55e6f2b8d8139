/*
 * Runs the bot program as a child process for tests. BotProcess appends standard output and error
 * to byte arrays as data arrives, so printed, lines and diagnostics see whatever has been read so
 * far, and its destructor kills a child still running. By default start strips the variables that
 * name a display or platform, so the child runs as on a machine with no screen. writeBotSettings
 * writes a settings.dll whose Server and BNLS entries point at a local test server's two ports.
 */
#pragma once

#include "TestServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <csignal>
#include <sys/types.h>

// The bot program run as its users run it: a child process with a command line and an
// environment of its own, its standard output and error collected as they come.
struct BotProcess
{
    QProcess process;
    QByteArray out, err;

    BotProcess()
    {
        // The process is the context object, so these lambdas are disconnected when it is
        // destroyed.
        QObject::connect(&process, &QProcess::readyReadStandardOutput, &process,
                         [this] { out += process.readAllStandardOutput(); });
        QObject::connect(&process, &QProcess::readyReadStandardError, &process,
                         [this] { err += process.readAllStandardError(); });
    }

    ~BotProcess()
    {
        // Kill and wait up to five seconds, so a test that fails early leaves no bot running
        // behind it.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    // The environment of a machine with no screen: nothing names a display or a platform.
    static QProcessEnvironment withoutDisplay()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // QT_QPA_PLATFORM is removed too, so an inherited platform choice cannot stand in for a
        // screen.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QLatin1String(name));
        return env;
    }

    void start(const QString& program, const QStringList& arguments,
               const QProcessEnvironment& env = withoutDisplay())
    {
        process.setProcessEnvironment(env);
        process.start(program, arguments);
    }

    // Sees only output already collected; a caller wanting more must first let the event loop run
    // or wait.
    QStringList lines() const { return QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts); }
    bool printed(const QString& text) const { return QString::fromUtf8(out).contains(text); }
    bool running() const { return process.state() == QProcess::Running; }
    // Sends the signal straight to the child's process id, for example SIGTERM to check a clean
    // stop.
    void signal(int number) const { ::kill(pid_t(process.processId()), number); }
    // True only once the child has exited by itself; a crash gives CrashExit.
    bool endedNormally() const
    {
        return process.state() == QProcess::NotRunning &&
               process.exitStatus() == QProcess::NormalExit;
    }
    // Both streams in one string, for a failure message.
    QString diagnostics() const
    {
        return QStringLiteral("\nstdout:\n%1\nstderr:\n%2")
            .arg(QString::fromUtf8(out), QString::fromUtf8(err));
    }
};

// A settings file for one bot on the local server.
inline bool writeBotSettings(const QString& directory, const testserver::TestServer& server,
                             const QString& account, const QString& home, const QString& extra = {})
{
    QDir().mkpath(directory);
    QFile file(QDir(directory).filePath(QStringLiteral("settings.dll")));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // %5 sits at the end of [Main], just before [Mod], so extra lines join that section and must
    // end with a newline.
    const QString text = QStringLiteral("[Main]\nUsername=%1\nPassword=pw\nServer=127.0.0.1:%2\n"
                                        "BNLS=127.0.0.1:%3\nClient=STAR\nCDKey=1234567890123\n"
                                        "Home=%4\nMaster=Boss\nTrigger=!\nPlug=1\n%5"
                                        "[Mod]\nBotBan=1\n[Form]\nCaption=Corvane\n"
                                        "[Properties]\nVersion=0.1\n")
                             .arg(account)
                             .arg(server.bncsPort())
                             .arg(server.bnlsPort())
                             .arg(home, extra);
    // Success means some bytes were written; the file closes when it goes out of scope.
    return file.write(text.toUtf8()) > 0;
}
