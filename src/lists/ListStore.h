#pragma once

#include "lists/ListIndex.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <array>
#include <limits>

// The lists in a database, shared by every bot that names the same one: an SQLite file
// (by default <profile>/corvane.db) or a PostgreSQL server given as
// postgresql://user:password@host:port/dbname.
//
// The lists are read once and kept in memory; each change is one transaction and updates
// memory once it is committed. Changes made elsewhere reach this store within seconds
// (PostgreSQL's notifications; for SQLite, its data version polled each second) and are
// read again. While the database cannot be used (it cannot be opened, is locked, corrupt,
// read-only or unreachable) the store reports it once, keeps the lists it last read,
// refuses changes with the reason, and tries again with a growing wait.
class ListStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
public:
    enum class Status
    {
        Closed,
        Open,
        Failed,
    };
    Q_ENUM(Status)
    enum class Backend
    {
        Sqlite,
        Postgres,
    };

    explicit ListStore(const QString& location, QObject* parent = nullptr);
    ~ListStore() override;

    static QString defaultLocation(const QString& profileDirectory);
    // The location with any password replaced by "***", for messages.
    static QString shownLocation(const QString& location);

    const QString& location() const { return m_location; }
    Backend backend() const { return m_backend; }
    Status status() const { return m_status; }
    bool isOpen() const { return m_status == Status::Open; }
    // Why the store is not open; empty while it is.
    const QString& fault() const { return m_fault; }

    const ListIndex& list(ListKind kind) const { return m_lists[size_t(kind)]; }

    // Each change returns an empty string when it was committed, or why nothing changed.
    // Adding an entry whose pattern is listed already replaces it (its match count stays).
    // With replacing, the entry of that pattern gives way to this one in the same
    // transaction (an edit that changes the pattern).
    QString add(const ListEntry& entry, const QString& replacing = {});
    QString remove(ListKind kind, const QString& pattern);
    // Counts one more match of the entry; kept in memory even when it cannot be written.
    void recordMatch(ListKind kind, const QString& pattern);

    // Plain text, one entry a line: the pattern, a tab, the reason. Blank lines and lines
    // starting with "#" are skipped; every other line that is not an entry is named in
    // faults and the rest are added in one transaction.
    struct ImportResult
    {
        int imported = 0;
        QStringList faults; // "line 12: ..."
        QString refused;    // set when nothing could be written
    };
    ImportResult importText(ListKind kind, const QString& text, const QString& addedBy);
    QString exportText(ListKind kind) const;

    // Drops the entries whose time is up: from the database in one transaction, and from
    // memory. Done when the store opens and at each check for changes, so an entry is gone
    // within a check's interval of its expiry. Returns how many left memory.
    int purgeExpired();

    // How often the database is checked for changes made elsewhere, and whether it can
    // still be reached, and expired entries are purged (1 s by default).
    void setPollInterval(int milliseconds) { m_poll.setInterval(milliseconds); }
    // The first wait before another try after a failure; it doubles up to a minute.
    void setFirstRetryDelay(int milliseconds) { m_firstRetryDelay = milliseconds; }

public Q_SLOTS:
    // Opens the database, brings its tables up to date and reads the lists. Returns
    // whether it is open; on failure it reports, and tries again later by itself.
    bool open();
    void close();

Q_SIGNALS:
    void statusChanged(ListStore::Status status);
    // Once for each failure, not for each try that fails again.
    void faultRaised(const QString& text);
    void recovered();
    // The lists in memory changed, through this store or elsewhere.
    void listsChanged();

private:
    bool openConnection();
    bool migrate();
    bool load();
    int dropExpired();
    void noteExpiry(const ListEntry& entry);
    void checkForChanges();
    void fail(const QString& what);
    void scheduleRetry();
    void setStatus(Status status);
    QString refusal() const;
    // Runs the work in one transaction; on any failure rolls back and returns the reason.
    template <typename Work> QString transaction(Work work);
    QString lastError() const;

    QString m_location;
    Backend m_backend = Backend::Sqlite;
    QString m_connection; // the QSqlDatabase connection name while one is open
    Status m_status = Status::Closed;
    QString m_fault;
    bool m_reported = false; // the current failure has been reported
    std::array<ListIndex, 4> m_lists;
    qint64 m_dataVersion = -1;
    // The earliest expiry of an entry in memory (milliseconds since the epoch); none: max.
    qint64 m_nextExpiry = std::numeric_limits<qint64>::max();
    QTimer m_poll;
    QTimer m_retry;
    int m_firstRetryDelay = 1000;
    int m_retryDelay = 0;
    int m_serial = 0;
    mutable QString m_lastError;
};
