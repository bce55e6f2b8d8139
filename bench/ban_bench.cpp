// How fast the bot bans.
//
//   join-to-ban  A user with the plug flag joins; the time from the bot's socket becoming
//                readable with the join event to the ban frame leaving through the socket,
//                through the real client component and the bot, against the local server
//                over loopback (on a thread of its own). The gates are open for every
//                sample: the bot's clock jumps 100 s ahead between samples.
//   ban wave     50 users with the plug flag join in one burst. The time until the last ban
//                line goes to the client, through the real bot on a hand-driven clock (the
//                pace is the outgoing path's alone), at the design's pace and at the pace of
//                PvPGN's shipped quota learnt through /quota, beside the fastest schedule a
//                PvPGN server with that quota accepts for the same lines. Then the learnt
//                pace in real time through the real component and the local server, which
//                enforces that quota (about a minute); with --design-on-loopback also the
//                design's pace there (over three minutes).
#include "LocalServerBot.h"
#include "RecordingClient.h"
#include "TestServer.h"
#include "bnet/ChatClient.h"
#include "console/PvpgnQuota.h"
#include "session/Bot.h"
#include "session/NetworkClient.h"
#include "settings/IniStore.h"
#include "support/RecordingClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// The moment the bot's thread is told a socket has data, before any handler reads it.
class ReadStamp : public QObject
{
public:
    explicit ReadStamp(QElapsedTimer& clock) : m_clock(clock) {}
    qint64 last = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::SockAct) {
            auto* notifier = qobject_cast<QSocketNotifier*>(watched);
            if (notifier && notifier->type() == QSocketNotifier::Read)
                last = m_clock.nsecsElapsed();
        }
        return false;
    }

private:
    QElapsedTimer& m_clock;
};

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[at];
}

// The local server on a thread of its own, so its work does not count as the bot's, and a
// bot with the real client component in its channel. The bot's clock can be moved ahead.
struct Loopback
{
    QThread serverThread;
    testserver::TestServer* server = new testserver::TestServer;
    QTemporaryDir dir;
    IniStore store{dir.filePath(QStringLiteral("settings.dll"))};
    QElapsedTimer clock;
    qint32 skip = 0; // the bot's clock runs ahead by this much
    NetworkClient client;
    std::unique_ptr<Bot> bot;
    QTcpSocket* socket = nullptr; // the bot's Battle.net connection

    // serverQuota off: the local server enforces no chat quota, for samples taken on a
    // clock of the bot's that jumps ahead of the server's.
    explicit Loopback(bool designPace = false, bool serverQuota = true)
    {
        server->moveToThread(&serverThread);
        serverThread.start();
        const localserver::Ports ports =
            localserver::startOnItsThread(server, [&](testserver::TestServer& started) {
                if (!serverQuota) {
                    testserver::TestServer::ChatQuota off;
                    off.enabled = false;
                    started.setChatQuota(off);
                }
            });
        localserver::pointAt(store, ports.bncs, ports.bnls, QStringLiteral("Gate"));
        store.writeIni(QStringLiteral("Mod"), QStringLiteral("BotBan"), QStringLiteral("1"));
        if (designPace)
            store.writeIni(QStringLiteral("Main"), QStringLiteral("Pace"),
                           QStringLiteral("Design"));

        clock.start();
        bot = std::make_unique<Bot>(
            store, &client, [this] { return qint32(quint32(clock.elapsed()) + quint32(skip)); });
        bot->start(Layout{});
        QEventLoop logon;
        QObject::connect(&client, &BnetClient::OnChannelJoined, &logon, [&] { logon.quit(); });
        bot->connectToServer();
        QTimer::singleShot(15000, &logon, &QEventLoop::quit);
        logon.exec();
        // The answer to /quota comes right after the channel.
        QEventLoop learn;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &learn, [&] {
            if (bot->queue().pacedByQuota())
                learn.quit();
        });
        poll.start(10);
        QTimer::singleShot(6000, &learn, &QEventLoop::quit);
        learn.exec();
        for (QTcpSocket* s : client.chatClient()->findChildren<QTcpSocket*>())
            if (s->state() == QAbstractSocket::ConnectedState)
                socket = s;
        if (!socket)
            std::fprintf(stderr, "the bot did not enter the channel\n");
    }

    ~Loopback()
    {
        bot.reset();
        QMetaObject::invokeMethod(
            server, [this] { delete server; }, Qt::BlockingQueuedConnection);
        serverThread.quit();
        serverThread.wait();
    }

    void join(const QString& name)
    {
        QMetaObject::invokeMethod(server, [s = server, name] {
            s->addSimulatedUser(name, QStringLiteral("Gate"), 40, 0x10);
        });
    }
};

void joinToBan(int samples)
{
    Loopback net(false, false);
    if (!net.socket)
        return;
    QEventLoop loop;
    ReadStamp stamp(net.clock);
    QCoreApplication::instance()->installEventFilter(&stamp);
    std::vector<double> micros;
    qint64 joinRead = -1;
    int next = 0;
    auto join = [&] {
        net.skip += 100000; // the flood gate is open again
        net.join(QStringLiteral("Plug%1").arg(next++));
    };
    QObject::connect(&net.client, &BnetClient::OnUserJoined, &loop, [&] { joinRead = stamp.last; });
    QObject::connect(net.socket, &QTcpSocket::bytesWritten, &loop, [&] {
        if (joinRead < 0)
            return;
        micros.push_back(double(net.clock.nsecsElapsed() - joinRead) / 1000.0);
        joinRead = -1;
        if (int(micros.size()) == samples)
            loop.quit();
        else
            join();
    });
    join();
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    loop.exec();
    QCoreApplication::instance()->removeEventFilter(&stamp);

    if (micros.empty()) {
        std::fprintf(stderr, "join-to-ban: no ban was written\n");
        return;
    }
    std::printf("join-to-ban, gate open (%zu samples): median %.0f us, p99 %.0f us, max %.0f "
                "us\n",
                micros.size(), percentile(micros, 0.5), percentile(micros, 0.99),
                percentile(micros, 1.0));
}

