// Chat events per second, from the wire to the console and the user list.
//
//   parse/...   one SID_CHATEVENT payload parsed, no handler
//   handle/...  parsed and raised to the bot (console, user list, screening), no window
//   flood       100,000 talk events from the local server over loopback through the real
//               client component and the bot, with and without the main window shown on
//               the offscreen platform; also the longest turn of the bot's event loop.
#include "LocalServerBot.h"
#include "RecordingClient.h"
#include "TestServer.h"
#include "bnet/Incoming.h"
#include "bnet/Packet.h"
#include "session/Bot.h"
#include "session/NetworkClient.h"
#include "settings/IniStore.h"
#include "support/RecordingClient.h"

#ifdef CORVANE_BENCH_WITH_WINDOW
#include "ui/MainWindow.h"
#include <QApplication>
using App = QApplication;
#else
#include <QGuiApplication>
using App = QGuiApplication;
#endif

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>

namespace {

QByteArray chatEvent(quint32 id, const QByteArray& user, const QByteArray& text, quint32 ping = 40)
{
    return bnet::PacketWriter()
        .u32(id)
        .u32(0)
        .u32(ping)
        .u32(0)
        .u32(0)
        .u32(0)
        .cstring(user)
        .cstring(text)
        .payload();
}

// Raises one parsed event on the client the bot listens to, as the component does.
void raise(RecordingClient& client, const bnet::in::ChatEvent& e)
{
    const QString user = QString::fromUtf8(e.user);
    const QString text = QString::fromUtf8(e.text);
    switch (e.eventId) {
    case 0x02:
        Q_EMIT client.OnUserJoined(ChatUser{
            .name = user, .flags = qint32(e.flags), .ping = qint32(e.ping), .statstring = text});
        break;
    case 0x03:
        Q_EMIT client.OnUserLeft(
            ChatUser{.name = user, .flags = qint32(e.flags), .ping = qint32(e.ping)});
        break;
    case 0x05:
        Q_EMIT client.OnUserTalk(
            ChatUser{.name = user, .flags = qint32(e.flags), .ping = qint32(e.ping)}, text);
        break;
    default:
        break;
    }
}

struct HeadlessBot
{
    QTemporaryDir dir;
    IniStore store{dir.filePath(QStringLiteral("settings.dll"))};
    RecordingClient client;
    Bot bot{store, &client};
};

} // namespace

static void BM_parse_talk(benchmark::State& state)
{
    const QByteArray payload = chatEvent(0x05, "Flooder", "the same line again and again");
    bnet::in::ChatEvent e;
    for (auto _ : state)
        benchmark::DoNotOptimize(bnet::in::parseChatEvent(payload, e));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_parse_talk);

// Parses and handles two events in turn, for as long as the benchmark runs.
template <typename Handle>
void handleInTurn(benchmark::State& state, const QByteArray& first, const QByteArray& second,
                  Handle handle)
{
    bnet::in::ChatEvent e;
    for (auto _ : state) {
        bnet::in::parseChatEvent(first, e);
        handle(e);
        bnet::in::parseChatEvent(second, e);
        handle(e);
    }
    state.SetItemsProcessed(state.iterations() * 2);
}

// Join then leave: the user list and the entry screening (switches off).
static void BM_handle_joinLeave(benchmark::State& state)
{
    HeadlessBot h;
    for (int i = 0; i < 40; ++i)
        h.bot.users().addRow(QStringLiteral("regular%1").arg(i));
    handleInTurn(state, chatEvent(0x02, "Visitor", "RATS 0 0"), chatEvent(0x03, "Visitor", ""),
                 [&](const bnet::in::ChatEvent& e) { raise(h.client, e); });
}
BENCHMARK(BM_handle_joinLeave);

// A channel that fills: 100,000 different users join, each gets a flags change, then all
// leave in the order they came. Finding a user's row costs the same however long the list.
static void BM_handle_fill100k(benchmark::State& state)
{
    HeadlessBot h;
    constexpr int Users = 100000;
    QList<QString> names;
    for (int i = 0; i < Users; ++i)
        names << QStringLiteral("user%1").arg(i);
    for (auto _ : state) {
        for (const QString& n : std::as_const(names))
            Q_EMIT h.client.OnUserJoined(
                ChatUser{.name = n, .ping = 40, .product = QStringLiteral("STAR")});
        for (const QString& n : std::as_const(names))
            Q_EMIT h.client.OnUserFlagsChanged(
                ChatUser{.name = n, .flags = 0x10, .ping = 40, .product = QStringLiteral("STAR")});
        for (const QString& n : std::as_const(names))
            Q_EMIT h.client.OnUserLeft(ChatUser{.name = n, .ping = 40});
        if (h.bot.users().count() != 0)
            state.SkipWithError("rows left behind");
    }
    state.SetItemsProcessed(state.iterations() * Users * 3);
}
BENCHMARK(BM_handle_fill100k)->Unit(benchmark::kMillisecond);

