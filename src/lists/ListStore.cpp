#include "lists/ListStore.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QVariant>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString NotifyChannel = QStringLiteral("corvane_lists");
constexpr int MaxRetryDelay = 60'000;

// Each step brings the tables from one version to the next; a database records the last
// step it took in corvane_schema. Steps are only ever appended.
const QStringList Migrations[] = {
    {
        QStringLiteral("CREATE TABLE list_entries ("
                       " kind TEXT NOT NULL,"
                       " pattern TEXT NOT NULL,"
                       " pattern_key TEXT NOT NULL,"
                       " reason TEXT NOT NULL DEFAULT '',"
                       " added_by TEXT NOT NULL DEFAULT '',"
                       " added_at BIGINT NOT NULL,"
                       " expires_at BIGINT,"
                       " times_matched BIGINT NOT NULL DEFAULT 0,"
                       " PRIMARY KEY (kind, pattern_key))"),
    },
};
constexpr int SchemaVersion = int(std::size(Migrations));

bool isPostgresUrl(const QString& location)
{
    return location.startsWith(QLatin1String("postgresql://")) ||
           location.startsWith(QLatin1String("postgres://"));
}

QVariant nullableTime(const std::optional<QDateTime>& time)
{
    if (!time)
        return QVariant(QMetaType::fromType<qlonglong>());
    return qlonglong(time->toMSecsSinceEpoch());
}

// A null string would be bound as NULL.
QString notNull(const QString& value)
{
    return value.isNull() ? QStringLiteral("") : value;
}

} // namespace

ListStore::ListStore(const QString& location, QObject* parent)
    : QObject(parent), m_location(location),
      m_backend(isPostgresUrl(location) ? Backend::Postgres : Backend::Sqlite)
{
    m_poll.setInterval(1000);
    connect(&m_poll, &QTimer::timeout, this, &ListStore::checkForChanges);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &ListStore::open);
}

ListStore::~ListStore()
{
    close();
}

QString ListStore::defaultLocation(const QString& profileDirectory)
{
    return QDir(profileDirectory).filePath(QStringLiteral("corvane.db"));
}

QString ListStore::shownLocation(const QString& location)
{
    if (!isPostgresUrl(location))
        return location;
    QUrl url(location);
    if (!url.password().isEmpty())
        url.setPassword(QStringLiteral("***"));
    return url.toString();
}

QString ListStore::lastError() const
{
    return m_lastError;
}

namespace {

// A failed query's reason; a connection the server ended may give none.
QString failure(const QSqlQuery& query)
{
    const QString text = query.lastError().text().trimmed();
    return text.isEmpty() ? QStringLiteral("the connection to the database was lost") : text;
}

} // namespace

void ListStore::setStatus(Status status)
{
    if (m_status == status)
        return;
    m_status = status;
    Q_EMIT statusChanged(status);
}

QString ListStore::refusal() const
{
    return QStringLiteral("the lists cannot be changed: ") + m_fault;
}

void ListStore::fail(const QString& what)
{
    close();
    m_fault = what;
    setStatus(Status::Failed);
    if (!m_reported) {
        m_reported = true;
        Q_EMIT faultRaised(QStringLiteral("The lists' database %1 cannot be used: %2. The bot "
                                          "keeps the lists it last read and tries again.")
                               .arg(shownLocation(m_location), what));
    }
    scheduleRetry();
}

void ListStore::scheduleRetry()
{
    m_retryDelay = m_retryDelay == 0 ? m_firstRetryDelay : qMin(m_retryDelay * 2, MaxRetryDelay);
    m_retry.start(m_retryDelay);
}

void ListStore::close()
{
    m_poll.stop();
    if (m_connection.isEmpty())
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
    m_connection.clear();
    if (m_status == Status::Open)
        setStatus(Status::Closed);
}

bool ListStore::open()
{
    m_retry.stop();
    close();
    if (!openConnection()) {
        fail(m_lastError);
        return false;
    }
    if (!migrate()) {
        // A database that cannot be written (read-only, or tables of a newer version) may
        // still be read: its lists are enforced while changes are refused.
        const QString why = m_lastError;
        if (load())
            Q_EMIT listsChanged();
        fail(why);
        return false;
    }
    if (!load()) {
        fail(m_lastError);
        return false;
    }
    dropExpired();
    const bool wasFailed = m_status == Status::Failed;
    m_fault.clear();
    m_reported = false;
    m_retryDelay = 0;
    setStatus(Status::Open);
    m_poll.start();
    if (wasFailed)
        Q_EMIT recovered();
    Q_EMIT listsChanged();
    return true;
}

