#include "roster/UserListModel.h"

int UserListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

int UserListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant UserListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const Row& row = m_rows.at(index.row());
    if (role == Qt::DisplayRole) {
        if (index.column() == NameColumn)
            return row.text;
        // Only the first sub-item is shown; later ones are kept but not displayed.
        return row.subItems.isEmpty() ? QString() : row.subItems.first();
    }
    if (role == Qt::ForegroundRole)
        return toQColor(m_textColour);
    return {};
}

QVariant UserListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == NameColumn ? QStringLiteral("Client/Username") : QStringLiteral("Lag");
}

void UserListModel::clear()
{
    if (m_rows.isEmpty())
        return;
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

int UserListModel::addRow(const QString& text)
{
    const int row = count();
    beginInsertRows({}, row, row);
    m_rows.append({text, {}});
    endInsertRows();
    return row;
}

int UserListModel::findByText(const QString& name) const
{
    for (int i = 0; i < count(); ++i)
        if (m_rows.at(i).text.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void UserListModel::appendSubItem(int row, const QString& text)
{
    m_rows[row].subItems.append(text);
    if (m_rows[row].subItems.size() == 1)
        Q_EMIT dataChanged(index(row, LagColumn), index(row, LagColumn));
}

void UserListModel::removeAt(int row)
{
    beginRemoveRows({}, row, row);
    m_rows.removeAt(row);
    endRemoveRows();
}

void UserListModel::setTextColour(Colour colour)
{
    if (m_textColour == colour)
        return;
    m_textColour = colour;
    if (count() > 0)
        Q_EMIT dataChanged(index(0, 0), index(count() - 1, ColumnCount - 1), {Qt::ForegroundRole});
}
