// The list store against a real SQLite file and a real PostgreSQL server (the same tests
// for both), and what it does with a database it cannot use.
#include "TestDatabase.h"
#include "lists/ListStore.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <csignal>
#include <sys/stat.h>

namespace {

ListEntry banEntry(const QString& pattern, const QString& reason = {})
{
    ListEntry entry;
    entry.kind = ListKind::Banlist;
    entry.pattern = pattern;
    entry.reason = reason;
    entry.addedBy = QStringLiteral("Boss");
    entry.addedAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    return entry;
}

// A plain connection beside the store's, for what a test does to the database itself.
class Side
{
public:
    explicit Side(const QString& location)
    {
        static int serial = 0;
        m_name = QStringLiteral("side%1").arg(++serial);
        QSqlDatabase db;
        if (location.startsWith(QLatin1String("postgresql://"))) {
            const QUrl url(location);
            db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_name);
            db.setHostName(url.host());
            db.setPort(url.port(5432));
            db.setUserName(url.userName());
            db.setPassword(url.password());
            db.setDatabaseName(url.path().mid(1));
        } else {
            db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
            db.setDatabaseName(location);
        }
        db.open();
    }
    ~Side()
    {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    QString exec(const QString& sql)
    {
        QSqlQuery query(QSqlDatabase::database(m_name, false));
        if (!query.exec(sql))
            return query.lastError().text();
        return query.next() ? query.value(0).toString() : QString();
    }

private:
    QString m_name;
};

} // namespace

class TestListStore : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_location;

