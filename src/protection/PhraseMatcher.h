#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

namespace protection {

// Finds whether a line contains one of a list of phrases, letter case ignored; inside a
// phrase "*" stands for any run of characters and "?" for any one character. Built once
// from the list: each phrase is looked for by its longest plain piece, all pieces at once
// in one pass over the line (Aho-Corasick), and only a phrase whose piece turned up is
// then matched whole. So a line costs about its length, however long the list.
class PhraseMatcher
{
public:
    PhraseMatcher() = default;
    explicit PhraseMatcher(const QStringList& phrases);

    // The phrase the line contains (as listed), or an empty string.
    QString match(QStringView line) const;
    bool matches(QStringView line) const { return !match(line).isEmpty(); }

    bool isEmpty() const { return m_phrases.empty(); }
    qsizetype size() const { return qsizetype(m_phrases.size()); }
    // Phrases left out because they hold no plain character ("*", "??"): they would match
    // nearly every line.
    const QStringList& ignored() const { return m_ignored; }

    // The whole-phrase test: folded pattern within folded line.
    static bool containsPattern(QStringView foldedLine, QStringView foldedPattern);

private:
    struct Phrase
    {
        QString listed;
        QString pattern; // folded, without leading or trailing "*"
    };
    struct Node
    {
        int fail = 0;
        int output = -1;       // the next node down the fail chain that ends a piece
        std::vector<int> ends; // phrases whose piece ends here
    };

    int step(int node, char16_t c) const;
    int child(int node, char16_t c) const;

    std::vector<Phrase> m_phrases;
    std::vector<Node> m_nodes;
    QHash<quint64, int> m_edges;  // (node << 16 | character) -> node
    std::vector<int> m_rootAscii; // the root's edges for the first 128 characters
    QStringList m_ignored;
};

} // namespace protection
