/*
 * Keeps the channel's user rows in insertion order in a vector of slots, where a removed row
 * leaves a dead slot. A Fenwick tree over the slots holds 1 for each live slot, so slotOf and
 * positionOf convert between a shown row and its slot in O(log n). Two hashes map case-folded
 * names, and the part after "*", to lists of slots. indexSlot and unindexSlot keep them in step.
 * rebuild compacts the slots, sizes the tree to twice the live count (at least 64) and reindexes.
 * Edits tell views through the model's reset, insert, remove and dataChanged signals.
 */
#include "roster/UserListModel.h"

#include "client/UserName.h"

#include <algorithm>

namespace {

// The smallest tree capacity: clear and rebuild never size the tree below 64 slots.
constexpr int MinCapacity = 64;

QString key(const QString& name)
{
    return UserName::key(name);
}

} // namespace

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
    // A row at or past count() returns no data, since slotOf expects an existing row.
    if (!index.isValid() || index.row() >= count())
        return {};
    const Row& row = slotAt(index.row());
    if (role == Qt::DisplayRole) {
        if (index.column() == NameColumn)
            return row.text;
        // Only the first sub-item is shown; later ones are kept but not displayed.
        return row.subItems.isEmpty() ? QString() : row.subItems.first();
    }
    // Every cell takes the one list-wide colour.
    if (role == Qt::ForegroundRole)
        return toQColor(m_textColour);
    // A row made by addRow alone has no tooltip until setUserInfo fills it in.
    if (role == Qt::ToolTipRole && row.hasInfo)
        return describe(row.ping, row.flags, row.product);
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
    // An empty model with dead slots is compacted without a reset, since views already see zero
    // rows.
    if (m_count == 0 && m_slots.empty())
        return;
    const bool shown = m_count > 0;
    if (shown)
        beginResetModel();
    m_slots.clear();
    m_tree.assign(MinCapacity + 1, 0);
    m_count = 0;
    m_byName.clear();
    m_byAccount.clear();
    if (shown)
        endResetModel();
}

int UserListModel::addRow(const QString& text)
{
    // The new slot's 1-based tree index is m_slots.size() + 1, so the tree must be at least
    // m_slots.size() + 2 long. For example, a tree of size 65 takes slots up to 63; adding slot 64
    // calls rebuild first.
    if (m_tree.size() < m_slots.size() + 2)
        rebuild();
    // Slots are only appended, so a new row is always last and its position is the old count.
    const int row = count();
    beginInsertRows({}, row, row);
    const int slot = int(m_slots.size());
    Row r;
    r.text = text;
    m_slots.push_back(std::move(r));
    treeAdd(slot, 1);
    ++m_count;
    indexSlot(slot);
    endInsertRows();
    return row;
}

int UserListModel::findByText(const QString& name) const
{
    return firstRow(m_byName, key(name));
}

int UserListModel::findUser(const QString& name) const
{
    // The exact name comes first. For "Bob*acct" the lookup then tries a row whose text is "acct",
    // then any row whose own part after "*" is "acct".
    if (const int row = findByText(name); row >= 0)
        return row;
    const QString account = accountPart(name);
    if (!account.isEmpty()) {
        // "character*account" or "*account": the row "account", or another form of it.
        if (const int row = findByText(account); row >= 0)
            return row;
        return firstRow(m_byAccount, key(account));
    }
    if (name.contains(u'*'))
        return -1; // ends in "*": no account to match
    // "account": the row "character*account".
    return firstRow(m_byAccount, key(name));
}

void UserListModel::appendSubItem(int row, const QString& text)
{
    Row& r = m_slots[size_t(slotOf(row))];
    r.subItems.append(text);
    // Only the first sub-item is displayed, so only the first append changes what a view shows.
    if (r.subItems.size() == 1)
        Q_EMIT dataChanged(index(row, LagColumn), index(row, LagColumn));
}

