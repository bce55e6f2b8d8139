/*
 * Presents one kind of list from a ListStore as a six-column table for Qt views. The constructor
 * subscribes to the store's listsChanged signal and loads once. Each refresh copies that list's
 * entries into m_entries inside a model reset, so views always read that copy and never the store
 * itself. data() and headerData() turn each entry into text column by column, and the pattern is
 * also served under Qt::UserRole.
 */
#include "lists/ListTableModel.h"

#include "lists/ListStore.h"

namespace {

// Local time to the minute, used for the AddedAt and Expires columns.
QString shownTime(const QDateTime& time)
{
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm"));
}

} // namespace

ListTableModel::ListTableModel(ListStore* store, ListKind kind, QObject* parent)
    : QAbstractTableModel(parent), m_store(store), m_kind(kind)
{
    if (store)
        connect(store, &ListStore::listsChanged, this, &ListTableModel::refresh);
    refresh();
}

void ListTableModel::refresh()
{
    beginResetModel();
    // m_store is a QPointer, so once the store is destroyed it reads as null and the table comes
    // up empty.
    m_entries = m_store ? m_store->list(m_kind).entries() : QList<ListEntry>();
    endResetModel();
}

int ListTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

int ListTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ListTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const ListEntry& entry = m_entries[index.row()];
    // Every column gives the pattern under Qt::UserRole, so a caller can identify the row's entry
    // whichever column was used.
    if (role == Qt::UserRole)
        return entry.pattern;
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case Pattern:
        return entry.pattern;
    case Reason:
        return entry.reason;
    case AddedBy:
        return entry.addedBy;
    case AddedAt:
        return shownTime(entry.addedAt);
    case Expires:
        if (!entry.expiresAt)
            return QStringLiteral("never");
        return entry.expired(QDateTime::currentDateTimeUtc())
                   ? QStringLiteral("expired ") + shownTime(*entry.expiresAt)
                   : shownTime(*entry.expiresAt);
    case TimesMatched:
        return entry.timesMatched;
    }
    return {};
}

QVariant ListTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const char* const titles[] = {"Pattern",  "Reason",  "Added by",
                                         "Added at", "Expires", "Times matched"};
    // Titles follow the Column enum order; a section outside 0..ColumnCount-1 gives a null
    // QVariant.
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(titles[section])
                                                 : QVariant();
}
