#pragma once

#include <QString>

// The rules for a user's name as the server reports it, in one place for every part of the
// bot that compares, lists or names users.
namespace UserName {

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
// One key for both forms of a Diablo II user: "character*account" and "account" alike.
inline QString accountKey(const QString& name)
{
    const qsizetype star = name.indexOf(u'*');
    return key(star < 0 ? name : name.mid(star + 1));
}

// A name that may go into a line the bot sends: not empty, without a blank or a control
// character, and not made of "*" alone. Any other name would change what the line says
// ("/ban  Ping Ban" bans nobody and "/w a b ..." whispers to someone else).
inline bool isSendable(const QString& name)
{
    if (name.isEmpty())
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
