#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QTest>
#include <QUrl>

// The PostgreSQL server the lists' tests run against as well as SQLite: the one named by
// CORVANE_TEST_PG_URL (scripts/pg-test-cluster.sh starts one and names it). Without it the
// PostgreSQL rows skip, except under CI=true, where they fail.
namespace testdb {

inline QString postgresUrl()
{
    return qEnvironmentVariable("CORVANE_TEST_PG_URL");
}

inline bool postgresRequired()
{
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

// Empties the server's lists, so that each test starts on a fresh database. Returns the
// fault, empty when none.
inline QString dropLists(const QString& url)
{
    const QString name = QStringLiteral("testdb-clean");
    QString fault;
    {
        const QUrl parsed(url);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(parsed.host());
        db.setPort(parsed.port(5432));
        db.setUserName(parsed.userName());
        db.setPassword(parsed.password());
        db.setDatabaseName(parsed.path().mid(1));
        if (!db.open()) {
            fault = db.lastError().text();
        } else {
            QSqlQuery query(db);
            if (!query.exec(QStringLiteral("DROP TABLE IF EXISTS list_entries, corvane_schema")))
                fault = query.lastError().text();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return fault;
}

// initTestCase_data() of a test that runs on both back ends: the column usePostgres, a row each.
inline void addBackendRows()
{
    QTest::addColumn<bool>("usePostgres");
    QTest::newRow("sqlite") << false;
    QTest::newRow("postgresql") << true;
}

} // namespace testdb

// In a test's init(): sets url to the PostgreSQL server, or skips the test (fails it under
// CI=true) when none is given.
#define CORVANE_POSTGRES_OR_SKIP(url)                                                              \
    do {                                                                                           \
        (url) = testdb::postgresUrl();                                                             \
        if ((url).isEmpty()) {                                                                     \
            if (testdb::postgresRequired())                                                        \
                QFAIL("CI=true but CORVANE_TEST_PG_URL is not set: the PostgreSQL tests must "     \
                      "run");                                                                      \
            QSKIP("no PostgreSQL server: run through scripts/pg-test-cluster.sh");                 \
        }                                                                                          \
    } while (false)

// In init() of a test on addBackendRows(): sets location to a new SQLite file of that name in
// the QTemporaryDir dir, or to the PostgreSQL server with its lists dropped (skipping as
// CORVANE_POSTGRES_OR_SKIP does when there is none).
#define CORVANE_LISTS_DATABASE(location, dir, fileName)                                            \
    do {                                                                                           \
        QFETCH_GLOBAL(bool, usePostgres);                                                          \
        if (usePostgres) {                                                                         \
            CORVANE_POSTGRES_OR_SKIP(location);                                                    \
            QCOMPARE(testdb::dropLists(location), QString());                                      \
        } else {                                                                                   \
            (location) = (dir).filePath(QStringLiteral(fileName));                                 \
        }                                                                                          \
    } while (false)
