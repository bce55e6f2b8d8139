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

#include "TestServer.h"
#include "bnet/Packet.h"
#include "bnet/Protocol.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <unistd.h>

namespace {

constexpr int Joins = 2000;
constexpr int Leaves = 4000;
int NameBytes = 65400; // with the rest of the event, a frame of at most 64 KB
constexpr int AnswerTimeoutMs = 300000;

long statusKb(qint64 pid, const char* field)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpression re(QStringLiteral("^%1:\\s+(\\d+) kB$").arg(QLatin1String(field)),
                                QRegularExpression::MultilineOption);
    const auto m = re.match(QString::fromLatin1(f.readAll()));
    return m.hasMatch() ? m.captured(1).toLong() : -1;
}

// User and system CPU time of the process, in seconds.
double cpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    // The fields after the command name, which is in parentheses and may hold blanks.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QByteArray chatEvent(quint32 eid, const QByteArray& user, const QByteArray& text)
{
    return bnet::PacketWriter()
        .u32(eid)
        .u32(0)
        .u32(20)
        .u32(0)
        .u32(0)
        .u32(0)
        .bytes(user)
        .u8(0)
        .bytes(text)
        .u8(0)
        .bncsFrame(bnet::sid::ChatEvent);
}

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
    QFile settings(profile.filePath(QStringLiteral("settings.dll")));
    if (!settings.open(QIODevice::WriteOnly))
        return false;
    settings.write(QStringLiteral("[Main]\nUsername=%1\nPassword=pw\nServer=127.0.0.1:%2\n"
                                  "BNLS=127.0.0.1:%3\nClient=STAR\nCDKey=1234567890123\n"
                                  "Home=Long\nMaster=Boss\nTrigger=!\nPlug=1\n")
                       .arg(account)
                       .arg(server.bncsPort())
                       .arg(server.bnlsPort())
                       .toUtf8());
    settings.close();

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
        return chatEvent(bnet::eid::Join, QByteArray::number(i) + QByteArray(NameBytes, 'J'),
                         "RATS 0 0 0");
    });
    settle(500);
    const long afterJoins = statusKb(pid, "VmRSS");
    const double cpuJoins = cpuSeconds(pid);
    const double leaveWait = burst(Leaves, [](int i) {
        return chatEvent(bnet::eid::Leave, QByteArray::number(i) + QByteArray(NameBytes, 'L'), {});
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
