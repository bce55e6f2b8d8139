// The outgoing path sits under every ban line: how long one queueSend and one
// requiredDelay take, with the clock driven by hand so the flood rule takes each branch.
#include "RecordingClient.h"
#include "session/Bot.h"
#include "settings/IniStore.h"
#include "support/RecordingClient.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

static void BM_RequiredDelay_fits(benchmark::State& state)
{
    qint32 now = 0;
    FloodControl flood([&] { return now; });
    for (auto _ : state) {
        now += 100000; // idle long enough that every line fits
        benchmark::DoNotOptimize(flood.requiredDelay(40));
    }
}
BENCHMARK(BM_RequiredDelay_fits);

static void BM_RequiredDelay_longLine(benchmark::State& state)
{
    qint32 now = 0;
    FloodControl flood([&] { return now; });
    for (auto _ : state) {
        now += 3;
        benchmark::DoNotOptimize(flood.requiredDelay(300));
    }
}
BENCHMARK(BM_RequiredDelay_longLine);

// A bot on fresh settings, a recording client and a clock driven by hand.
struct SendRig
{
    QTemporaryDir dir;
    IniStore store{dir.filePath(QStringLiteral("settings.dll"))};
    RecordingClient client;
    qint32 now = 0;
    Bot bot{store, &client, [this] { return now; }};
};

// A ban line that goes at once: flood rule, client call, console echo.
static void BM_QueueSend_sentAtOnce(benchmark::State& state)
{
    SendRig rig;
    Bot& bot = rig.bot;
    const QString line = QStringLiteral("/ban Pest Ping Ban");
    for (auto _ : state) {
        rig.now += 100000;
        bot.queueSend(line);
        if (rig.client.calls.size() > 4096)
            rig.client.calls.clear();
    }
}
BENCHMARK(BM_QueueSend_sentAtOnce);

// A line that joins the pending list behind others (a ban burst).
static void BM_QueueSend_heldBack(benchmark::State& state)
{
    SendRig rig;
    Bot& bot = rig.bot;
    const QString line = QStringLiteral("/ban Pest Ping Ban");
    bot.queueSend(line);
    for (auto _ : state) {
        bot.queueSend(line);
        if (bot.queue().pendingCount() > 4096) {
            state.PauseTiming();
            bot.queue().dropPending();
            bot.queueSend(line);
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_QueueSend_heldBack);

// A ban from moderation that is already waiting: turned away without growing the list.
static void BM_QueueSend_duplicateBan(benchmark::State& state)
{
    SendRig rig;
    Bot& bot = rig.bot;
    bot.queueSend(QStringLiteral("first"));
    const QString line = QStringLiteral("/ban Pest Spamming");
    bot.queue().queueSend(line, OutgoingQueue::Origin::Moderation);
    for (auto _ : state)
        benchmark::DoNotOptimize(bot.queue().queueSend(line, OutgoingQueue::Origin::Moderation));
}
BENCHMARK(BM_QueueSend_duplicateBan);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