private Q_SLOTS:
    void initTestCase_data() { testdb::addBackendRows(); }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        CORVANE_LISTS_DATABASE(m_location, *m_dir, "corvane.db");
    }

    // Every field of an entry survives closing the store, in every list.
    void entriesSurviveReopening()
    {
        QList<ListEntry> added;
        {
            ListStore store(m_location);
            QVERIFY2(store.open(), qPrintable(store.fault()));
            for (ListKind kind : AllListKinds) {
                ListEntry entry = banEntry(kind == ListKind::Phrases ? QStringLiteral("buy * gold")
                                                                     : QStringLiteral("Name1"),
                                           QStringLiteral("why ünïcode"));
                entry.kind = kind;
                if (kind == ListKind::Banlist) // far ahead: an expired entry is purged
                    entry.expiresAt = QDateTime::fromMSecsSinceEpoch(4'000'000'000'000, Qt::UTC);
                QCOMPARE(store.add(entry), QString());
                added.append(entry);
            }
            ListEntry pattern = banEntry(QStringLiteral("Troll*"));
            QCOMPARE(store.add(pattern), QString());
            added.append(pattern);
            store.recordMatch(ListKind::Banlist, QStringLiteral("troll*"));
            added.last().timesMatched = 1;
        }
        ListStore store(m_location);
        QVERIFY2(store.open(), qPrintable(store.fault()));
        for (const ListEntry& entry : std::as_const(added)) {
            const ListEntry* found = store.list(entry.kind).find(entry.pattern);
            QVERIFY(found);
            QCOMPARE(*found, entry);
        }
        QCOMPARE(store.list(ListKind::Banlist).size(), 2);
    }

    // Adding a listed pattern in another letter case replaces it and keeps its count.
    void addingAgainReplaces()
    {
        ListStore store(m_location);
        QVERIFY(store.open());
        QCOMPARE(store.add(banEntry(QStringLiteral("Troll"), QStringLiteral("old"))), QString());
        store.recordMatch(ListKind::Banlist, QStringLiteral("troll"));
        QCOMPARE(store.add(banEntry(QStringLiteral("TROLL"), QStringLiteral("new"))), QString());
        QCOMPARE(store.list(ListKind::Banlist).size(), 1);
        const ListEntry* entry = store.list(ListKind::Banlist).find(QStringLiteral("troll"));
        QCOMPARE(entry->reason, QStringLiteral("new"));
        QCOMPARE(entry->pattern, QStringLiteral("TROLL"));
        QCOMPARE(entry->timesMatched, 1);
        QCOMPARE(store.remove(ListKind::Banlist, QStringLiteral("tRoLl")), QString());
        QVERIFY(store.list(ListKind::Banlist).isEmpty());
        QVERIFY(store.remove(ListKind::Banlist, QStringLiteral("troll")).contains("not on"));
    }

    // An edit that changes the pattern: the old entry gives way, its count goes along, and
    // another store sees both at once.
    void editRenamesInOneChange()
    {
        ListStore store(m_location);
        QVERIFY(store.open());
        QCOMPARE(store.add(banEntry(QStringLiteral("Pest"))), QString());
        store.recordMatch(ListKind::Banlist, QStringLiteral("pest"));
        QCOMPARE(store.add(banEntry(QStringLiteral("Pests"), QStringLiteral("renamed")),
                           QStringLiteral("PEST")),
                 QString());
        QVERIFY(!store.list(ListKind::Banlist).find(QStringLiteral("pest")));
        QCOMPARE(store.list(ListKind::Banlist).find(QStringLiteral("pests"))->timesMatched, 1);
        ListStore again(m_location);
        QVERIFY(again.open());
        QCOMPARE(again.list(ListKind::Banlist).size(), 1);
        QCOMPARE(again.list(ListKind::Banlist).find(QStringLiteral("pests"))->timesMatched, 1);
    }

    // An entry whose time is up stops matching at once and is purged from memory and the
    // database when a store opens and while it is open, for every store on the database;
    // entries for good and those still running stay.
    void expiredEntriesArePurged()
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        {
            ListStore store(m_location);
            QVERIFY(store.open());
            store.setPollInterval(3'600'000); // nothing purged behind the test's back
            const QList<std::pair<QString, qint64>> entries = {{QStringLiteral("Gone"), -60},
                                                               {QStringLiteral("Gone*Too"), -1},
                                                               {QStringLiteral("Running"), 86'400},
                                                               {QStringLiteral("Lasting"), 0}};
            for (const auto& [pattern, seconds] : entries) {
                ListEntry entry = banEntry(pattern);
                if (seconds != 0)
                    entry.expiresAt = now.addSecs(seconds);
                QCOMPARE(store.add(entry), QString());
            }
            const ListIndex& banlist = store.list(ListKind::Banlist);
            QVERIFY(!banlist.match(QStringLiteral("Gone"), now));
            QVERIFY(!banlist.match(QStringLiteral("GoneAndToo"), now));
            QVERIFY(banlist.match(QStringLiteral("Running"), now));
            QCOMPARE(banlist.size(), 4);
        }
        Side side(m_location);
        const QString count = QStringLiteral("SELECT COUNT(*) FROM list_entries");
        QCOMPARE(side.exec(count), QStringLiteral("4"));

        ListStore store(m_location);
        QVERIFY(store.open());
        QCOMPARE(store.list(ListKind::Banlist).size(), 2);
        QVERIFY(store.list(ListKind::Banlist).find(QStringLiteral("running")));
        QVERIFY(store.list(ListKind::Banlist).find(QStringLiteral("lasting")));
        QCOMPARE(side.exec(count), QStringLiteral("2"));

        // An entry that runs out while the stores are open.
        ListStore other(m_location);
        QVERIFY(other.open());
        store.setPollInterval(100);
        ListEntry brief = banEntry(QStringLiteral("Brief"));
        brief.expiresAt = QDateTime::currentDateTimeUtc().addSecs(2);
        QCOMPARE(store.add(brief), QString());
        QCOMPARE(side.exec(count), QStringLiteral("3"));
        QSignalSpy changed(&store, &ListStore::listsChanged);
        QTRY_VERIFY_WITH_TIMEOUT(!store.list(ListKind::Banlist).find(QStringLiteral("brief")),
                                 15000);
        QVERIFY(changed.count() >= 1);
        QCOMPARE(store.list(ListKind::Banlist).size(), 2);
        QCOMPARE(side.exec(count), QStringLiteral("2"));
        QTRY_VERIFY_WITH_TIMEOUT(!other.list(ListKind::Banlist).find(QStringLiteral("brief")),
                                 15000);
        QCOMPARE(other.list(ListKind::Banlist).size(), 2);
    }

    void refusedEntriesAreNotStored()
    {
        ListStore store(m_location);
        QVERIFY(store.open());
        QVERIFY(store.add(banEntry(QStringLiteral("*"))).contains(QLatin1String("everyone")));
        QVERIFY(!store.add(banEntry(QStringLiteral("ok"), QStringLiteral("a\nb"))).isEmpty());
        ListStore again(m_location);
        QVERIFY(again.open());
        QVERIFY(again.list(ListKind::Banlist).isEmpty());
    }

    // A change made through one store reaches another on the same database well within
    // 10 seconds, removals too.
    void changesReachOtherStores()
    {
        ListStore first(m_location), second(m_location);
        QVERIFY(first.open());
        QVERIFY(second.open());
        QSignalSpy changed(&second, &ListStore::listsChanged);
        QCOMPARE(first.add(banEntry(QStringLiteral("Troll*"))), QString());
        QTRY_VERIFY_WITH_TIMEOUT(second.list(ListKind::Banlist).find(QStringLiteral("troll*")),
                                 10000);
        QVERIFY(changed.count() >= 1);
        QCOMPARE(first.remove(ListKind::Banlist, QStringLiteral("troll*")), QString());
        QTRY_VERIFY_WITH_TIMEOUT(second.list(ListKind::Banlist).isEmpty(), 10000);
    }

    // 10,000 lines, some broken in every way: each broken line is named by its number and
    // the rest are imported; the export gives them back.
    void importNamesEachBrokenLine()
    {
        QStringList lines;
        QSet<int> broken;
        const QStringList bad = {QStringLiteral("*"), QStringLiteral("a b"), QString(70, u'x'),
                                 QStringLiteral("ok\t") + QString(300, u'r'),
                                 QStringLiteral("bad\x01name")};
        for (int i = 1; i <= 10000; ++i) {
            if (i % 97 == 0) {
                lines.append(bad[(i / 97) % bad.size()]);
                broken.insert(i);
            } else if (i % 501 == 0) {
                lines.append(QString()); // blank lines are skipped, not broken
            } else {
                lines.append(QStringLiteral("user%1\treason %1").arg(i));
            }
        }
        ListStore store(m_location);
        QVERIFY(store.open());
        const ListStore::ImportResult result =
            store.importText(ListKind::Banlist, lines.join(u'\n'), QStringLiteral("shell"));
        QCOMPARE(result.refused, QString());
        QCOMPARE(result.faults.size(), broken.size());
        for (const QString& fault : result.faults) {
            const int number = fault.section(u' ', 1, 1).chopped(1).toInt();
            QVERIFY2(broken.contains(number), qPrintable(fault));
        }
        const int expected = 10000 - int(broken.size()) - 19; // 19 blank lines
        QCOMPARE(result.imported, expected);
        ListStore again(m_location);
        QVERIFY(again.open());
        QCOMPARE(again.list(ListKind::Banlist).size(), expected);
        QCOMPARE(again.list(ListKind::Banlist).find(QStringLiteral("USER1"))->reason,
                 QStringLiteral("reason 1"));
        const QString exported = again.exportText(ListKind::Banlist);
        QCOMPARE(exported.count(u'\n'), expected);
        QVERIFY(exported.contains(QStringLiteral("user42\treason 42\n")));
    }

    // The database becomes unusable while open: the lists last read stay, a change is
    // refused with the reason, the failure is reported once, and the store comes back.
    void unusableDatabaseKeepsTheLists()
    {
        QFETCH_GLOBAL(bool, usePostgres);
        ListStore store(m_location);
        store.setFirstRetryDelay(100);
        store.setPollInterval(100);
        QVERIFY(store.open());
        QCOMPARE(store.add(banEntry(QStringLiteral("Troll"))), QString());
        QSignalSpy faults(&store, &ListStore::faultRaised);
        QSignalSpy recovered(&store, &ListStore::recovered);
        Side side(m_location);
        if (usePostgres) {
            // Unreachable: no connection accepted, and the store's own ended.
            const QString db = QUrl(m_location).path().mid(1);
            side.exec(QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS false").arg(db));
            side.exec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                     "WHERE datname = '%1' AND pid <> pg_backend_pid()")
                          .arg(db));
            QTRY_COMPARE(store.status(), ListStore::Status::Failed);
        } else {
            // Locked: another connection holds the write lock.
            side.exec(QStringLiteral("BEGIN EXCLUSIVE"));
            QVERIFY(store.add(banEntry(QStringLiteral("Other"))).contains("cannot be changed"));
            QCOMPARE(store.status(), ListStore::Status::Failed);
        }
        QVERIFY(store.list(ListKind::Banlist)
                    .match(QStringLiteral("troll"), QDateTime::currentDateTimeUtc()));
        const QString refused = store.add(banEntry(QStringLiteral("Other")));
        QVERIFY2(refused.startsWith(QLatin1String("the lists cannot be changed: ")),
                 qPrintable(refused));
        QTest::qWait(700); // several tries fail meanwhile
        QCOMPARE(faults.count(), 1);
        if (usePostgres) {
            const QString db = QUrl(m_location).path().mid(1);
            Side admin(QString(m_location).replace(u'/' + db, QStringLiteral("/postgres")));
            admin.exec(QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS true").arg(db));
        } else {
            side.exec(QStringLiteral("ROLLBACK"));
        }
        QTRY_COMPARE_WITH_TIMEOUT(store.status(), ListStore::Status::Open, 10000);
        QCOMPARE(recovered.count(), 1);
        QCOMPARE(store.add(banEntry(QStringLiteral("Other"))), QString());
    }

    // A database written by a newer version is left alone; the lists it holds are still
    // read and enforced, and changes are refused.
    void newerTablesAreLeftAlone()
    {
        {
            ListStore store(m_location);
            QVERIFY(store.open());
            QCOMPARE(store.add(banEntry(QStringLiteral("Troll"))), QString());
        }
        {
            Side side(m_location);
            QCOMPARE(side.exec(QStringLiteral("UPDATE corvane_schema SET version = 99")),
                     QString());
        }
        ListStore store(m_location);
        QVERIFY(!store.open());
        QVERIFY2(store.fault().contains(QLatin1String("newer")), qPrintable(store.fault()));
        QVERIFY(store.list(ListKind::Banlist).find(QStringLiteral("troll")));
        QVERIFY(store.add(banEntry(QStringLiteral("Other"))).contains("cannot be changed"));
    }

    // SQLite only: the file is its owner's alone and written ahead (WAL).
    void sqliteFileIsPrivate()
    {
        QFETCH_GLOBAL(bool, usePostgres);
        if (usePostgres)
            QSKIP("SQLite's file");
        ListStore store(m_location);
        QVERIFY(store.open());
        QCOMPARE(store.add(banEntry(QStringLiteral("Troll"))), QString());
        struct stat info
        {
        };
        QCOMPARE(::stat(QFile::encodeName(m_location).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
        Side side(m_location);
        QCOMPARE(side.exec(QStringLiteral("PRAGMA journal_mode")), QStringLiteral("wal"));
    }

    // SQLite only: what is at the path is not a database the store may use; it says why,
    // once, and leaves it as it was.
    void sqlitePathIsNoDatabase_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("fault");
        QTest::newRow("folder") << "folder"
                                << "not a regular file";
        QTest::newRow("symlink") << "symlink"
                                 << "symbolic link";
        QTest::newRow("garbage") << "garbage"
                                 << "not a database";
    }
    void sqlitePathIsNoDatabase()
    {
        QFETCH_GLOBAL(bool, usePostgres);
        if (usePostgres)
            QSKIP("SQLite's file");
        QFETCH(QString, kind);
        QFETCH(QString, fault);
        QByteArray garbage;
        for (int i = 0; i < 8192; ++i)
            garbage += char(QRandomGenerator::global()->bounded(256));
        if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkdir(m_location));
        } else if (kind == QLatin1String("symlink")) {
            ListStore real(m_dir->filePath(QStringLiteral("real.db")));
            QVERIFY(real.open());
            QVERIFY(QFile::link(m_dir->filePath(QStringLiteral("real.db")), m_location));
        } else {
            QFile file(m_location);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(garbage);
        }
        ListStore store(m_location);
        store.setFirstRetryDelay(50);
        QSignalSpy faults(&store, &ListStore::faultRaised);
        QVERIFY(!store.open());
        QCOMPARE(store.status(), ListStore::Status::Failed);
        QVERIFY2(store.fault().contains(fault), qPrintable(store.fault()));
        QVERIFY(store.add(banEntry(QStringLiteral("Troll"))).contains("cannot be changed"));
        QTest::qWait(400);
        QCOMPARE(faults.count(), 1);
        if (kind == QLatin1String("garbage")) {
            QFile file(m_location);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), garbage);
        }
    }

    // SQLite only: a writer killed at random moments, a thousand times, never loses a
    // change it confirmed and never leaves a database that does not open.
    void killedWriterLosesNothingConfirmed()
    {
        QFETCH_GLOBAL(bool, usePostgres);
        if (usePostgres)
            QSKIP("the kill test runs on the SQLite file");
        const int kills = qEnvironmentVariableIntValue("CORVANE_KILLS") > 0
                              ? qEnvironmentVariableIntValue("CORVANE_KILLS")
                              : 1000;
        QRandomGenerator random(7);
        QSet<long> confirmed;
        long next = 0;
        auto take = [&](const QByteArray& line) {
            if (!line.startsWith("ok "))
                return;
            const long n = line.mid(3).trimmed().toLong();
            confirmed.insert(n);
            next = qMax(next, n + 1);
        };
        for (int round = 0; round < kills; ++round) {
            QProcess writer;
            writer.start(QStringLiteral(CORVANE_LISTWRITER),
                         {m_location, QString::number(next), QStringLiteral("1000000")});
            QVERIFY(writer.waitForStarted());
            // A kill at any moment: during start-up, while opening, or between and during
            // the writes.
            const int mode = int(random.bounded(3));
            if (mode == 0) {
                QTest::qSleep(int(random.bounded(25)));
            } else {
                const int wanted = int(random.bounded(1, 4));
                int seen = 0;
                while (seen < wanted && writer.waitForReadyRead(5000)) {
                    while (writer.canReadLine()) {
                        take(writer.readLine());
                        ++seen;
                    }
                }
                if (mode == 2)
                    QTest::qSleep(int(random.bounded(3)));
            }
            ::kill(pid_t(writer.processId()), SIGKILL);
            QVERIFY(writer.waitForFinished(5000));
            // A writer after a killed one opens the database and writes: it never refuses.
            const QByteArray refused = writer.readAllStandardError();
            QVERIFY2(refused.isEmpty(), refused.constData());
            for (const QByteArray& line : writer.readAllStandardOutput().split('\n'))
                take(line);
            next += 1; // the entry being written when killed may or may not be there
        }
        QVERIFY2(confirmed.size() >= kills / 2, "the writers confirmed too few changes");
        ListStore store(m_location);
        QVERIFY2(store.open(), qPrintable(store.fault()));
        for (long n : std::as_const(confirmed))
            QVERIFY2(store.list(ListKind::Banlist).find(QStringLiteral("w%1").arg(n)),
                     qPrintable(QStringLiteral("w%1 was confirmed but is missing").arg(n)));
        qInfo("%d kills, %lld confirmed changes, all there", kills, qlonglong(confirmed.size()));
    }
};

QTEST_GUILESS_MAIN(TestListStore)
#include "tst_liststore.moc"