void UserListModel::setUserInfo(int row, qint32 ping, qint32 flags, const QString& product)
{
    Row& r = m_slots[size_t(slotOf(row))];
    // The ping replaces every earlier sub-item, and both columns and the tooltip change.
    r.subItems = QStringList{QString::number(ping)};
    r.ping = ping;
    r.flags = flags;
    r.product = product;
    r.hasInfo = true;
    Q_EMIT dataChanged(index(row, NameColumn), index(row, LagColumn));
}

void UserListModel::removeAt(int row)
{
    const int slot = slotOf(row);
    beginRemoveRows({}, row, row);
    unindexSlot(slot);
    Row& r = m_slots[size_t(slot)];
    // The dead slot keeps its place, so later slots keep the numbers the hashes store.
    r = Row{};
    r.alive = false;
    treeAdd(slot, -1);
    --m_count;
    endRemoveRows();
    // Keep dead slots from outgrowing the live ones (positions do not change).
    const auto dead = qsizetype(m_slots.size()) - m_count;
    // Compaction runs only when more than 4096 dead slots also outnumber the live ones. After it,
    // at least 4097 removals pass before the next one.
    if (dead > 4096 && dead > m_count)
        rebuild();
}

void UserListModel::setTextColour(Colour colour)
{
    if (m_textColour == colour)
        return;
    m_textColour = colour;
    if (count() > 0)
        Q_EMIT dataChanged(index(0, 0), index(count() - 1, ColumnCount - 1), {Qt::ForegroundRole});
}

QString UserListModel::productName(const QString& code)
{
    static const QHash<QString, QString> names{
        {QStringLiteral("STAR"), QStringLiteral("StarCraft")},
        {QStringLiteral("SEXP"), QStringLiteral("StarCraft: Brood War")},
        {QStringLiteral("JSTR"), QStringLiteral("StarCraft (Japanese)")},
        {QStringLiteral("SSHR"), QStringLiteral("StarCraft Shareware")},
        {QStringLiteral("W2BN"), QStringLiteral("WarCraft II Battle.net Edition")},
        {QStringLiteral("D2DV"), QStringLiteral("Diablo II")},
        {QStringLiteral("D2XP"), QStringLiteral("Diablo II: Lord of Destruction")},
        {QStringLiteral("DRTL"), QStringLiteral("Diablo")},
        {QStringLiteral("DSHR"), QStringLiteral("Diablo Shareware")},
        {QStringLiteral("WAR3"), QStringLiteral("WarCraft III")},
        {QStringLiteral("W3XP"), QStringLiteral("WarCraft III: The Frozen Throne")},
        {QStringLiteral("CHAT"), QStringLiteral("Chat client")},
    };
    if (code.isEmpty())
        return QStringLiteral("unknown");
    return names.value(code, code);
}

QString UserListModel::flagWords(qint32 flags)
{
    static const QList<QPair<quint32, QString>> words{
        {0x01, QStringLiteral("Blizzard representative")},
        {0x02, QStringLiteral("channel operator")},
        {0x04, QStringLiteral("speaker")},
        {0x08, QStringLiteral("Battle.net administrator")},
        {0x10, QStringLiteral("plug (no UDP)")},
        {0x20, QStringLiteral("squelched")},
        {0x40, QStringLiteral("special guest")},
    };
    // Each known bit is cleared once named, and whatever stays set is shown in hex. For example,
    // 0x82 gives "channel operator, other flags 0x80".
    auto bits = quint32(flags);
    QStringList out;
    for (const auto& [bit, word] : words) {
        if (bits & bit) {
            out << word;
            bits &= ~bit;
        }
    }
    if (bits != 0)
        out << QStringLiteral("other flags 0x%1").arg(bits, 0, 16);
    return out.isEmpty() ? QStringLiteral("none") : out.join(QStringLiteral(", "));
}

QString UserListModel::describe(qint32 ping, qint32 flags, const QString& product)
{
    return QStringLiteral("Product: %1\nFlags: %2\nPing: %3")
        .arg(productName(product), flagWords(flags),
             ping == -1 ? QStringLiteral("-1 (never answered)")
                        : QString::number(ping) + QStringLiteral(" ms"));
}