bool ListStore::openConnection()
{
    m_connection = QStringLiteral("corvane-lists-%1-%2").arg(quintptr(this)).arg(++m_serial);
    if (m_backend == Backend::Postgres) {
        const QUrl url(m_location);
        if (!url.isValid() || url.host().isEmpty() || url.path().size() < 2) {
            m_lastError = QStringLiteral("not a postgresql://user:password@host:port/dbname URL");
            return false;
        }
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
            m_lastError = QStringLiteral("Qt's PostgreSQL driver (libqt6sql6-psql) is missing");
            return false;
        }
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_connection);
        db.setHostName(url.host());
        db.setPort(url.port(5432));
        db.setUserName(url.userName());
        db.setPassword(url.password());
        db.setDatabaseName(url.path().mid(1));
        db.setConnectOptions(QStringLiteral("connect_timeout=5"));
        if (!db.open()) {
            m_lastError = db.lastError().text().trimmed();
            return false;
        }
        QSqlQuery(db).exec(QStringLiteral("SET client_min_messages TO WARNING"));
        if (!db.driver()->subscribeToNotification(NotifyChannel)) {
            m_lastError = QStringLiteral("cannot listen for changes: ") + db.lastError().text();
            return false;
        }
        connect(db.driver(), &QSqlDriver::notification, this,
                [this](const QString& name, QSqlDriver::NotificationSource source) {
                    if (name != NotifyChannel || source != QSqlDriver::OtherSource)
                        return;
                    // Read again once the driver has finished delivering.
                    QMetaObject::invokeMethod(
                        this,
                        [this] {
                            if (m_status != Status::Open)
                                return;
                            if (load())
                                Q_EMIT listsChanged();
                            else
                                fail(m_lastError);
                        },
                        Qt::QueuedConnection);
                });
        return true;
    }

    // SQLite: a regular file of its own, readable by its owner alone. Anything else at the
    // path (a folder, a link, a device) is left alone.
    const QFileInfo info(m_location);
    if (info.isSymLink()) {
        m_lastError = QStringLiteral("%1 is a symbolic link").arg(m_location);
        return false;
    }
    if (info.exists() && !info.isFile()) {
        m_lastError = QStringLiteral("%1 is not a regular file").arg(m_location);
        return false;
    }
    if (!info.exists()) {
        QDir().mkpath(info.absolutePath());
        const int fd = ::open(QFile::encodeName(m_location).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) {
            m_lastError = QStringLiteral("%1 cannot be created: %2")
                              .arg(m_location, QString::fromLocal8Bit(strerror(errno)));
            return false;
        }
        if (fd >= 0)
            ::close(fd);
    } else if (info.ownerId() == ::geteuid()) {
        ::chmod(QFile::encodeName(m_location).constData(), 0600);
    }
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
        m_lastError = QStringLiteral("Qt's SQLite driver (libqt6sql6-sqlite) is missing");
        return false;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(m_location);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=3000"));
    if (!db.open()) {
        m_lastError = db.lastError().text().trimmed();
        return false;
    }
    QSqlQuery query(db);
    for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL"}) {
        if (!query.exec(QLatin1String(pragma))) {
            m_lastError = failure(query);
            return false;
        }
    }
    return true;
}

template <typename Work> QString ListStore::transaction(Work work)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery query(db);
    const QString begin =
        m_backend == Backend::Sqlite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN");
    if (!query.exec(begin))
        return failure(query);
    QString fault = work(db);
    if (fault.isEmpty() && m_backend == Backend::Postgres &&
        !query.exec(QStringLiteral("NOTIFY ") + NotifyChannel))
        fault = failure(query);
    if (fault.isEmpty() && !query.exec(QStringLiteral("COMMIT")))
        fault = failure(query);
    if (!fault.isEmpty())
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
    return fault;
}

