#include "BnlsChecksum.h"

#include <array>

namespace bnet {
namespace {

constexpr std::array<quint32, 256> makeCrcTable()
{
    std::array<quint32, 256> table{};
    for (quint32 i = 0; i < 256; ++i) {
        quint32 c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr auto crcTable = makeCrcTable();

} // namespace

quint32 bnlsChecksum(const QByteArray& password, quint32 serverCode)
{
    QByteArray input = password;
    input.append(QByteArray::number(serverCode, 16).toUpper().rightJustified(8, '0'));
    quint32 crc = 0xFFFFFFFFu;
    for (char ch : std::as_const(input))
        crc = crcTable[(crc ^ quint8(ch)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

} // namespace bnet
