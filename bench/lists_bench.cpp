// The lists' cost.
//
//   join check   A user entering is checked against a safelist and a banlist of 100,000
//                entries (90 % plain names, 10 % patterns): the median and 99th percentile
//                of one check, over joins that hit a name, hit a pattern, and miss.
//   memory       The resident memory with those lists loaded from the database, above the
//                same store with empty lists.
//   store adds   10,000 entries added one by one through the store, each its own
//                transaction: entries per second, SQLite (a file) and PostgreSQL (the
//                server named by CORVANE_TEST_PG_URL; skipped without it).
#include "lists/ListStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <malloc.h>
#include <unistd.h>
#include <vector>

namespace {

// The banlist's size, and also the range the join check draws its user numbers from.
constexpr int Entries = 100'000;

// One "pattern<TAB>reason" line per entry. Each tenth index becomes a pattern whose shape cycles
// by (i / 10) % 3: 0 gives "clan0*", 10 gives "*tag10", 20 gives "*x20?z*", 30 gives "clan30*";
// every other index is a plain name such as "user7".
QString banlistText()
{
    QString text;
    for (int i = 0; i < Entries; ++i) {
        if (i % 10 == 0) {
            switch ((i / 10) % 3) {
            case 0:
                text += QStringLiteral("clan%1*").arg(i);
                break;
            case 1:
                text += QStringLiteral("*tag%1").arg(i);
                break;
            default:
                text += QStringLiteral("*x%1?z*").arg(i);
                break;
            }
        } else {
            text += QStringLiteral("user%1").arg(i);
        }
        text += QStringLiteral("\treason\n");
    }
    return text;
}

// The second field of /proc/self/statm is the resident page count; times the page size, in MiB. An
// unreadable file gives 0, and so does a missing field, through value(1).
double residentMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return double(fields.value(1).toLongLong()) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The database is written by a store in its own scope, so the writer is closed before any figure
// is taken; then an empty store and the loaded store are measured in turn.
void joinCheck(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("corvane.db"));
    {
        ListStore writer(path);
        writer.open();
        writer.importText(ListKind::Banlist, banlistText(), QStringLiteral("bench"));
        writer.importText(ListKind::Safelist, QStringLiteral("friend*\nmate\n"),
                          QStringLiteral("bench"));
    }
    // The writer's memory goes back to the system before each figure is taken.
    malloc_trim(0);
    double emptyRss = 0;
    {
        ListStore empty(dir.filePath(QStringLiteral("empty.db")));
        empty.open();
        // Taken while the empty store is open, so the difference from loadedRss is the lists
        // alone.
        emptyRss = residentMb();
    }
    malloc_trim(0);
    ListStore store(path);
    store.open();
    const double loadedRss = residentMb();

    QStringList names;
    QRandomGenerator random(1);
    // 3000 names, a third of each kind, drawn with a fixed seed so every run checks the same
    // joins.
    for (int i = 0; i < 3000; ++i) {
        const int n = int(random.bounded(Entries));
        switch (i % 3) {
        case 0:
            // n - n % 10 + 1 always ends in 1, so it is never a pattern's index: 1234 gives 1231.
            names << QStringLiteral("User%1").arg(n - n % 10 + 1); // a plain name
            break;
        case 1:
            // n - n % 30 is a multiple of 30, so (i / 10) % 3 is 0 and the index holds a "clan…*"
            // pattern: 1234 gives 1230.
            names << QStringLiteral("clan%1Member").arg(n - n % 30); // a pattern
            break;
        default:
            names << QStringLiteral("Visitor%1").arg(n); // nobody
            break;
        }
    }
    std::vector<qint64> samples;
    // Reserved ahead so that push_back does not reallocate inside the timed loop; 300,000
    // iterations fit.
    samples.reserve(1 << 20);
    QElapsedTimer clock;
    qsizetype at = 0;
    int banned = 0;
    for (auto _ : state) {
        const QString& name = names[at++ % names.size()];
        // Restarted per check; the time covers fetching the current time and both lookups.
        clock.start();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const bool safe = store.list(ListKind::Safelist).match(name, now);
        // The banlist is consulted only when the safelist misses.
        const bool ban = !safe && store.list(ListKind::Banlist).match(name, now);
        const qint64 ns = clock.nsecsElapsed();
        samples.push_back(ns);
        banned += ban ? 1 : 0;
        benchmark::DoNotOptimize(banned);
    }
    std::sort(samples.begin(), samples.end());
    // Percentiles by index into the sorted samples: with 300,000 samples, the median is sample
    // 150,000 and p99 is sample 297,000.
    state.counters["median_us"] = double(samples[samples.size() / 2]) / 1000.0;
    state.counters["p99_us"] = double(samples[samples.size() * 99 / 100]) / 1000.0;
    state.counters["banned_share"] = double(banned) / double(samples.size());
    state.counters["rss_empty_MB"] = emptyRss;
    state.counters["rss_loaded_MB"] = loadedRss;
    state.counters["rss_above_empty_MB"] = loadedRss - emptyRss;
}
BENCHMARK(joinCheck)->Iterations(300'000)->Unit(benchmark::kMicrosecond);

void storeAdds(benchmark::State& state, const QString& location)
{
    for (auto _ : state) {
        ListStore store(location);
        if (!store.open()) {
            // A store that fails to open skips the benchmark with its own fault text.
            state.SkipWithError(qPrintable(store.fault()));
            return;
        }
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 10'000; ++i) {
            ListEntry entry;
            entry.pattern = QStringLiteral("add%1").arg(i);
            // A non-empty result counts as a refusal and stops the run.
            if (!store.add(entry).isEmpty()) {
                state.SkipWithError("an add was refused");
                return;
            }
        }
        // For example, 10,000 adds in 2 s give 5,000 entries per second.
        state.counters["entries_per_s"] = 10'000.0 / (double(clock.nsecsElapsed()) / 1e9);
    }
}

void sqliteAdds(benchmark::State& state)
{
    QTemporaryDir dir;
    storeAdds(state, dir.filePath(QStringLiteral("corvane.db")));
}
BENCHMARK(sqliteAdds)->Iterations(1)->Unit(benchmark::kMillisecond);

void postgresAdds(benchmark::State& state)
{
    const QString url = qEnvironmentVariable("CORVANE_TEST_PG_URL");
    if (url.isEmpty()) {
        state.SkipWithError("CORVANE_TEST_PG_URL is not set");
        // The state loop must still be entered; with the error set it runs no iterations.
        for (auto _ : state) {
        }
        return;
    }
    {
        const QUrl parsed(url);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), "clean");
        db.setHostName(parsed.host());
        db.setPort(parsed.port(5432));
        db.setUserName(parsed.userName());
        db.setPassword(parsed.password());
        // The database name is the URL's path without its leading slash; the port falls back to
        // 5432.
        db.setDatabaseName(parsed.path().mid(1));
        if (db.open())
            QSqlQuery(db).exec(
                QStringLiteral("DELETE FROM list_entries WHERE pattern LIKE 'add%'"));
    }
    // Called after the handle's scope has ended, so no copy of the connection is still in use.
    QSqlDatabase::removeDatabase(QStringLiteral("clean"));
    storeAdds(state, url);
}
BENCHMARK(postgresAdds)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
