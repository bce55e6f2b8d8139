/*
 * Keeps plain names and wildcard patterns in two maps keyed by folded text. Each pattern with a
 * usable plain run is also filed by a hash of that run, with a bit set in a large filter and a bit
 * for the run's length. match and matches hash every piece of the account whose length some run
 * has, skip pieces whose filter bit is clear, and glob-test only the patterns in the buckets they
 * hit. The buckets hold pointers into m_patterns, so remove takes a pattern out of its bucket
 * before its map node is erased.
 */
#include "lists/ListIndex.h"

#include "client/Wildcard.h"

#include <QSet>

#include <algorithm>

namespace {

// FNV-1a over the UTF-16 units: cheap, and a name's pieces are hashed a unit at a time as
// they grow (see visitCandidates), so each costs one step.
constexpr std::uint64_t HashStart = 0xcbf29ce484222325ULL;
constexpr std::uint64_t HashPrime = 0x100000001b3ULL;

std::uint64_t hashStep(std::uint64_t hash, QChar c)
{
    return (hash ^ c.unicode()) * HashPrime;
}

size_t runHash(QStringView run)
{
    std::uint64_t hash = HashStart;
    for (QChar c : run)
        hash = hashStep(hash, c);
    return size_t(hash);
}

} // namespace

void ListIndex::clear()
{
    m_plain.clear();
    m_patterns.clear();
    m_buckets.clear();
    // The filter and the length bits go with the buckets; the next filed pattern makes the filter
    // again.
    m_filter.reset();
    m_runLengths = 0;
}

void ListIndex::insert(const ListEntry& entry)
{
    QString key = entry.key();
    if (key == entry.pattern)
        key = entry.pattern; // one copy of the text for both
    if (!ListRules::hasWildcard(key)) {
        m_plain.insert_or_assign(std::move(key), entry);
        return;
    }
    auto [it, added] = m_patterns.insert_or_assign(std::move(key), entry);
    // A pattern already present keeps its node and its bucket pointer, and only its entry is
    // replaced; the stored key, and so its run and hash, is unchanged.
    if (!added)
        return;
    // The map's nodes stay where they are, so the buckets may point at them.
    const QStringView run = Wildcard::longestPlainRun(it->first);
    // What the rules refuse (a database written by other hands may hold it) is kept but
    // never matched, so that no entry makes a join slow.
    if (run.isEmpty() || run.size() > 64 || it->first.size() > ListRules::MaxPhraseLength)
        return;
    const size_t hash = runHash(run);
    m_buckets[hash].push_back(&*it);
    if (!m_filter)
        m_filter = std::make_unique<std::bitset<FilterBits>>();
    m_filter->set(hash % FilterBits);
    // Bit n - 1 marks a run of n characters; the 64-character bound above keeps the shift inside
    // the mask.
    m_runLengths |= std::uint64_t(1) << (run.size() - 1);
}

bool ListIndex::remove(const QString& pattern)
{
    const QString key = UserName::key(pattern);
    if (m_plain.erase(key))
        return true;
    const auto it = m_patterns.find(key);
    if (it == m_patterns.end())
        return false;
    const QStringView run = Wildcard::longestPlainRun(it->first);
    if (!run.isEmpty() && run.size() <= 64) {
        const auto bucket = m_buckets.find(runHash(run));
        if (bucket != m_buckets.end()) {
            auto& keys = bucket->second;
            // Other patterns with the same run hash may share the bucket, so only this node's
            // pointer is taken out, and the bucket goes once it is empty.
            keys.erase(std::remove(keys.begin(), keys.end(), &*it), keys.end());
            if (keys.empty())
                m_buckets.erase(bucket);
        }
    }
    // Erased only after the bucket has dropped its pointer to this node.
    m_patterns.erase(it);
    return true;
}

const ListEntry* ListIndex::find(const QString& pattern) const
{
    const QString key = UserName::key(pattern);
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
    // Every piece of the name as long as some pattern's run, from each start.
    for (qsizetype at = 0; at < account.size(); ++at) {
        std::uint64_t hash = HashStart;
        // Pieces stop at 64 characters, the longest run that is filed. The hash grows one unit per
        // length, so each start costs at most 64 steps.
        const qsizetype longest = std::min<qsizetype>(64, account.size() - at);
        for (qsizetype length = 1; length <= longest; ++length) {
            hash = hashStep(hash, account[at + length - 1]);
            // A piece is looked up only when some run has its length and its filter bit is set.
            // Several hashes share a bit, so the bucket lookup and then the glob still decide.
            if (!(m_runLengths & (std::uint64_t(1) << (length - 1))) ||
                !m_filter->test(size_t(hash) % FilterBits))
                continue;
            const auto bucket = m_buckets.find(size_t(hash));
            if (bucket == m_buckets.end())
                continue;
            // visit returns false to stop the whole walk. A pattern is visited again for each
            // place its run occurs in the name.
            for (Filed filed : bucket->second) {
                if (!visit(*filed))
                    return;
            }
        }
    }
}

const ListEntry* ListIndex::match(const QString& userName, const QDateTime& now) const
{
    const QString account = ListRules::accountKey(userName);
    // An expired plain entry does not stop the search; the patterns are tried next.
    if (const auto it = m_plain.find(account); it != m_plain.end() && !it->second.expired(now))
        return &it->second;
    const ListEntry* found = nullptr;
    // The first unexpired pattern that globs the whole account ends the walk. Which one comes
    // first follows the starts and lengths in the name, not the list's order.
    visitCandidates(account, [&](const Entries::value_type& filed) {
        if (filed.second.expired(now) || !ListRules::globMatch(filed.first, account))
            return true;
        found = &filed.second;
        return false;
    });
    return found;
}

QList<ListEntry> ListIndex::matches(const QString& userName, const QDateTime& now) const
{
    QList<ListEntry> found;
    const QString account = ListRules::accountKey(userName);
    if (const auto it = m_plain.find(account); it != m_plain.end() && !it->second.expired(now))
        found.append(it->second);
    // seen keeps a pattern whose run occurs at several places from being appended twice. It is
    // marked before the expiry check, so an expired pattern is also passed over at once on later
    // visits.
    QSet<QString> seen;
    visitCandidates(account, [&](const Entries::value_type& filed) {
        if (seen.contains(filed.first) || !ListRules::globMatch(filed.first, account))
            return true;
        seen.insert(filed.first);
        if (!filed.second.expired(now))
            found.append(filed.second);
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
    // Sorted by pattern, ignoring case, since the hash maps keep no order.
    std::sort(all.begin(), all.end(), [](const ListEntry& a, const ListEntry& b) {
        return a.pattern.compare(b.pattern, Qt::CaseInsensitive) < 0;
    });
    return all;
}