bool ListStore::migrate()
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    // Two bots may start on a new database at the same moment: the loser of the race
    // tries once more and then finds the tables made.
    for (int attempt = 0; attempt < 3; ++attempt) {
        QSqlQuery create(db);
        if (!create.exec(QStringLiteral(
                "CREATE TABLE IF NOT EXISTS corvane_schema (version INTEGER NOT NULL)"))) {
            m_lastError = failure(create);
            continue;
        }
        m_lastError = transaction([&](QSqlDatabase& db) -> QString {
            QSqlQuery query(db);
            if (m_backend == Backend::Postgres &&
                !query.exec(QStringLiteral("LOCK TABLE corvane_schema IN EXCLUSIVE MODE")))
                return failure(query);
            if (!query.exec(QStringLiteral("SELECT MAX(version) FROM corvane_schema")))
                return failure(query);
            const int version = query.next() ? query.value(0).toInt() : 0;
            if (version > SchemaVersion)
                return QStringLiteral("it was written by a newer Corvane (tables version %1)")
                    .arg(version);
            if (version == SchemaVersion)
                return {};
            for (int step = version; step < SchemaVersion; ++step) {
                for (const QString& statement : Migrations[step]) {
                    if (!query.exec(statement))
                        return failure(query);
                }
            }
            if (!query.exec(QStringLiteral("DELETE FROM corvane_schema")) ||
                !query.exec(QStringLiteral("INSERT INTO corvane_schema (version) VALUES (%1)")
                                .arg(SchemaVersion)))
                return failure(query);
            return {};
        });
        if (m_lastError.isEmpty() || m_lastError.contains(QLatin1String("newer Corvane")))
            break;
    }
    return m_lastError.isEmpty();
}

bool ListStore::load()
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (m_backend == Backend::Sqlite) {
        if (!query.exec(QStringLiteral("PRAGMA data_version")) || !query.next()) {
            m_lastError = failure(query);
            return false;
        }
        m_dataVersion = query.value(0).toLongLong();
    }
    if (!query.exec(QStringLiteral("SELECT kind, pattern, reason, added_by, added_at, expires_at,"
                                   " times_matched FROM list_entries"))) {
        m_lastError = failure(query);
        return false;
    }
    std::array<ListIndex, 4> lists;
    // Reasons and adders repeat across many entries: one copy of each text.
    QSet<QString> texts;
    auto shared = [&texts](const QString& text) { return *texts.insert(text); };
    while (query.next()) {
        const std::optional<ListKind> kind = listKindFromName(query.value(0).toString());
        if (!kind)
            continue; // a list a newer version keeps
        ListEntry entry;
        entry.kind = *kind;
        entry.pattern = query.value(1).toString();
        entry.reason = shared(query.value(2).toString());
        entry.addedBy = shared(query.value(3).toString());
        entry.addedAt = QDateTime::fromMSecsSinceEpoch(query.value(4).toLongLong(), Qt::UTC);
        if (!query.value(5).isNull())
            entry.expiresAt = QDateTime::fromMSecsSinceEpoch(query.value(5).toLongLong(), Qt::UTC);
        entry.timesMatched = query.value(6).toLongLong();
        lists[size_t(*kind)].insert(entry);
    }
    if (query.lastError().isValid()) {
        m_lastError = failure(query);
        return false;
    }
    m_lists = std::move(lists);
    m_nextExpiry = std::numeric_limits<qint64>::max();
    for (const ListIndex& list : m_lists) {
        for (const ListEntry& entry : list.entries())
            noteExpiry(entry);
    }
    return true;
}

void ListStore::noteExpiry(const ListEntry& entry)
{
    if (entry.expiresAt)
        m_nextExpiry = qMin(m_nextExpiry, entry.expiresAt->toMSecsSinceEpoch());
}

int ListStore::purgeExpired()
{
    const int purged = dropExpired();
    if (purged > 0)
        Q_EMIT listsChanged();
    return purged;
}

int ListStore::dropExpired()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const qint64 nowMs = now.toMSecsSinceEpoch();
    if (nowMs < m_nextExpiry)
        return 0;
    if (!m_connection.isEmpty()) {
        // Every bot on the database may do this at the same moment: deleting what is gone
        // already does no harm. A database that refuses it keeps the entries, which match
        // nothing, until the next try.
        transaction([&](QSqlDatabase& db) -> QString {
            QSqlQuery query(db);
            query.prepare(QStringLiteral(
                "DELETE FROM list_entries WHERE expires_at IS NOT NULL AND expires_at <= ?"));
            query.addBindValue(qlonglong(nowMs));
            return query.exec() ? QString() : failure(query);
        });
    }
    int purged = 0;
    m_nextExpiry = std::numeric_limits<qint64>::max();
    for (ListIndex& list : m_lists) {
        for (const ListEntry& entry : list.entries()) {
            if (entry.expired(now)) {
                list.remove(entry.pattern);
                ++purged;
            } else {
                noteExpiry(entry);
            }
        }
    }
    return purged;
}

