#pragma once

#include "client/UserName.h"

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

// The lists the bot keeps. Their names are what the database, the commands and the shell
// call them.
enum class ListKind
{
    Safelist, // never screened
    Banlist,  // banned on sight
    Masters,  // obeyed like the configured master
    Phrases,  // banned phrases, for PhraseBan
};
inline constexpr ListKind AllListKinds[] = {ListKind::Safelist, ListKind::Banlist,
                                            ListKind::Masters, ListKind::Phrases};

QString listKindName(ListKind kind);
std::optional<ListKind> listKindFromName(const QString& name);

// One line of a list.
struct ListEntry
{
    ListKind kind = ListKind::Banlist;
    QString pattern; // as typed; compared without letter case
    QString reason;
    QString addedBy;
    QDateTime addedAt;
    std::optional<QDateTime> expiresAt; // none: for good
    qint64 timesMatched = 0;

    QString key() const { return UserName::key(pattern); }
    bool expired(const QDateTime& now) const { return expiresAt && *expiresAt <= now; }
    bool operator==(const ListEntry&) const = default;
};

namespace ListRules {

constexpr int MaxPatternLength = 64;
constexpr int MaxPhraseLength = 255;
constexpr int MaxReasonLength = 200;

// Why the text cannot be an entry of the list, or an empty string when it can. A name
// pattern is 1 to 64 characters without a blank or control character, with at least one
// character that is not "*" or "?" (a pattern of wildcards alone would match everyone);
// a master is a plain account name; a phrase is 1 to 255 characters without a control
// character and not made of wildcards and blanks alone.
QString patternFault(ListKind kind, const QString& pattern);
// Why a reason cannot be kept, or empty: at most 200 characters without a control character.
QString reasonFault(const QString& reason);

bool hasWildcard(QStringView pattern);

// "*" stands for any run of characters, "?" for one. Both texts are compared as given:
// fold their case first.
bool globMatch(QStringView pattern, QStringView text);

// The account a name the server reported stands for, letter case folded: Diablo II's
// "character*account" stands for the account after the first "*" (UserName's rule).
QString accountKey(const QString& userName);

// Whether a pattern matches a user: its account, without letter case.
bool matchesUser(const QString& pattern, const QString& userName);

// "30m", "2h", "7d", "2w": a whole number and a unit (minutes, hours, days, weeks), from one
// minute to a year. On failure the reason is set and nothing is returned.
std::optional<qint64> parseDurationSeconds(const QString& text, QString* reason = nullptr);
// Whether the text has a duration's form (digits and a letter), right or absurd.
bool looksLikeDuration(const QString& text);
QString durationText(qint64 seconds);

} // namespace ListRules