int UserListModel::slotOf(int row) const
{
    // The slot holding the (row + 1)-th live row: descend the tree.
    const int capacity = int(m_tree.size()) - 1;
    // step starts at the largest power of two within the capacity. A node is taken only while its
    // count stays below the rows still needed. With live slots 0, 2 and 3, row 1 (remaining 2)
    // passes the nodes holding 3, takes tree[2]=1, then refuses tree[3]=1, and ends at slot 2.
    int step = 1;
    while (step * 2 <= capacity)
        step *= 2;
    int pos = 0;
    int remaining = row + 1;
    for (; step > 0; step /= 2) {
        if (pos + step <= capacity && m_tree[size_t(pos + step)] < remaining) {
            pos += step;
            remaining -= m_tree[size_t(pos)];
        }
    }
    return pos; // 1-based pos + 1 is the slot's tree index, so pos is the 0-based slot
}

int UserListModel::positionOf(int slot) const
{
    int live = 0;
    // This is the prefix sum of live slots up to and including this slot; minus one gives its
    // 0-based position.
    for (int i = slot + 1; i > 0; i -= i & -i)
        live += m_tree[size_t(i)];
    return live - 1;
}

void UserListModel::treeAdd(int slot, int delta)
{
    // i & (~i + 1) is the lowest set bit of the unsigned index, which moves i to the next node
    // that covers this slot.
    for (auto i = size_t(slot) + 1; i < m_tree.size(); i += i & (~i + 1))
        m_tree[i] += delta;
}

void UserListModel::rebuild()
{
    std::vector<Row> live;
    live.reserve(size_t(m_count));
    // Moving only live rows renumbers the slots, which is why both indexes are rebuilt below.
    for (Row& r : m_slots) {
        if (r.alive)
            live.push_back(std::move(r));
    }
    m_slots = std::move(live);
    // Twice the live count leaves room for as many adds again before the next rebuild.
    const size_t capacity = std::max<size_t>(MinCapacity, m_slots.size() * 2);
    m_tree.assign(capacity + 1, 0);
    // Linear build: each node passes its sum up to its parent.
    for (size_t i = 1; i <= capacity; ++i) {
        if (i - 1 < m_slots.size())
            m_tree[i] += 1;
        // A parent's index is always greater than i, so each node's sum is complete before it is
        // passed on.
        const size_t parent = i + (i & (~i + 1));
        if (parent <= capacity)
            m_tree[parent] += m_tree[i];
    }
    m_byName.clear();
    m_byAccount.clear();
    for (int slot = 0; slot < int(m_slots.size()); ++slot)
        indexSlot(slot);
}

void UserListModel::indexSlot(int slot)
{
    const Row& r = m_slots[size_t(slot)];
    // Slots are indexed in increasing order, so each list stays sorted and first() is the earliest
    // row.
    m_byName[key(r.text)].append(slot);
    if (const QString account = accountPart(r.text); !account.isEmpty())
        m_byAccount[key(account)].append(slot);
}

void UserListModel::unindexSlot(int slot)
{
    const Row& r = m_slots[size_t(slot)];
    auto drop = [slot](QHash<QString, QList<int>>& index, const QString& k) {
        auto it = index.find(k);
        if (it == index.end())
            return;
        // An emptied list is erased, so names that have left do not stay in the hash.
        it->removeOne(slot);
        if (it->isEmpty())
            index.erase(it);
    };
    drop(m_byName, key(r.text));
    if (const QString account = accountPart(r.text); !account.isEmpty())
        drop(m_byAccount, key(account));
}

QString UserListModel::accountPart(const QString& text)
{
    return UserName::accountPart(text);
}

int UserListModel::firstRow(const QHash<QString, QList<int>>& index, const QString& k) const
{
    const auto it = index.constFind(k);
    if (it == index.constEnd() || it->isEmpty())
        return -1;
    return positionOf(it->first());
}
