#pragma once

#include "lists/ListRules.h"

#include <QList>

#include <bitset>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

// One list in memory, built to answer "does any entry match this user?" quickly however
// long the list: plain names sit in a hash, and each pattern is filed under the hash of
// its longest run of plain characters, so a name is tried only against the patterns whose
// run occurs in it.
class ListIndex
{
public:
    void clear();
    // Adds the entry, or replaces the one with the same pattern (letter case ignored).
    void insert(const ListEntry& entry);
    bool remove(const QString& pattern);

    const ListEntry* find(const QString& pattern) const;
    // The first entry, not expired at now, that matches the user's account; null if none.
    const ListEntry* match(const QString& userName, const QDateTime& now) const;
    // Every such entry, plain name first.
    QList<ListEntry> matches(const QString& userName, const QDateTime& now) const;

    QList<ListEntry> entries() const;
    qsizetype size() const { return qsizetype(m_plain.size() + m_patterns.size()); }
    bool isEmpty() const { return size() == 0; }

private:
    template <typename Visit> void visitCandidates(QStringView account, Visit visit) const;

    using Entries = std::unordered_map<QString, ListEntry>;
    using Filed = const Entries::value_type*;
    static constexpr size_t FilterBits = size_t(1) << 20;

    Entries m_plain;    // by folded name
    Entries m_patterns; // by folded pattern
    std::unordered_map<size_t, std::vector<Filed>> m_buckets;
    // A bit for each run hash filed (several hashes share a bit): most of a name's pieces
    // are turned away here without a look into the buckets. Made with the first pattern.
    std::unique_ptr<std::bitset<FilterBits>> m_filter;
    std::uint64_t m_runLengths = 0; // bit n-1: some pattern's run is n characters long
};
