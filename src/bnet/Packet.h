#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace bnet {

// Builds one message payload; every multi-byte value goes out little-endian.
class PacketWriter
{
public:
    PacketWriter& u8(quint8 v);
    PacketWriter& u16(quint16 v);
    PacketWriter& u32(quint32 v);
    PacketWriter& bytes(const QByteArray& data);
    // The bytes up to the first NUL (a NUL inside would end the string early on the
    // receiving side), then the terminator.
    PacketWriter& cstring(const QByteArray& text);

    QByteArray payload() const { return m_payload; }
    qsizetype size() const { return m_payload.size(); }

    // FF id len16 payload; len counts the 4 header bytes. Empty when the payload does not
    // fit a frame.
    QByteArray bncsFrame(quint8 id) const;
    // len16 id payload; len counts the 3 header bytes. Empty when the payload does not fit.
    QByteArray bnlsFrame(quint8 id) const;

private:
    QByteArray m_payload;
};

// Reads one frame's payload, never past its end. A read that does not fit fails, leaves
// its output untouched and turns ok() false for good, so a chain of reads can be checked
// once at the end.
class PacketReader
{
public:
    explicit PacketReader(const QByteArray& payload) : m_data(payload) {}

    bool u8(quint8& out);
    bool u16(quint16& out);
    bool u32(quint32& out);
    bool i32(qint32& out);
    bool bytes(qsizetype count, QByteArray& out);
    bool skip(qsizetype count);
    // The bytes before the next NUL; fails when no terminator is left in the frame.
    bool cstring(QByteArray& out);

    bool ok() const { return m_ok; }
    // What made the first failed read fail: "string without terminator" or
    // "frame too short"; empty while ok().
    QString fault() const;
    qsizetype remaining() const { return m_ok ? m_data.size() - m_pos : 0; }
    bool atEnd() const { return remaining() == 0; }

private:
    bool take(qsizetype count, const char*& at);

    QByteArray m_data;
    qsizetype m_pos = 0;
    bool m_ok = true;
    bool m_missingTerminator = false;
};

struct Frame
{
    quint8 id = 0;
    QByteArray payload;
};

// Cuts a byte stream into frames. Feed whatever the socket delivered, then call next()
// until it stops returning Frame. After an Error the stream is out of step for good:
// every later call returns Error until reset().
class FrameSplitter
{
public:
    enum class Protocol
    {
        Bncs,
        Bnls
    };
    enum class Result
    {
        Frame,
        NeedMore,
        Error
    };

    // The length field is 16 bits, so no frame can exceed 65535 bytes anyway; a lower
    // limit can be set to refuse frames earlier.
    static constexpr int MaxFrameSize = 0xFFFF;

    explicit FrameSplitter(Protocol protocol, int maxFrameSize = MaxFrameSize);

    void feed(const QByteArray& data);
    Result next(Frame& out);
    void reset();

    QString error() const { return m_error; } // names the fault after an Error
    qsizetype buffered() const { return m_buffer.size() - m_pos; }
    Protocol protocol() const { return m_protocol; }

private:
    Result fail(const QString& message);

    Protocol m_protocol;
    int m_maxFrameSize;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    QString m_error;
};

} // namespace bnet
