#pragma once

#include "console/Palette.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QStringList>

#include <vector>

// The channel user list: rows of a name and its sub-items, in the order they were added.
// The lookup by name ignores letter case and takes the first row in list order.
//
// Rows are found by name through an index beside them, and a row's position and the row at
// a position cost O(log n), so a channel of a hundred thousand users (or a server that
// floods joins and leaves) costs no more per report than a small one.
class UserListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column
    {
        NameColumn,
        LagColumn,
        ColumnCount
    };

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    void clear();
    int addRow(const QString& text);           // returns the new row's position
    int findByText(const QString& name) const; // -1 when no row matches
    void appendSubItem(int row, const QString& text);
    void removeAt(int row);

    // The row of the user a report names, or -1. Besides the row of that very name, a
    // Diablo II user has two names: "character*account" when joining or present, and
    // "account" (or "*account") in other reports. Either form finds the row listed under
    // the other.
    int findUser(const QString& name) const;
    // What the server last said of the row's user: the ping becomes the row's only
    // sub-item (the "Lag" column), and the row's tooltip describes all three.
    void setUserInfo(int row, qint32 ping, qint32 flags, const QString& product);

    int count() const { return m_count; }
    QString text(int row) const { return slotAt(row).text; }
    QStringList subItems(int row) const { return slotAt(row).subItems; }

    Colour textColour() const { return m_textColour; }
    void setTextColour(Colour colour);

    // The tooltip's words for a user: product, flags and ping.
    static QString productName(const QString& code);
    static QString flagWords(qint32 flags);
    static QString describe(qint32 ping, qint32 flags, const QString& product);

private:
    struct Row
    {
        QString text;
        QStringList subItems;
        qint32 flags = 0;
        qint32 ping = 0;
        QString product;
        bool hasInfo = false;
        bool alive = true;
    };

    // Rows live in slots, in list order; a removed row leaves a dead slot until the next
    // compaction. A Fenwick tree over the slots counts the live ones, which turns a slot
    // into its position and back.
    int slotOf(int row) const;
    int positionOf(int slot) const;
    const Row& slotAt(int row) const { return m_slots[size_t(slotOf(row))]; }
    void treeAdd(int slot, int delta);
    void rebuild(); // drops dead slots and rebuilds the tree and the indexes
    void indexSlot(int slot);
    void unindexSlot(int slot);
    static QString accountPart(const QString& text); // after the first "*", or empty
    int firstRow(const QHash<QString, QList<int>>& index, const QString& key) const;

    std::vector<Row> m_slots;
    std::vector<int> m_tree; // 1-based; size is the slots' capacity + 1
    int m_count = 0;
    QHash<QString, QList<int>> m_byName;    // case-folded text -> slots in list order
    QHash<QString, QList<int>> m_byAccount; // case-folded part after "*" -> slots
    Colour m_textColour = Palette::White;
};
