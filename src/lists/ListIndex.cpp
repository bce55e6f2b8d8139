#include "lists/ListIndex.h"

#include <QSet>

#include <algorithm>

namespace {

size_t runHash(QStringView run)
{
    return qHash(run, size_t(0x5eed));
}

} // namespace

void ListIndex::clear()
{
    m_plain.clear();
    m_patterns.clear();
    m_buckets.clear();
    m_runLengths = 0;
}

QStringView ListIndex::longestRun(QStringView pattern)
{
    QStringView best;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= pattern.size(); ++i) {
        if (i == pattern.size() || pattern[i] == u'*' || pattern[i] == u'?') {
            if (i - start > best.size())
                best = pattern.mid(start, i - start);
            start = i + 1;
        }
    }
    return best;
}

void ListIndex::insert(const ListEntry& entry)
{
    const QString key = entry.key();
    if (!ListRules::hasWildcard(key)) {
        m_plain.insert_or_assign(key, entry);
        return;
    }
    auto [it, added] = m_patterns.insert_or_assign(key, entry);
    if (!added)
        return;
    // The map's nodes stay where they are, so the buckets may point at its keys.
    const QStringView run = longestRun(it->first);
    if (run.isEmpty() || run.size() > 64)
        return; // refused by the rules; kept but never matched
    m_buckets[runHash(run)].push_back(&it->first);
    m_runLengths |= std::uint64_t(1) << (run.size() - 1);
}

bool ListIndex::remove(const QString& pattern)
{
    const QString key = pattern.toCaseFolded();
    if (m_plain.erase(key))
        return true;
    const auto it = m_patterns.find(key);
    if (it == m_patterns.end())
        return false;
    const QStringView run = longestRun(it->first);
    if (!run.isEmpty() && run.size() <= 64) {
        const auto bucket = m_buckets.find(runHash(run));
        if (bucket != m_buckets.end()) {
            auto& keys = bucket->second;
            keys.erase(std::remove(keys.begin(), keys.end(), &it->first), keys.end());
            if (keys.empty())
                m_buckets.erase(bucket);
        }
    }
    m_patterns.erase(it);
    return true;
}

const ListEntry* ListIndex::find(const QString& pattern) const
{
    const QString key = pattern.toCaseFolded();
    if (const auto it = m_plain.find(key); it != m_plain.end())
        return &it->second;
    if (const auto it = m_patterns.find(key); it != m_patterns.end())
        return &it->second;
    return nullptr;
}

template <typename Visit> void ListIndex::visitCandidates(QStringView account, Visit visit) const
{
    if (m_buckets.empty())
        return;
    for (qsizetype length = 1; length <= std::min<qsizetype>(64, account.size()); ++length) {
        if (!(m_runLengths & (std::uint64_t(1) << (length - 1))))
            continue;
        for (qsizetype at = 0; at + length <= account.size(); ++at) {
            const auto bucket = m_buckets.find(runHash(account.mid(at, length)));
            if (bucket == m_buckets.end())
                continue;
            for (const QString* key : bucket->second) {
                if (!visit(*key))
                    return;
            }
        }
    }
}

const ListEntry* ListIndex::match(const QString& userName, const QDateTime& now) const
{
    const QString account = ListRules::accountOf(userName).toString().toCaseFolded();
    if (const auto it = m_plain.find(account); it != m_plain.end() && !it->second.expired(now))
        return &it->second;
    const ListEntry* found = nullptr;
    visitCandidates(account, [&](const QString& key) {
        if (!ListRules::globMatch(key, account))
            return true;
        const ListEntry& entry = m_patterns.at(key);
        if (entry.expired(now))
            return true;
        found = &entry;
        return false;
    });
    return found;
}

QList<ListEntry> ListIndex::matches(const QString& userName, const QDateTime& now) const
{
    QList<ListEntry> found;
    const QString account = ListRules::accountOf(userName).toString().toCaseFolded();
    if (const auto it = m_plain.find(account); it != m_plain.end() && !it->second.expired(now))
        found.append(it->second);
    QSet<QString> seen;
    visitCandidates(account, [&](const QString& key) {
        if (seen.contains(key) || !ListRules::globMatch(key, account))
            return true;
        seen.insert(key);
        const ListEntry& entry = m_patterns.at(key);
        if (!entry.expired(now))
            found.append(entry);
        return true;
    });
    return found;
}

QList<ListEntry> ListIndex::entries() const
{
    QList<ListEntry> all;
    all.reserve(size());
    for (const auto& [key, entry] : m_plain)
        all.append(entry);
    for (const auto& [key, entry] : m_patterns)
        all.append(entry);
    std::sort(all.begin(), all.end(), [](const ListEntry& a, const ListEntry& b) {
        return a.pattern.compare(b.pattern, Qt::CaseInsensitive) < 0;
    });
    return all;
}
