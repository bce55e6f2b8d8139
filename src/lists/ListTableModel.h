#pragma once

#include "lists/ListRules.h"

#include <QAbstractTableModel>
#include <QPointer>

class ListStore;

// One list of a store as a table: pattern, reason, added by, added at, expires, times
// matched. It follows the store: a change made anywhere shows at once.
class ListTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column
    {
        Pattern,
        Reason,
        AddedBy,
        AddedAt,
        Expires,
        TimesMatched,
        ColumnCount
    };

    ListTableModel(ListStore* store, ListKind kind, QObject* parent = nullptr);

    ListKind kind() const { return m_kind; }
    const ListEntry& entry(int row) const { return m_entries.at(row); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // Reads the list again from the store's memory.
    void refresh();

private:
    QPointer<ListStore> m_store;
    ListKind m_kind;
    QList<ListEntry> m_entries;
};
