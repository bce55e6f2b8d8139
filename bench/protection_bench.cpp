// How fast the protection rules screen talk, and what they keep.
//
// 100,000 talk lines from 1,000 users, with PhraseBan (1,000 phrases), TalkFlood,
// RepeatFlood and JoinFlood all on, through three depths:
//   rules      the protection rules alone (ProtectionRules::talk)
//   screening  the bot's talk screening (public commands, master hand-off, spam and
//              quiet-time rules, then the protection), without the console
//   event      the whole talk event of a bot without a window: console line included
// Each reports lines per second; resident memory after the run is a counter (KiB), beside
// the program's at start (rss_start_kib).
// The clock moves 10 ms a line, so each user speaks every 10 s or so: most lines pass,
// a few draw bans, as in a busy channel.
#include "BotFixture.h"
#include "protection/ProtectionRules.h"

#include <QFile>
#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int Users = 1000;
constexpr int Lines = 100000;
constexpr int Phrases = 1000;
long startKb = 0;

long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

QStringList phraseList()
{
    QStringList phrases;
    for (int i = 0; i < Phrases; ++i)
        phrases << QStringLiteral("buy%1 gold*cheap").arg(i);
    return phrases;
}

struct Talk
{
    QString name;
    QString text;
};

// Users speak in a shuffled order; lines are mostly their own, some shared (a chorus a
// few users repeat), some hold a listed phrase.
std::vector<Talk> talkLines()
{
    std::vector<Talk> lines;
    lines.reserve(Lines);
    quint32 seed = 12345;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int i = 0; i < Lines; ++i) {
        const int user = int(next() % Users);
        const quint32 kind = next() % 100;
        QString text;
        if (kind < 2)
            text = QStringLiteral("BUY%1 gold now, cheap!").arg(next() % Phrases);
        else if (kind < 7)
            text = QStringLiteral("gg %1").arg(next() % 5);
        else
            text = QStringLiteral("user %1 says line %2 about the game we just played")
                       .arg(user)
                       .arg(i);
        lines.push_back({QStringLiteral("Player%1").arg(user), text});
    }
    return lines;
}

void setAllRules(BotFixture& f)
{
    f.set("Mod", "PhraseBan", QStringLiteral("1"));
    f.set("Mod", "SpamBan", QStringLiteral("1"));
    f.set("Mod", "SpamCount", QStringLiteral("3"));
    f.set("Mod", "TalkFlood", QStringLiteral("5:8"));
    f.set("Mod", "RepeatFlood", QStringLiteral("3:10"));
    f.set("Mod", "JoinFlood", QStringLiteral("6:10"));
}

void BM_Rules(benchmark::State& state)
{
    const std::vector<Talk> lines = talkLines();
    protection::Millis now = 0;
    std::unique_ptr<protection::ProtectionRules> rules;
    qint64 bans = 0;
    for (auto _ : state) {
        state.PauseTiming();
        rules = std::make_unique<protection::ProtectionRules>([&now] { return now; });
        rules->setPhrases(phraseList());
        rules->setPhraseBan(true);
        rules->setTalkFlood({5, 8});
        rules->setRepeatFlood({3, 10});
        rules->setJoinFlood({6, 10});
        state.ResumeTiming();
        for (const Talk& line : lines) {
            now += 10;
            bans += rules->talk(line.name, line.text).bans.size();
        }
    }
    state.SetItemsProcessed(state.iterations() * Lines);
    state.counters["bans"] = double(bans) / double(state.iterations());
    state.counters["rss_kib"] = double(residentKb());
    state.counters["rss_start_kib"] = double(startKb);
}

// Through the bot: talk screening alone, or the whole event with its console line.
void screenThroughBot(benchmark::State& state, bool wholeEvent)
{
    const std::vector<Talk> lines = talkLines();
    qint64 bans = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto f = std::make_unique<BotFixture>();
        setAllRules(*f);
        f->restart();
        protection::Millis now = 0;
        f->bot->protection().setClock([&now] { return now; });
        f->bot->protection().setPhrases(phraseList());
        state.ResumeTiming();
        for (const Talk& line : lines) {
            now += 10;
            f->now += 10;
            if (wholeEvent)
                Q_EMIT f->client.OnUserTalk(ChatUser{.name = line.name}, line.text);
            else
                f->bot->talk().screen(line.name, line.text);
        }
        state.PauseTiming();
        bans += f->bot->banCount().count();
        state.counters["rss_kib"] = double(residentKb());
        f.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * Lines);
    state.counters["bans"] = double(bans) / double(state.iterations());
    state.counters["rss_start_kib"] = double(startKb);
}

void BM_Screening(benchmark::State& state)
{
    screenThroughBot(state, false);
}

void BM_Event(benchmark::State& state)
{
    screenThroughBot(state, true);
}

} // namespace

BENCHMARK(BM_Rules)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Screening)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Event)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    startKb = residentKb();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
