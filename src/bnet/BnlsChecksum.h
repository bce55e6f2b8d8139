#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace bnet {

// The BNLS authorization proof: CRC-32 (zlib's) of the bot password followed by the server
// code as eight upper-case hexadecimal digits.
quint32 bnlsChecksum(const QByteArray& password, quint32 serverCode);

} // namespace bnet
