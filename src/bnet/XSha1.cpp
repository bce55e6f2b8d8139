/*
 * Computes the Battle.net password hash declared in XSha1.h. xsha1 passes the input to compress
 * one 64-byte block at a time, carries a five-word state from block to block, and writes that
 * state out as 20 little-endian bytes. passwordHash lower-cases the password and then hashes it;
 * doubleHashPassword hashes both tokens followed by that single hash.
 */
#include "XSha1.h"

#include <array>

namespace bnet {
namespace {

inline quint32 rotl(quint32 v, unsigned n)
{
    n &= 31;
    // A zero count returns v unchanged, because shifting a 32-bit value right by 32 is undefined
    // in C++.
    return n == 0 ? v : (v << n) | (v >> (32 - n));
}

void compress(std::array<quint32, 5>& h, const unsigned char* block)
{
    std::array<quint32, 80> w{};
    for (int i = 0; i < 16; ++i) {
        const unsigned char* p = block + 4 * i;
        // Bytes are read little-endian: 01 02 03 04 give the word 0x04030201.
        w[i] = quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
    }
    for (int t = 16; t < 80; ++t) {
        const quint32 x = w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16];
        w[t] = quint32(1) << (x & 31);
    }
    quint32 a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int t = 0; t < 80; ++t) {
        quint32 f;
        quint32 k;
        if (t < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (t < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (t < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        const quint32 temp = rotl(a, 5) + f + e + k + w[t];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = temp;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

QByteArray lowerLatin1(const QString& text)
{
    QByteArray bytes = text.toLatin1();
    for (char& c : bytes) {
        // Only ASCII A to Z change; a Latin-1 capital such as 'À' stays as it is.
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return bytes;
}

void appendLe32(QByteArray& out, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

} // namespace

QByteArray xsha1(const QByteArray& data)
{
    std::array<quint32, 5> h{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    const qsizetype size = data.size();
    qsizetype offset = 0;
    while (offset < size) {
        std::array<unsigned char, 64> block{};
        const qsizetype n = qMin<qsizetype>(64, size - offset);
        // A last block shorter than 64 bytes keeps the zeros it was initialised with. For example,
        // 70 bytes of input give two blocks, and the second holds 6 bytes and 58 zeros.
        std::copy(bytes + offset, bytes + offset + n, block.begin());
        compress(h, block.data());
        offset += n;
    }
    QByteArray out;
    out.reserve(20);
    for (quint32 word : h)
        appendLe32(out, word);
    return out;
}

QByteArray passwordHash(const QString& password)
{
    return xsha1(lowerLatin1(password));
}

QByteArray doubleHashPassword(quint32 clientToken, quint32 serverToken, const QString& password)
{
    QByteArray buf;
    // 28 bytes: two 4-byte tokens and the 20-byte password hash.
    buf.reserve(28);
    appendLe32(buf, clientToken);
    appendLe32(buf, serverToken);
    buf.append(passwordHash(password));
    return xsha1(buf);
}

} // namespace bnet