// Talk: a console line per event, the public commands and the spam rule.
static void BM_handle_talk(benchmark::State& state)
{
    HeadlessBot h;
    h.bot.settings().mod().setValue(ModSettings::SpamBan, 1);
    handleInTurn(state, chatEvent(0x05, "Alice", "hello there"), chatEvent(0x05, "Bob", "hi Alice"),
                 [&](const bnet::in::ChatEvent& e) { raise(h.client, e); });
}
BENCHMARK(BM_handle_talk);

// The same talk without its console line: parsing, the public commands, the trigger check
// and the spam rule.
static void BM_handle_talk_withoutConsole(benchmark::State& state)
{
    HeadlessBot h;
    h.bot.settings().mod().setValue(ModSettings::SpamBan, 1);
    handleInTurn(state, chatEvent(0x05, "Alice", "hello there"), chatEvent(0x05, "Bob", "hi Alice"),
                 [&](const bnet::in::ChatEvent& e) {
                     h.bot.talk().screen(QString::fromUtf8(e.user), QString::fromUtf8(e.text));
                 });
}
BENCHMARK(BM_handle_talk_withoutConsole);

namespace {

// The server lives on a thread of its own so its work does not count as the bot's.
struct FloodResult
{
    double eventsPerSecond = 0;
    qint64 longestStallMs = 0;
};

FloodResult flood(int events, bool withWindow)
{
    QThread serverThread;
    auto* server = new testserver::TestServer;
    server->moveToThread(&serverThread);
    serverThread.start();
    const localserver::Ports ports = localserver::startOnItsThread(server);

    QTemporaryDir dir;
    IniStore store(dir.filePath(QStringLiteral("settings.dll")));
    localserver::pointAt(store, ports.bncs, ports.bnls, QStringLiteral("Flood"));
    NetworkClient client;
    Bot bot(store, &client);
#ifdef CORVANE_BENCH_WITH_WINDOW
    std::unique_ptr<MainWindow> window;
    if (withWindow) {
        window = std::make_unique<MainWindow>(bot);
        window->show();
    }
#else
    Q_UNUSED(withWindow);
#endif
    bot.start(Layout{});

    QEventLoop loop;
    int talks = 0;
    QObject::connect(&client, &BnetClient::OnChannelJoined, &loop, [&] { loop.quit(); });
    bot.connectToServer();
    QTimer::singleShot(15000, &loop, &QEventLoop::quit);
    loop.exec();

    QObject::connect(&client, &BnetClient::OnUserTalk, &loop, [&] {
        if (++talks == events)
            loop.quit();
    });
    // How long one turn of the bot's event loop takes: a probe posted to the loop runs once
    // per turn (input and paint events are delivered at the same points) and posts itself
    // again. A timer would not do: under constant load, Qt's GLib dispatcher holds timers
    // back to idle priority, so their lateness says nothing about the loop.
    QElapsedTimer sinceProbe;
    qint64 longest = 0;
    bool probing = true;
    std::function<void()> probe = [&] {
        longest = std::max(longest, sinceProbe.restart());
        if (probing)
            QMetaObject::invokeMethod(&loop, probe, Qt::QueuedConnection);
    };

    QElapsedTimer clock;
    clock.start();
    sinceProbe.start();
    QMetaObject::invokeMethod(&loop, probe, Qt::QueuedConnection);
    QMetaObject::invokeMethod(server, [server, events] {
        server->addSimulatedUser(QStringLiteral("Flooder"), QStringLiteral("Flood"), 40);
        // In slices, so the server's own loop keeps writing while it generates.
        auto* remaining = new int(events);
        auto* pump = new QTimer(server);
        QObject::connect(pump, &QTimer::timeout, server, [server, remaining, pump] {
            for (int i = 0; i < 2000 && *remaining > 0; ++i, --*remaining)
                server->simulatedSay(QStringLiteral("Flooder"),
                                     QStringLiteral("flood line %1").arg(*remaining));
            if (*remaining == 0) {
                pump->stop();
                delete remaining;
            }
        });
        pump->start(0);
    });
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    loop.exec();
    const double seconds = clock.nsecsElapsed() / 1e9;
    probing = false;

    QMetaObject::invokeMethod(
        server, [server] { delete server; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    if (talks < events)
        std::fprintf(stderr, "flood: only %d of %d events arrived\n", talks, events);
    return {talks / seconds, longest};
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    App app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const int events = 100000;
    FloodResult headless = flood(events, false);
    std::printf("flood, no window:   %9.0f events/s, longest event-loop turn %lld ms\n",
                headless.eventsPerSecond, static_cast<long long>(headless.longestStallMs));
#ifdef CORVANE_BENCH_WITH_WINDOW
    FloodResult shown = flood(events, true);
    std::printf("flood, with window: %9.0f events/s, longest event-loop turn %lld ms\n",
                shown.eventsPerSecond, static_cast<long long>(shown.longestStallMs));
#endif
    return 0;
}
