// Resident memory of the bot without a window, run as its users run it (corvane --headless
// with a profile, standard output to /dev/null): once logged on and idle, and after 100,000
// chat events from the local server (talk from 200 users in turn, with a user entering and
// leaving every 100 events). Also the peak (VmHWM) and the events per second.
//
//   headless_memory [path/to/corvane]   (default: the corvane of this build)

#include "BotProcess.h"
#include "ProcessFigures.h"
#include "TestServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

using namespace processfigures;

constexpr int Events = 100000;
constexpr int Speakers = 200;

bool run(const QString& program, bool log)
{
    testserver::TestServer server;
    if (!server.start()) {
        std::fprintf(stderr, "server: %s\n", qPrintable(server.errorString()));
        return false;
    }
    server.addAccount(QStringLiteral("Membot"), QStringLiteral("pw"));
    QTemporaryDir profile;
    if (!writeBotSettings(profile.path(), server, QStringLiteral("Membot"),
                          QStringLiteral("Memory"), QStringLiteral("Log=%1\n").arg(log ? 1 : 0)))
        return false;

    QProcess bot;
    bot.setStandardOutputFile(QProcess::nullDevice());
    bot.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    bot.start(program, {QStringLiteral("--headless"), QStringLiteral("--profile"), profile.path()});
    if (!waitUntil([&] { return server.channelOf(QStringLiteral("Membot")) == "Memory"; }, 30000)) {
        std::fprintf(stderr, "the bot did not log on\n");
        return false;
    }
    for (int i = 0; i < Speakers; ++i)
        server.addSimulatedUser(QStringLiteral("Speaker%1").arg(i), QStringLiteral("Memory"), 40);
    settle(2000);
    const qint64 pid = bot.processId();
    const long idle = statusKb(pid, "VmRSS");

    QElapsedTimer clock;
    clock.start();
    int sent = 0;
    while (sent < Events) {
        for (int i = 0; i < 2000 && sent < Events; ++i, ++sent) {
            if (sent % 100 == 99) {
                // A user comes and goes: two events.
                server.addSimulatedUser(QStringLiteral("Visitor"), QStringLiteral("Memory"), 90);
                server.removeSimulatedUser(QStringLiteral("Visitor"));
                ++sent;
                continue;
            }
            server.simulatedSay(
                QStringLiteral("Speaker%1").arg(sent % Speakers),
                QStringLiteral("chat line number %1 with some ordinary text").arg(sent));
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // Events are handled in order: the answer to this one means all before it were handled.
    server.simulatedSay(QStringLiteral("Speaker0"), QStringLiteral("?trigger"));
    if (!waitUntil(
            [&] { return server.chatCommands().contains(QStringLiteral("My trigger is [!]")); },
            300000)) {
        std::fprintf(stderr, "the bot did not answer after the events\n");
        return false;
    }
    const double seconds = clock.nsecsElapsed() / 1e9;
    settle(1000);
    const long after = statusKb(pid, "VmRSS");
    const long peak = statusKb(pid, "VmHWM");
    bot.terminate();
    bot.waitForFinished(10000);
    std::printf("headless, log %-3s  idle %6.1f MiB  after %d events %6.1f MiB  peak %6.1f MiB"
                "  (%.0f events/s)\n",
                log ? "on" : "off", idle / 1024.0, Events, after / 1024.0, peak / 1024.0,
                Events / seconds);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString program =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(CORVANE_PROGRAM);
    const bool ok = run(program, false) && run(program, true);
    return ok ? 0 : 1;
}