void ListStore::checkForChanges()
{
    if (m_status != Status::Open)
        return;
    QString fault;
    bool changed = false;
    {
        QSqlQuery query(QSqlDatabase::database(m_connection, false));
        if (m_backend == Backend::Postgres) {
            // Notifications bring the changes; this only finds a server that went away.
            if (!query.exec(QStringLiteral("SELECT 1")))
                fault = failure(query);
        } else if (!query.exec(QStringLiteral("PRAGMA data_version")) || !query.next()) {
            fault = failure(query);
        } else {
            changed = query.value(0).toLongLong() != m_dataVersion;
        }
    }
    if (fault.isEmpty() && changed && !load())
        fault = m_lastError;
    if (fault.isEmpty() && dropExpired() > 0)
        changed = true;
    // The connection is closed only once no query on it is left.
    if (!fault.isEmpty())
        fail(fault);
    else if (changed)
        Q_EMIT listsChanged();
}

QString ListStore::add(const ListEntry& entry, const QString& replacing)
{
    if (const QString fault = ListRules::patternFault(entry.kind, entry.pattern); !fault.isEmpty())
        return QStringLiteral("\"%1\" cannot be listed: %2")
            .arg(entry.pattern.left(ListRules::MaxPhraseLength), fault);
    if (const QString fault = ListRules::reasonFault(entry.reason); !fault.isEmpty())
        return fault;
    if (m_status != Status::Open)
        return refusal();
    ListEntry stored = entry;
    if (!stored.addedAt.isValid())
        stored.addedAt = QDateTime::currentDateTimeUtc();
    const bool renaming = !replacing.isEmpty() && UserName::key(replacing) != stored.key();
    if (const ListEntry* old = list(entry.kind).find(renaming ? replacing : entry.pattern))
        stored.timesMatched = old->timesMatched;
    const QString fault = transaction([&](QSqlDatabase& db) -> QString {
        QSqlQuery query(db);
        if (renaming) {
            query.prepare(
                QStringLiteral("DELETE FROM list_entries WHERE kind = ? AND pattern_key = ?"));
            query.addBindValue(listKindName(stored.kind));
            query.addBindValue(UserName::key(replacing));
            if (!query.exec())
                return failure(query);
        }
        query.prepare(QStringLiteral(
            "INSERT INTO list_entries (kind, pattern, pattern_key, reason, added_by, added_at,"
            " expires_at, times_matched) VALUES (?, ?, ?, ?, ?, ?, ?, 0)"
            " ON CONFLICT (kind, pattern_key) DO UPDATE SET pattern = excluded.pattern,"
            " reason = excluded.reason, added_by = excluded.added_by,"
            " added_at = excluded.added_at, expires_at = excluded.expires_at"));
        query.addBindValue(listKindName(stored.kind));
        query.addBindValue(stored.pattern);
        query.addBindValue(stored.key());
        query.addBindValue(notNull(stored.reason));
        query.addBindValue(notNull(stored.addedBy));
        query.addBindValue(qlonglong(stored.addedAt.toMSecsSinceEpoch()));
        query.addBindValue(nullableTime(stored.expiresAt));
        if (!query.exec())
            return failure(query);
        if (renaming) {
            // The count goes with the entry to its new pattern.
            query.prepare(QStringLiteral("UPDATE list_entries SET times_matched = ? WHERE kind = ?"
                                         " AND pattern_key = ?"));
            query.addBindValue(stored.timesMatched);
            query.addBindValue(listKindName(stored.kind));
            query.addBindValue(stored.key());
            if (!query.exec())
                return failure(query);
        }
        return {};
    });
    if (!fault.isEmpty()) {
        fail(fault);
        return refusal();
    }
    if (renaming)
        m_lists[size_t(stored.kind)].remove(replacing);
    m_lists[size_t(stored.kind)].insert(stored);
    noteExpiry(stored);
    Q_EMIT listsChanged();
    return {};
}

