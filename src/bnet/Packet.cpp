/*
 * Builds, parses and splits the little-endian frames of the two chat protocols. PacketWriter
 * appends fields to one payload and then wraps it in a BNCS header (FF id len16) or a BNLS header
 * (len16 id). PacketReader reads a payload in order: every fixed-size read goes through take(),
 * and the first failed read stops all later ones. FrameSplitter keeps the socket bytes in a
 * buffer, with m_pos marking how much next() has already handed out, and feed() drops that used
 * prefix. A framing error stays in place until reset().
 */
#include "Packet.h"

#include <cstring>

namespace bnet {

PacketWriter& PacketWriter::u8(quint8 v)
{
    m_payload.append(char(v));
    return *this;
}

PacketWriter& PacketWriter::u16(quint16 v)
{
    m_payload.append(char(v & 0xFF));
    m_payload.append(char(v >> 8));
    return *this;
}

PacketWriter& PacketWriter::u32(quint32 v)
{
    for (int i = 0; i < 4; ++i)
        m_payload.append(char((v >> (8 * i)) & 0xFF));
    return *this;
}

PacketWriter& PacketWriter::bytes(const QByteArray& data)
{
    m_payload.append(data);
    return *this;
}

PacketWriter& PacketWriter::cstring(const QByteArray& text)
{
    // Only the bytes before an embedded NUL are written, so "ab\0c" goes out as "ab\0".
    const qsizetype nul = text.indexOf('\0');
    m_payload.append(nul < 0 ? text : text.left(nul));
    m_payload.append('\0');
    return *this;
}

QByteArray PacketWriter::bncsFrame(quint8 id) const
{
    // The length counts the 4 header bytes: a 10-byte payload gives total 14, written as 0x0E
    // 0x00. Anything over 65535 cannot fit the 16-bit field, so the result is empty.
    const qsizetype total = m_payload.size() + 4;
    if (total > FrameSplitter::MaxFrameSize)
        return {};
    QByteArray frame;
    frame.reserve(total);
    frame.append(char(0xFF));
    frame.append(char(id));
    frame.append(char(total & 0xFF));
    frame.append(char((total >> 8) & 0xFF));
    frame.append(m_payload);
    return frame;
}

QByteArray PacketWriter::bnlsFrame(quint8 id) const
{
    const qsizetype total = m_payload.size() + 3;
    if (total > FrameSplitter::MaxFrameSize)
        return {};
    QByteArray frame;
    frame.reserve(total);
    frame.append(char(total & 0xFF));
    frame.append(char((total >> 8) & 0xFF));
    frame.append(char(id));
    frame.append(m_payload);
    return frame;
}

bool PacketReader::take(qsizetype count, const char*& at)
{
    // Comparing count with the bytes left, rather than computing m_pos + count, cannot overflow.
    // Once m_ok is false, every later read fails without moving m_pos.
    if (!m_ok || count < 0 || count > m_data.size() - m_pos) {
        m_ok = false;
        return false;
    }
    at = m_data.constData() + m_pos;
    m_pos += count;
    return true;
}

bool PacketReader::u8(quint8& out)
{
    const char* p = nullptr;
    if (!take(1, p))
        return false;
    out = quint8(p[0]);
    return true;
}

bool PacketReader::u16(quint16& out)
{
    const char* p = nullptr;
    if (!take(2, p))
        return false;
    // Each char is cast to quint8 first, so a byte above 0x7F does not sign-extend into the high
    // bits.
    out = quint16(quint8(p[0]) | quint8(p[1]) << 8);
    return true;
}

bool PacketReader::u32(quint32& out)
{
    const char* p = nullptr;
    if (!take(4, p))
        return false;
    out = quint32(quint8(p[0])) | quint32(quint8(p[1])) << 8 | quint32(quint8(p[2])) << 16 |
          quint32(quint8(p[3])) << 24;
    return true;
}

bool PacketReader::i32(qint32& out)
{
    quint32 v = 0;
    if (!u32(v))
        return false;
    out = qint32(v); // two's complement since C++20
    return true;
}

bool PacketReader::bytes(qsizetype count, QByteArray& out)
{
    const char* p = nullptr;
    if (!take(count, p))
        return false;
    out = QByteArray(p, count);
    return true;
}

bool PacketReader::skip(qsizetype count)
{
    const char* p = nullptr;
    return take(count, p);
}

bool PacketReader::cstring(QByteArray& out)
{
    if (!m_ok)
        return false;
    // The search starts at m_pos, so a NUL that was already read is never matched.
    // m_missingTerminator lets fault() tell this failure apart from a short frame.
    const qsizetype nul = m_data.indexOf('\0', m_pos);
    if (nul < 0) {
        m_ok = false;
        m_missingTerminator = true;
        return false;
    }
    out = m_data.mid(m_pos, nul - m_pos);
    m_pos = nul + 1;
    return true;
}

QString PacketReader::fault() const
{
    if (m_ok)
        return {};
    return m_missingTerminator ? QStringLiteral("string without terminator")
                               : QStringLiteral("frame too short");
}

// The limit is held between 4 and 65535, so it can never be smaller than a BNCS header.
FrameSplitter::FrameSplitter(Protocol protocol, int maxFrameSize)
    : m_protocol(protocol), m_maxFrameSize(qBound(4, maxFrameSize, int(MaxFrameSize)))
{
}

void FrameSplitter::feed(const QByteArray& data)
{
    if (!m_error.isEmpty())
        return;
    // Drop what was already handed out before the buffer grows again.
    if (m_pos > 0 && (m_pos == m_buffer.size() || m_pos >= 4096)) {
        m_buffer.remove(0, m_pos);
        m_pos = 0;
    }
    m_buffer.append(data);
}

FrameSplitter::Result FrameSplitter::fail(const QString& message)
{
    m_error = message;
    m_buffer.clear();
    m_pos = 0;
    return Result::Error;
}

FrameSplitter::Result FrameSplitter::next(Frame& out)
{
    if (!m_error.isEmpty())
        return Result::Error;
    const qsizetype avail = m_buffer.size() - m_pos;
    const auto* p = reinterpret_cast<const unsigned char*>(m_buffer.constData() + m_pos);
    const bool bncs = m_protocol == Protocol::Bncs;
    const int headerSize = bncs ? 4 : 3;
    // For BNCS, the 0xFF marker is checked as soon as one byte arrives, so a stream out of step
    // fails at once. BNLS needs both length bytes before it can check anything.
    if (avail < (bncs ? 1 : 2))
        return Result::NeedMore;
    if (bncs && p[0] != 0xFF)
        return fail(QStringLiteral("bad frame header byte 0x%1 (expected 0xFF)")
                        .arg(QString::number(p[0], 16).toUpper().rightJustified(2, u'0')));
    if (avail < headerSize)
        return Result::NeedMore;
    // For example, BNLS bytes 05 00 0A 41 42 give length 5, id 0x0A and the payload "AB".
    const int length = bncs ? (p[2] | p[3] << 8) : (p[0] | p[1] << 8);
    // A length below the header size would make m_pos advance less than the header it just read,
    // and length - headerSize would be negative.
    if (length < headerSize)
        return fail(QStringLiteral("frame length %1 is below the %2-byte header")
                        .arg(length)
                        .arg(headerSize));
    if (length > m_maxFrameSize)
        return fail(QStringLiteral("frame of %1 bytes exceeds the limit of %2 bytes")
                        .arg(length)
                        .arg(m_maxFrameSize));
    // m_pos is left unchanged here, so the same header is read again after the next feed().
    if (avail < length)
        return Result::NeedMore;
    out.id = bncs ? p[1] : p[2];
    out.payload = m_buffer.mid(m_pos + headerSize, length - headerSize);
    m_pos += length;
    if (m_pos == m_buffer.size()) {
        m_buffer.clear();
        m_pos = 0;
    }
    return Result::Frame;
}

void FrameSplitter::reset()
{
    m_buffer.clear();
    m_pos = 0;
    m_error.clear();
}

} // namespace bnet
