#include "client/UserName.h"

namespace UserName {

namespace {

// How many UTF-16 units of name fit in maxBytes of UTF-8 without splitting a character,
// and whether the whole name does.
qsizetype fittingUnits(QStringView name, int maxBytes, bool* whole)
{
    int bytes = 0;
    qsizetype i = 0;
    while (i < name.size()) {
        const char16_t u = name[i].unicode();
        qsizetype step = 1;
        int size = u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
        if (name[i].isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            step = 2;
            size = 4;
        }
        if (bytes + size > maxBytes) {
            *whole = false;
            return i;
        }
        bytes += size;
        i += step;
    }
    *whole = true;
    return i;
}

} // namespace

bool isOverlong(QStringView name)
{
    bool whole = false;
    fittingUnits(name, MaxBytes, &whole);
    return !whole;
}

QString shown(const QString& name)
{
    bool whole = false;
    const qsizetype fit = fittingUnits(name, MaxBytes, &whole);
    if (whole)
        return name;
    return name.left(fit) + QChar(Ellipsis);
}

} // namespace UserName
