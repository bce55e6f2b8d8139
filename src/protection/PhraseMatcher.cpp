/*
 * Builds a trie of each phrase's longest plain piece, with fail and output links, then scans a
 * case-folded line once, moving through the trie one character at a time. At each node it walks
 * the chain of pieces that end there and tests each owning phrase whole with containsPattern,
 * returning the first listed phrase that matches. Edges live in a hash keyed by node and
 * character, and the root's first 128 edges also sit in a flat table.
 */
#include "protection/PhraseMatcher.h"

#include "client/Wildcard.h"

#include <deque>

namespace protection {

namespace {

quint64 edgeKey(int node, char16_t c)
{
    // The node sits above the 16-bit character, so keys for different pairs never collide: node 3
    // with character 0x61 gives 0x30061.
    return (quint64(node) << 16) | c;
}

} // namespace

PhraseMatcher::PhraseMatcher(const QStringList& phrases)
{
    // Node 0 is the root; child() returns 0 to mean "no edge", which works because the root is
    // never anyone's child.
    m_nodes.emplace_back();
    m_rootAscii.assign(128, 0);
    for (const QString& listed : phrases) {
        QString pattern = listed.toCaseFolded();
        // Both ends are dropped because containsPattern already treats each end as an implied
        // star.
        while (pattern.startsWith(u'*'))
            pattern.remove(0, 1);
        while (pattern.endsWith(u'*'))
            pattern.chop(1);
        const QStringView piece = Wildcard::longestPlainRun(pattern);
        // A phrase of wildcards alone goes to m_ignored; an empty entry is dropped without a note.
        if (piece.isEmpty()) {
            if (!listed.isEmpty())
                m_ignored.append(listed);
            continue;
        }
        const int index = int(m_phrases.size());
        m_phrases.push_back(Phrase{listed, pattern});
        int node = 0;
        for (QChar qc : piece) {
            const char16_t c = qc.unicode();
            int next = child(node, c);
            if (next == 0) {
                next = int(m_nodes.size());
                m_nodes.emplace_back();
                m_edges.insert(edgeKey(node, c), next);
                if (node == 0 && c < 128)
                    m_rootAscii[c] = next;
            }
            node = next;
        }
        // Several phrases can share one piece, so the end node keeps a list of their indexes.
        m_nodes[size_t(node)].ends.push_back(index);
    }

    // Fail links breadth first: a node's is the longest proper suffix of its piece that is
    // also a path from the root.
    std::vector<std::vector<std::pair<char16_t, int>>> children(m_nodes.size());
    // Split each edge key back into parent node and character to list every node's children.
    for (auto it = m_edges.cbegin(); it != m_edges.cend(); ++it)
        children[size_t(it.key() >> 16)].push_back({char16_t(it.key() & 0xFFFF), it.value()});
    std::deque<int> queue;
    for (const auto& [c, next] : children[0]) {
        m_nodes[size_t(next)].fail = 0;
        queue.push_back(next);
    }
    while (!queue.empty()) {
        const int node = queue.front();
        queue.pop_front();
        for (const auto& [c, next] : children[size_t(node)]) {
            int fail = m_nodes[size_t(node)].fail;
            while (fail != 0 && child(fail, c) == 0)
                fail = m_nodes[size_t(fail)].fail;
            const int target = child(fail, c);
            m_nodes[size_t(next)].fail = target == next ? 0 : target;
            const Node& f = m_nodes[size_t(m_nodes[size_t(next)].fail)];
            // The nearest node down the fail chain that ends a piece: the fail node if it ends
            // one, else its own output. Breadth-first order means the fail node's output is
            // already set.
            m_nodes[size_t(next)].output = f.ends.empty() ? f.output : m_nodes[size_t(next)].fail;
            queue.push_back(next);
        }
    }
}

int PhraseMatcher::child(int node, char16_t c) const
{
    if (node == 0 && c < 128)
        return m_rootAscii[c];
    return m_edges.value(edgeKey(node, c), 0);
}

int PhraseMatcher::step(int node, char16_t c) const
{
    // Follows fail links until some node has an edge on c; falls back to the root when even the
    // root has none.
    for (;;) {
        if (const int next = child(node, c))
            return next;
        if (node == 0)
            return 0;
        node = m_nodes[size_t(node)].fail;
    }
}

QString PhraseMatcher::match(QStringView line) const
{
    // With no phrases, the line is never folded.
    if (m_phrases.empty())
        return {};
    const QString folded = line.toString().toCaseFolded();
    int node = 0;
    for (QChar qc : folded) {
        node = step(node, qc.unicode());
        // Start here if a piece ends at this node, else at its output. For pieces "abc" and "bc",
        // reading "abc" reaches "abc" and then "bc".
        for (int at = m_nodes[size_t(node)].ends.empty() ? m_nodes[size_t(node)].output : node;
             at > 0; at = m_nodes[size_t(at)].output) {
            for (int index : m_nodes[size_t(at)].ends) {
                const Phrase& phrase = m_phrases[size_t(index)];
                // A found piece only hints; the whole pattern is then tested against the whole
                // folded line.
                if (containsPattern(folded, phrase.pattern))
                    return phrase.listed;
            }
        }
    }
    return {};
}

bool PhraseMatcher::containsPattern(QStringView line, QStringView pattern)
{
    // The pattern between two implied stars: the usual backtracking glob match, which goes
    // back only to the last "*" it passed.
    qsizetype l = 0;
    qsizetype p = 0;
    qsizetype starP = 0; // pattern position after the implied or last real "*"
    // Both start at 0, so a mismatch before any real star retries one line position later. For
    // "b?d" in "abcd", 'a' fails, l restarts at 1, and "bcd" matches.
    qsizetype starL = 0; // line position that "*" is taken to cover up to
    while (l < line.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            starP = ++p;
            starL = l;
        } else if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == line[l])) {
            ++p;
            ++l;
            if (p == pattern.size())
                return true; // the trailing implied "*" takes the rest
        } else {
            p = starP;
            l = ++starL;
        }
    }
    // The line is used up: only stars may be left for a match.
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

} // namespace protection
