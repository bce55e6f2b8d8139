/*
 * Names the four list kinds and holds the rules for a list's text: which patterns and reasons are
 * refused, given as a sentence to show, how a wildcard pattern matches an account, and how a ban
 * duration such as 2h is read and written back. patternFault and reasonFault return an empty
 * string when the text is accepted. matchesUser keys both sides through the user-name helpers
 * before the glob.
 */
#include "lists/ListRules.h"

#include "client/UserName.h"

#include <array>
#include <limits>

QString listKindName(ListKind kind)
{
    switch (kind) {
    case ListKind::Safelist:
        return QStringLiteral("safelist");
    case ListKind::Banlist:
        return QStringLiteral("banlist");
    case ListKind::Masters:
        return QStringLiteral("masters");
    case ListKind::Phrases:
        return QStringLiteral("phrases");
    }
    // Reached only for a value outside the enumerators.
    return {};
}

std::optional<ListKind> listKindFromName(const QString& name)
{
    for (ListKind kind : AllListKinds) {
        if (name.compare(listKindName(kind), Qt::CaseInsensitive) == 0)
            return kind;
    }
    // The singular "master" is accepted as well, in any letter case.
    if (name.compare(QLatin1String("master"), Qt::CaseInsensitive) == 0)
        return ListKind::Masters;
    return std::nullopt;
}

namespace ListRules {

namespace {

bool isControl(QChar c)
{
    return c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
           c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

} // namespace

bool hasWildcard(QStringView pattern)
{
    return pattern.contains(u'*') || pattern.contains(u'?');
}

QString patternFault(ListKind kind, const QString& pattern)
{
    if (pattern.isEmpty())
        return QStringLiteral("it is empty");
    const bool phrase = kind == ListKind::Phrases;
    const int limit = phrase ? MaxPhraseLength : MaxPatternLength;
    if (pattern.size() > limit)
        return QStringLiteral("it is longer than %1 characters").arg(limit);
    // literal notes any character that is neither a wildcard nor a blank. A pattern made only of
    // *, ? and blanks would match every name.
    bool literal = false;
    for (QChar c : pattern) {
        if (isControl(c))
            return QStringLiteral("it holds a control character");
        if (!phrase && c.isSpace())
            return QStringLiteral("it holds a blank");
        if (c != u'*' && c != u'?' && !c.isSpace())
            literal = true;
    }
    if (!literal)
        return QStringLiteral("it would match everyone");
    // A master must name one account exactly, so no wildcard is allowed.
    if (kind == ListKind::Masters && hasWildcard(pattern))
        return QStringLiteral("a master is one account name, without * or ?");
    return {};
}

QString reasonFault(const QString& reason)
{
    if (reason.size() > MaxReasonLength)
        return QStringLiteral("the reason is longer than %1 characters").arg(MaxReasonLength);
    for (QChar c : reason) {
        if (isControl(c))
            return QStringLiteral("the reason holds a control character");
    }
    return {};
}

bool globMatch(QStringView pattern, QStringView text)
{
    // The greedy match with one backtrack point: linear for all but pathological patterns,
    // which the 64-character limit keeps small.
    qsizetype p = 0, t = 0, starP = -1, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            // Notes the star and where the text stood; on a later mismatch, the star takes one
            // more character and matching resumes after it. Example: "a*c" against "abc": a
            // matches, the star is noted at t = 1, b fails against c, so the star takes b and c
            // then matches.
            starP = p++;
            starT = t;
        } else if (starP >= 0) {
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    // Trailing stars match an empty rest, so "ab*" matches "ab".
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

QString accountKey(const QString& userName)
{
    return UserName::accountKey(userName);
}

bool matchesUser(const QString& pattern, const QString& userName)
{
    // The pattern is keyed as find and remove key it, and the user through accountKey as match
    // does.
    return globMatch(UserName::key(pattern), accountKey(userName));
}

bool looksLikeDuration(const QString& text)
{
    // A duration has at least one character and ends in a letter, with only digits before that
    // apart from an optional sign in front. Here "30m" and "-5d" both pass; the sign and the range
    // are checked later.
    if (text.size() < 2 || !text.back().isLetter())
        return false;
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (!text[i].isDigit() && !(i == 0 && (text[i] == u'-' || text[i] == u'+')))
            return false;
    }
    return true;
}

std::optional<qint64> parseDurationSeconds(const QString& text, QString* reason)
{
    auto fail = [&](const QString& why) -> std::optional<qint64> {
        if (reason)
            *reason = why;
        return std::nullopt;
    };
    static constexpr qint64 Year = 365LL * 24 * 3600;
    if (!looksLikeDuration(text))
        return fail(QStringLiteral("\"%1\" is not a duration such as 30m, 2h, 7d or 2w")
                        .arg(text.left(MaxPatternLength)));
    qint64 unit = 0;
    // The unit letter ignores case, so "2H" is two hours.
    switch (text.back().toLower().unicode()) {
    case u'm':
        unit = 60;
        break;
    case u'h':
        unit = 3600;
        break;
    case u'd':
        unit = 24 * 3600;
        break;
    case u'w':
        unit = 7 * 24 * 3600;
        break;
    default:
        return fail(QStringLiteral("\"%1\" has no unit m, h, d or w").arg(text.left(16)));
    }
    bool ok = false;
    const qlonglong count = QStringView(text).chopped(1).toLongLong(&ok);
    // A count too large for 64 bits fails to parse and gets the same message. A count within a
    // year's seconds keeps count * unit in range: 31536000 times 604800 is about 1.9e13.
    if (!ok || count > Year)
        return fail(QStringLiteral("\"%1\" is longer than a year").arg(text.left(16)));
    // Zero and negative counts are refused. Minutes are the smallest unit, so one minute is the
    // least.
    if (count <= 0)
        return fail(QStringLiteral("\"%1\" is not at least one minute").arg(text.left(16)));
    // Example: 53w is 53 * 604800 = 32054400 seconds, over the 31536000 of a year. It is refused
    // even though 53 alone passed.
    if (count * unit > Year)
        return fail(QStringLiteral("\"%1\" is longer than a year").arg(text.left(16)));
    return count * unit;
}

QString durationText(qint64 seconds)
{
    static constexpr std::array<std::pair<qint64, char16_t>, 4> units{
        {{7 * 24 * 3600, u'w'}, {24 * 3600, u'd'}, {3600, u'h'}, {60, u'm'}}};
    // The largest unit that divides exactly wins: 172800 is "2d", and 5400 is not whole hours, so
    // it is "90m".
    for (const auto& [size, letter] : units) {
        if (seconds >= size && seconds % size == 0)
            return QString::number(seconds / size) + QChar(letter);
    }
    // Anything under a minute, or not in whole minutes, rounds up: 90 seconds gives "2m", and 0
    // gives "0m".
    return QString::number((seconds + 59) / 60) + u'm';
}

} // namespace ListRules
