#pragma once

#include "console/Palette.h"

#include <QAbstractTableModel>
#include <QStringList>

// The channel user list: rows of a name and its sub-items, in the order they were added.
// It is a display and a source of names, not a registry: duplicates are allowed, and the
// lookup by name ignores letter case and takes the first row in list order.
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

    int count() const { return int(m_rows.size()); }
    QString text(int row) const { return m_rows.at(row).text; }
    QStringList subItems(int row) const { return m_rows.at(row).subItems; }

    Colour textColour() const { return m_textColour; }
    void setTextColour(Colour colour);

private:
    struct Row
    {
        QString text;
        QStringList subItems;
    };
    QList<Row> m_rows;
    Colour m_textColour = Palette::White;
};