// The earliest times a PvPGN server with its default quota accepts the lines, one after
// another, with its seconds beginning wherever suits the lines best.
qint64 fastestAccepted(const QStringList& lines)
{
    qint64 best = -1;
    for (qint64 phase = 0; phase < 1000; phase += 10) {
        PvpgnQuota server(phase);
        qint64 t = 0;
        for (const QString& line : lines) {
            // The verdict changes only where a second begins; try now, then each boundary.
            for (;;) {
                PvpgnQuota trial = server;
                if (trial.receive(line.toUtf8(), t) == PvpgnQuota::Verdict::Accepted) {
                    server = trial;
                    break;
                }
                t = ((t + phase) / 1000 + 1) * 1000 - phase;
            }
        }
        if (best < 0 || t < best)
            best = t;
    }
    return best;
}

void banWave(int users, bool learnQuota)
{
    QTemporaryDir dir;
    IniStore store(dir.filePath(QStringLiteral("settings.dll")));
    store.writeIni(QStringLiteral("Mod"), QStringLiteral("BotBan"), QStringLiteral("1"));
    RecordingClient client;
    qint32 now = 1000000;
    Bot bot(store, &client, [&] { return now; });
    bot.start(Layout{});
    if (learnQuota) {
        Q_EMIT client.OnChannelJoined(QStringLiteral("Gate"), 0, QString());
        for (const char* line :
             {"Your quota allows you to write 5 line(s) per 5 second(s).",
              "Long lines will be wrapped every 40 characters.",
              "You are not allowed to send lines with more than 200 characters."})
            Q_EMIT client.OnServerInfo(QLatin1String(line), 18);
        now += 10000; // the question has left the window
    }
    const qsizetype before = client.sent().size();
    const qint32 start = now;
    for (int i = 0; i < users; ++i)
        Q_EMIT client.OnUserJoined(
            ChatUser{.name = QStringLiteral("Plug%1").arg(i), .flags = 0x10, .ping = 40});
    while (bot.queue().headDueIn() >= 0) {
        now += bot.queue().headDueIn();
        bot.queue().sendDue();
    }
    const QStringList sent = client.sent().mid(before);
    const double ours = (now - start) / 1000.0;
    const double limit = fastestAccepted(sent) / 1000.0;
    std::printf("ban wave of %d at %s (%lld lines on the wire): last ban after %.1f s; PvPGN's "
                "shipped quota accepts them in %.1f s at the fastest; ratio %.2f\n",
                users, learnQuota ? "the learnt quota's pace" : "the design's pace",
                static_cast<long long>(sent.size()), ours, limit, limit > 0 ? ours / limit : 0.0);
}

// The same wave in real time through the real component and the local server: from the
// server's burst of joins to the last ban it receives.
void banWaveOnLoopback(int users, bool designPace)
{
    Loopback net(designPace);
    if (!net.socket)
        return;
    // The flood rule's load starts empty; the quota's window holds the question for the
    // quota on both sides, so that clock is left alone.
    if (designPace)
        net.skip += 100000;
    QEventLoop loop;
    std::mutex lock;
    int serverRefused = 0;
    QObject::connect(
        net.server, &testserver::TestServer::chatLineRefused, net.server,
        [&](int, const QString&, const QString&) {
            std::lock_guard<std::mutex> guard(lock);
            ++serverRefused;
        },
        Qt::DirectConnection);
    QStringList lines;
    QList<qint64> arrivals;
    qint64 start = 0;
    QObject::connect(
        net.server, &testserver::TestServer::chatCommandReceived, net.server,
        [&](int, const QString&, const QString& text) {
            std::lock_guard<std::mutex> guard(lock);
            lines << text;
            arrivals << net.clock.elapsed();
            if (lines.size() == users)
                QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    QMetaObject::invokeMethod(net.server, [&] {
        start = net.clock.elapsed();
        for (int i = 0; i < users; ++i)
            net.server->addSimulatedUser(QStringLiteral("Wave%1").arg(i), QStringLiteral("Gate"),
                                         40, 0x10);
    });
    QTimer::singleShot(users * 6000 + 10000, &loop, &QEventLoop::quit);
    loop.exec();
    std::lock_guard<std::mutex> guard(lock);
    PvpgnQuota quota;
    int refused = 0;
    for (qsizetype i = 0; i < lines.size(); ++i)
        refused += quota.receive(lines[i].toUtf8(), arrivals[i]) != PvpgnQuota::Verdict::Accepted;
    const double ours = lines.isEmpty() ? 0 : (arrivals.last() - start) / 1000.0;
    const double limit = fastestAccepted(lines) / 1000.0;
    std::printf("ban wave of %d on loopback at %s: %lld bans received, the last after %.1f s; "
                "PvPGN's shipped quota accepts them in %.1f s at the fastest; ratio %.2f; %d "
                "refused by the quota model, %d by the local server\n",
                users, designPace ? "the design's pace" : "the learnt quota's pace",
                static_cast<long long>(lines.size()), ours, limit, limit > 0 ? ours / limit : 0.0,
                refused, serverRefused);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    joinToBan(2000);
    banWave(50, false);
    banWave(50, true);
    banWaveOnLoopback(50, false); // about a minute
    if (argc > 1 && std::strcmp(argv[1], "--design-on-loopback") == 0)
        banWaveOnLoopback(50, true); // over three minutes
    return 0;
}
