#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace bnet {

// The "broken SHA-1" Battle.net uses for passwords: SHA-1 rounds over little-endian words,
// a message schedule of 1 << (x & 31), zero fill instead of padding, and a little-endian
// digest. Returns the 20 digest bytes in wire order. An empty input yields the initial
// values, as the servers compute it; callers refuse empty passwords before they get here.
QByteArray xsha1(const QByteArray& data);

// The single password hash: xsha1 of the password with ASCII letters lower-cased, without
// terminator. Used as is by account creation. Characters outside Latin-1 become '?'.
QByteArray passwordHash(const QString& password);

// The logon proof: xsha1(LE32(clientToken) + LE32(serverToken) + passwordHash(password)).
QByteArray doubleHashPassword(quint32 clientToken, quint32 serverToken, const QString& password);

} // namespace bnet
