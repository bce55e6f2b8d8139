#pragma once

// A bare client for driving the test server in tests: raw frames in, raw frames out, waits
// that keep the event loop running (the server lives on the same thread).

#include "bnet/Packet.h"
#include "bnet/Protocol.h"
#include "bnet/XSha1.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>

#include <optional>

struct ChatEvent
{
    quint32 eid = 0;
    quint32 flags = 0;
    qint32 ping = 0;
    QByteArray name;
    QByteArray text;
};

class RawClient
{
public:
    explicit RawClient(bnet::FrameSplitter::Protocol protocol) : m_splitter(protocol)
    {
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] {
            m_splitter.feed(m_socket.readAll());
            bnet::Frame f;
            while (m_splitter.next(f) == bnet::FrameSplitter::Result::Frame)
                m_frames.append(f);
        });
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connectTo(quint16 port)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        return QTest::qWaitFor([&] { return m_socket.state() == QAbstractSocket::ConnectedState; },
                               5000);
    }

    void send(const QByteArray& bytes) { m_socket.write(bytes); }

    // The first frame with this id, waiting for it when none is queued; frames of other
    // ids stay queued.
    std::optional<bnet::Frame> take(quint8 id, int timeoutMs = 5000)
    {
        std::optional<bnet::Frame> out;
        (void)QTest::qWaitFor(
            [&] {
                for (qsizetype i = 0; i < m_frames.size(); ++i) {
                    if (m_frames[i].id == id) {
                        out = m_frames.takeAt(i);
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        return out;
    }

    static ChatEvent parseEvent(const QByteArray& payload)
    {
        ChatEvent e;
        bnet::PacketReader r(payload);
        r.u32(e.eid);
        r.u32(e.flags);
        r.i32(e.ping);
        r.skip(12);
        r.cstring(e.name);
        r.cstring(e.text);
        return e;
    }

    // The first chat event with this id (and name, when given), waiting for it.
    std::optional<ChatEvent> takeEvent(quint32 eid, const QByteArray& name = {},
                                       int timeoutMs = 5000)
    {
        std::optional<ChatEvent> out;
        (void)QTest::qWaitFor(
            [&] {
                for (qsizetype i = 0; i < m_frames.size(); ++i) {
                    if (m_frames[i].id != bnet::sid::ChatEvent)
                        continue;
                    const ChatEvent e = parseEvent(m_frames[i].payload);
                    if (e.eid == eid && (name.isEmpty() || e.name == name)) {
                        m_frames.removeAt(i);
                        out = e;
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        return out;
    }

    // Events queued so far, without waiting and without removing them.
    QList<ChatEvent> pendingEvents() const
    {
        QList<ChatEvent> out;
        for (const bnet::Frame& f : m_frames)
            if (f.id == bnet::sid::ChatEvent)
                out.append(parseEvent(f.payload));
        return out;
    }
    void clear() { m_frames.clear(); }

    bool waitClosed(int timeoutMs = 5000)
    {
        return QTest::qWaitFor(
            [&] { return m_socket.state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
    }
    bool isOpen() const { return m_socket.state() == QAbstractSocket::ConnectedState; }

private:
    QTcpSocket m_socket;
    bnet::FrameSplitter m_splitter;
    QList<bnet::Frame> m_frames;
};