QString ListStore::remove(ListKind kind, const QString& pattern)
{
    if (m_status != Status::Open)
        return refusal();
    if (!list(kind).find(pattern))
        return QStringLiteral("\"%1\" is not on the %2")
            .arg(pattern.left(ListRules::MaxPhraseLength), listKindName(kind));
    const QString fault = transaction([&](QSqlDatabase& db) -> QString {
        QSqlQuery query(db);
        query.prepare(
            QStringLiteral("DELETE FROM list_entries WHERE kind = ? AND pattern_key = ?"));
        query.addBindValue(listKindName(kind));
        query.addBindValue(UserName::key(pattern));
        return query.exec() ? QString() : failure(query);
    });
    if (!fault.isEmpty()) {
        fail(fault);
        return refusal();
    }
    m_lists[size_t(kind)].remove(pattern);
    Q_EMIT listsChanged();
    return {};
}

void ListStore::recordMatch(ListKind kind, const QString& pattern)
{
    const ListEntry* found = list(kind).find(pattern);
    if (!found)
        return;
    ListEntry counted = *found;
    ++counted.timesMatched;
    m_lists[size_t(kind)].insert(counted);
    if (m_status != Status::Open)
        return;
    // Not a change of the lists: no notification, and a failure is found by the next check.
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.prepare(QStringLiteral("UPDATE list_entries SET times_matched = times_matched + 1"
                                 " WHERE kind = ? AND pattern_key = ?"));
    query.addBindValue(listKindName(kind));
    query.addBindValue(counted.key());
    query.exec();
}

ListStore::ImportResult ListStore::importText(ListKind kind, const QString& text,
                                              const QString& addedBy)
{
    ImportResult result;
    QList<ListEntry> entries;
    const QStringList lines = text.split(u'\n');
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.trimmed().isEmpty() || line.startsWith(u'#'))
            continue;
        const qsizetype tab = line.indexOf(u'\t');
        ListEntry entry;
        entry.kind = kind;
        entry.pattern = tab < 0 ? line : line.left(tab);
        entry.reason = tab < 0 ? QString() : line.mid(tab + 1);
        entry.addedBy = addedBy;
        entry.addedAt = now;
        QString fault = ListRules::patternFault(kind, entry.pattern);
        if (fault.isEmpty())
            fault = ListRules::reasonFault(entry.reason);
        if (!fault.isEmpty()) {
            result.faults.append(QStringLiteral("line %1: \"%2\": %3")
                                     .arg(i + 1)
                                     .arg(entry.pattern.left(ListRules::MaxPatternLength), fault));
            continue;
        }
        entries.append(entry);
    }
    if (entries.isEmpty())
        return result;
    if (m_status != Status::Open) {
        result.refused = refusal();
        return result;
    }
    const QString fault = transaction([&](QSqlDatabase& db) -> QString {
        QSqlQuery query(db);
        query.prepare(QStringLiteral(
            "INSERT INTO list_entries (kind, pattern, pattern_key, reason, added_by, added_at,"
            " expires_at, times_matched) VALUES (?, ?, ?, ?, ?, ?, NULL, 0)"
            " ON CONFLICT (kind, pattern_key) DO UPDATE SET pattern = excluded.pattern,"
            " reason = excluded.reason, added_by = excluded.added_by,"
            " added_at = excluded.added_at, expires_at = NULL"));
        for (const ListEntry& entry : std::as_const(entries)) {
            query.addBindValue(listKindName(kind));
            query.addBindValue(entry.pattern);
            query.addBindValue(entry.key());
            query.addBindValue(notNull(entry.reason));
            query.addBindValue(notNull(entry.addedBy));
            query.addBindValue(qlonglong(entry.addedAt.toMSecsSinceEpoch()));
            if (!query.exec())
                return failure(query);
        }
        return {};
    });
    if (!fault.isEmpty()) {
        fail(fault);
        result.refused = refusal();
        return result;
    }
    for (ListEntry entry : std::as_const(entries)) {
        if (const ListEntry* old = list(kind).find(entry.pattern))
            entry.timesMatched = old->timesMatched;
        m_lists[size_t(kind)].insert(entry);
    }
    result.imported = int(entries.size());
    Q_EMIT listsChanged();
    return result;
}

QString ListStore::exportText(ListKind kind) const
{
    QString text;
    for (const ListEntry& entry : list(kind).entries())
        text += entry.pattern + u'\t' + entry.reason + u'\n';
    return text;
}
