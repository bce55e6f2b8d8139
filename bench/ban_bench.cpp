// How fast the bot bans.
//
//   join-to-ban  A user with the plug flag joins; the time from the bot's socket becoming
//                readable with the join event to the ban frame leaving through the socket,
//                through the real client component and the bot, against the local server
//                over loopback (on a thread of its own). The flood gate is open for every
//                sample: the bot's clock jumps 100 s ahead between samples.
//   ban wave     50 users with the plug flag join in one burst. The time until the last ban
//                line goes to the client, through the real bot on a hand-driven clock (the
//                pace is the outgoing path's alone), beside the fastest schedule a PvPGN
//                server with its default quota accepts for the same lines.
#include "TestServer.h"
#include "bnet/ChatClient.h"
#include "console/PvpgnQuota.h"
#include "session/Bot.h"
#include "session/NetworkClient.h"
#include "session/RecordingClient.h"
#include "settings/IniStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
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

void joinToBan(int samples)
{
    QThread serverThread;
    auto* server = new testserver::TestServer;
    server->moveToThread(&serverThread);
    serverThread.start();
    quint16 bncs = 0, bnls = 0;
    QMetaObject::invokeMethod(
        server,
        [&] {
            server->start();
            server->addAccount(QStringLiteral("Corvane"), QStringLiteral("pw"));
            bncs = server->bncsPort();
            bnls = server->bnlsPort();
        },
        Qt::BlockingQueuedConnection);

    QTemporaryDir dir;
    IniStore store(dir.filePath(QStringLiteral("settings.dll")));
    auto set = [&](const char* section, const char* key, const QString& value) {
        store.WriteIni(QLatin1String(section), QLatin1String(key), value);
    };
    set("Main", "Username", QStringLiteral("Corvane"));
    set("Main", "Password", QStringLiteral("pw"));
    set("Main", "Server", QStringLiteral("127.0.0.1:%1").arg(bncs));
    set("Main", "BNLS", QStringLiteral("127.0.0.1:%1").arg(bnls));
    set("Main", "Client", QStringLiteral("STAR"));
    set("Main", "CDKey", QStringLiteral("1234567890123"));
    set("Main", "Home", QStringLiteral("Gate"));
    set("Mod", "BotBan", QStringLiteral("1"));

    QElapsedTimer clock;
    clock.start();
    qint32 skip = 0; // the bot's clock runs ahead by this much
    NetworkClient client;
    Bot bot(store, &client, [&] { return qint32(quint32(clock.elapsed()) + quint32(skip)); });
    bot.start(Layout{});

    {
        QEventLoop logon;
        QObject::connect(&client, &BnetClient::OnChannelJoined, &logon, [&] { logon.quit(); });
        bot.Connect();
        QTimer::singleShot(15000, &logon, &QEventLoop::quit);
        logon.exec();
    }
    QTcpSocket* socket = nullptr;
    for (QTcpSocket* s : client.chatClient()->findChildren<QTcpSocket*>())
        if (s->state() == QAbstractSocket::ConnectedState)
            socket = s;
    if (!socket) {
        std::fprintf(stderr, "join-to-ban: the bot did not enter the channel\n");
        return;
    }

    QEventLoop loop;
    ReadStamp stamp(clock);
    QCoreApplication::instance()->installEventFilter(&stamp);
    std::vector<double> micros;
    qint64 joinRead = -1;
    int next = 0;
    auto join = [&] {
        skip += 100000; // the flood gate is open again
        const QString name = QStringLiteral("Plug%1").arg(next++);
        QMetaObject::invokeMethod(server, [server, name] {
            server->addSimulatedUser(name, QStringLiteral("Gate"), 40, 0x10);
        });
    };
    QObject::connect(&client, &BnetClient::OnUserJoined, &loop, [&] { joinRead = stamp.last; });
    QObject::connect(socket, &QTcpSocket::bytesWritten, &loop, [&] {
        if (joinRead < 0)
            return;
        micros.push_back(double(clock.nsecsElapsed() - joinRead) / 1000.0);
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
    } else {
        std::printf("join-to-ban, gate open (%zu samples): median %.0f us, p99 %.0f us, max %.0f "
                    "us\n",
                    micros.size(), percentile(micros, 0.5), percentile(micros, 0.99),
                    percentile(micros, 1.0));
    }
    QMetaObject::invokeMethod(
        server, [server] { delete server; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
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

void banWave(int users)
{
    QTemporaryDir dir;
    IniStore store(dir.filePath(QStringLiteral("settings.dll")));
    store.WriteIni(QStringLiteral("Mod"), QStringLiteral("BotBan"), QStringLiteral("1"));
    RecordingClient client;
    qint32 now = 1000000;
    Bot bot(store, &client, [&] { return now; });
    bot.start(Layout{});
    const qint32 start = now;
    for (int i = 0; i < users; ++i)
        Q_EMIT client.OnUserJoined(QStringLiteral("Plug%1").arg(i), 0x10, QString(), 40, QString(),
                                   0);
    while (bot.queue().headDueIn() >= 0) {
        now += bot.queue().headDueIn();
        bot.queue().sendDue();
    }
    const QStringList sent = client.sent();
    const double ours = (now - start) / 1000.0;
    const double limit = fastestAccepted(sent) / 1000.0;
    std::printf("ban wave of %d (%lld lines on the wire): last ban after %.1f s; PvPGN's default "
                "quota accepts them in %.1f s at the fastest; ratio %.2f\n",
                users, static_cast<long long>(sent.size()), ours, limit,
                limit > 0 ? ours / limit : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    joinToBan(2000);
    banWave(50);
    return 0;
}
