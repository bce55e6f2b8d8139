#pragma once

#include <QString>
#include <QStringView>

// User names as a server reports them, which may be of any length. Real account names are
// short (Battle.net allows 15 characters, Diablo II's "character*account" about 32), so a
// name beyond MaxBytes of UTF-8 is no account: it is shown, listed and remembered cut to
// that bound with an ellipsis, and it is never put into a command.
namespace UserName {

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

} // namespace UserName
