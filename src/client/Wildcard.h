#pragma once

#include <QStringView>

// What the name lists and the phrase rules both ask of a pattern in which '*' stands for any
// run of characters and '?' for any one character.
namespace Wildcard {

// The longest run of plain characters in the pattern (the first of equal length), empty when
// there is none. A text the pattern matches holds this run, so it is the piece to index by.
inline QStringView longestPlainRun(QStringView pattern)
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

} // namespace Wildcard
