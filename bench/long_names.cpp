// What names of absurd length cost the bot, run as its users run it: resident memory and
// CPU seconds of the corvane process for 2,000 joins of distinct 64 KB names, then 4,000
// leaves of 64 KB names it never saw, from the local server; without a window (--headless)
// and with one (offscreen). After each burst a "?trigger" from a channel user must be
// answered, which shows every event before it was handled; the wait for that answer is
// printed too.
//
//   long_names [path/to/corvane [name bytes]]   (default: the corvane of this build, 65400)
//
// A short name length gives the same run with ordinary names, for comparison.

#include "BotProcess.h"
#include "ProcessFigures.h"
#include "TestServer.h"
#include "bnet/Protocol.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

using namespace processfigures;

constexpr int Joins = 2000;
constexpr int Leaves = 4000;
int NameBytes = 65400; // with the rest of the event, a frame of at most 64 KB
constexpr int AnswerTimeoutMs = 300000;
constexpr quint32 Ping = 20; // of every user the events name

bool run(const QString& program, bool window)
{
    testserver::TestServer server;
    if (!server.start()) {
        std::fprintf(stderr, "server: %s\n", qPrintable(server.errorString()));
        return false;
    }
    const QString account = QStringLiteral("Longbot");
    server.addAccount(account, QStringLiteral("pw"));
    QTemporaryDir profile;
    if (!writeBotSettings(profile.path(), server, account, QStringLiteral("Long")))
        return false;

    QProcess bot;
    bot.setStandardOutputFile(QProcess::nullDevice());
    bot.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (window)
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    bot.setProcessEnvironment(env);
    bot.start(program, {window ? QStringLiteral("--connect") : QStringLiteral("--headless"),
                        QStringLiteral("--profile"), profile.path()});
    if (!waitUntil([&] { return server.channelOf(account) == QLatin1String("Long"); }, 60000)) {
        std::fprintf(stderr, "the bot did not log on\n");
        return false;
    }
    server.addSimulatedUser(QStringLiteral("Speaker"), QStringLiteral("Long"), 40);
    settle(2000);
    const qint64 pid = bot.processId();
    const int connection = server.connectionOf(account);
    const QString answer = QStringLiteral("My trigger is [!]");

    // Sends the events in bursts, then asks; the wait for the answer is kept, or -1 when
    // none came within AnswerTimeoutMs (the figures are taken all the same).
    int asked = 0;
    auto burst = [&](int count, const std::function<QByteArray(int)>& event) {
        for (int i = 0; i < count;) {
            QByteArray bytes;
            for (int n = 0; n < 50 && i < count; ++n, ++i)
                bytes += event(i);
            server.sendRaw(connection, bytes);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        QElapsedTimer clock;
        clock.start();
        server.simulatedSay(QStringLiteral("Speaker"), QStringLiteral("?trigger"));
        ++asked;
        const bool ok = waitUntil([&] { return server.chatCommands().count(answer) >= asked; },
                                  AnswerTimeoutMs);
        return ok ? clock.nsecsElapsed() / 1e9 : -1.0;
    };

    const long idle = statusKb(pid, "VmRSS");
    const double cpuIdle = cpuSeconds(pid);
    const double joinWait = burst(Joins, [](int i) {
        return testserver::TestServer::chatEventFrame(
            bnet::eid::Join, QByteArray::number(i) + QByteArray(NameBytes, 'J'), "RATS 0 0 0", 0,
            Ping);
    });
    settle(500);
    const long afterJoins = statusKb(pid, "VmRSS");
    const double cpuJoins = cpuSeconds(pid);
    const double leaveWait = burst(Leaves, [](int i) {
        return testserver::TestServer::chatEventFrame(
            bnet::eid::Leave, QByteArray::number(i) + QByteArray(NameBytes, 'L'), {}, 0, Ping);
    });
    settle(500);
    const long afterLeaves = statusKb(pid, "VmRSS");
    const double cpuLeaves = cpuSeconds(pid);
    const long peak = statusKb(pid, "VmHWM");
    bot.terminate();
    bot.waitForFinished(10000);
    std::printf("%-8s idle %6.1f MiB | %d joins %+7.1f MiB %6.2f CPU-s (answer %.2f s) | "
                "%d leaves %+7.1f MiB %6.2f CPU-s (answer %.2f s) | peak %6.1f MiB"
                "  (answer -1: none within %d s)\n",
                window ? "window" : "headless", idle / 1024.0, Joins, (afterJoins - idle) / 1024.0,
                cpuJoins - cpuIdle, joinWait, Leaves, (afterLeaves - afterJoins) / 1024.0,
                cpuLeaves - cpuJoins, leaveWait, peak / 1024.0, AnswerTimeoutMs / 1000);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const QString program =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(CORVANE_PROGRAM);
    if (argc > 2)
        NameBytes = std::clamp(atoi(argv[2]), 1, 65400);
    std::printf("names of %d bytes\n", NameBytes);
    const bool ok = run(program, false) && run(program, true);
    return ok ? 0 : 1;
}
