#pragma once

#include <QString>
#include <QStringView>

// The rules for a user's name as the server reports it, in one place for every part of the
// bot that compares, lists or names users.
namespace UserName {

// A reported name may be of any length. Real account names are short (Battle.net allows 15
// characters, Diablo II's "character*account" about 32), so a name beyond MaxBytes of UTF-8
// is no account: it is shown, listed and remembered cut to that bound with an ellipsis, and
// it is never put into a command.
constexpr int MaxBytes = 64;
inline constexpr char16_t Ellipsis = u'\u2026';

// Over MaxBytes of UTF-8; looks no further than the bound.
bool isOverlong(QStringView name);

// The name as it is when within the bound; otherwise its longest start of whole characters
// within MaxBytes, then the ellipsis.
QString shown(const QString& name);

// A name as shown() cut it: it ends in the ellipsis, which no account name does.
inline bool isCut(QStringView name)
{
    return name.endsWith(QChar(Ellipsis));
}

// Names are one user whatever their letter case.
inline QString key(const QString& name)
{
    return name.toCaseFolded();
}
inline bool same(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Diablo II shows a user as "character*account": the account is the part after the first
// "*", empty for a name without one.
inline QString accountPart(const QString& name)
{
    const qsizetype star = name.indexOf(u'*');
    return star < 0 ? QString() : name.mid(star + 1);
}
// One key for both forms of a Diablo II user: "character*account" and "account" alike. A
// name with nothing after its "*" names no account and stands for itself, or every such
// name would be one user.
inline QString accountKey(const QString& name)
{
    const qsizetype star = name.indexOf(u'*');
    return key(star < 0 || star + 1 == name.size() ? name : name.mid(star + 1));
}

// A name that may go into a line the bot sends: not empty, without a blank or a control
// character, not made of "*" alone, and no longer than an account name can be (nor a name
// shown cut). Any other name would change what the line says ("/ban  Ping Ban" bans nobody
// and "/w a b ..." whispers to someone else).
inline bool isSendable(const QString& name)
{
    if (name.isEmpty() || isOverlong(name) || isCut(name))
        return false;
    bool onlyStars = true;
    for (QChar c : name) {
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return false;
        if (c != u'*')
            onlyStars = false;
    }
    return !onlyStars;
}

} // namespace UserName
