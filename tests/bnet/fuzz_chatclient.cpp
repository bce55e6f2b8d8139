// libFuzzer target for the whole client component: ChatClient driven from arbitrary server
// bytes through two stand-in sockets, in every step of the logon and in chat.
//
// Input:
//   byte 0  how many steps a well-behaved pair of servers takes the logon before the input's
//           own operations start (0: nothing connected yet ... 11: in a channel with users)
//   byte 1  set-up bits: 0-1 product (STAR, W2BN, D2DV, D2XP), 2 BNLS bot id set (the
//           authorization step runs), 3 timers due at once (every event-loop turn fires the
//           step timeout and both keep-alives), 4 no home channel, 5 plug option
//   then    operations, each one byte (high 3 bits: what, low 5 bits: a parameter), some
//           followed by a length byte and that many bytes:
//           0 Battle.net bytes arrive   1 BNLS bytes arrive   2 a socket closes (bit 0: BNLS)
//           3 a socket error (bit 0: BNLS; the rest picks the error)   4 an event-loop turn
//           5 sendLine(the bytes as Latin-1)   6 Battle.net reads what waits (the write backlog
//           empties)   7 close() (even parameter) or open() (odd)
//
// What must hold: no crash, no hang, no sanitizer report; every session that ended (by
// close() or otherwise) raised an event the bot shows (errorOccurred, bnlsError,
// disconnected or bnlsRejected); the client only ever writes whole, well-formed
// frames to Battle.net, and no chat line it writes holds a byte below 0x20 or exceeds the
// line limit. The write backlog limit is set low (512 bytes) so that inputs reach it.
#include "bnet/ChatClient.h"
#include "bnet/Messages.h"
#include "bnet/Packet.h"
#include "bnet/Protocol.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QTcpSocket>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace bnet;

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// A socket that never touches the network: connectToHost only notes the wish, the harness
// decides when it connects, what arrives and when it closes; written bytes are kept.
class FakeSocket : public QTcpSocket
{
public:
    using QTcpSocket::QTcpSocket;
    ~FakeSocket() override { setSocketState(UnconnectedState); }

    void connectToHost(const QString&, quint16, OpenMode, NetworkLayerProtocol) override
    {
        setSocketState(ConnectingState);
    }
    void disconnectFromHost() override { shut(); }
    void close() override { shut(); }

    qint64 bytesAvailable() const override { return m_in.size() + QIODevice::bytesAvailable(); }
    qint64 bytesToWrite() const override { return m_unread; }

    void connectNow()
    {
        setOpenMode(ReadWrite);
        setSocketState(ConnectedState);
        Q_EMIT connected();
    }
    // Bytes arrive and a close comes only on a connected socket, as with a real one.
    void arrive(const QByteArray& bytes)
    {
        if (state() != ConnectedState)
            return;
        m_in += bytes;
        Q_EMIT readyRead();
    }
    void closeByPeer()
    {
        if (state() != ConnectedState)
            return;
        setSocketState(UnconnectedState);
        Q_EMIT disconnected();
    }
    void fail(SocketError error)
    {
        if (state() == UnconnectedState)
            return;
        setSocketError(error);
        Q_EMIT errorOccurred(error);
    }
    void drain() { m_unread = 0; }

    QByteArray written;

protected:
    qint64 readData(char* data, qint64 max) override
    {
        const qint64 n = std::min<qint64>(max, m_in.size());
        memcpy(data, m_in.constData(), size_t(n));
        m_in.remove(0, n);
        return n;
    }
    qint64 writeData(const char* data, qint64 size) override
    {
        written.append(data, size);
        m_unread += size;
        return size;
    }

private:
    void shut()
    {
        if (openMode() != NotOpen)
            QIODevice::close();
        setSocketState(UnconnectedState);
    }

    QByteArray m_in;
    qint64 m_unread = 0;
};

struct Harness
{
    ChatClient client;
    QPointer<FakeSocket> bnls; // the newest of each kind
    QPointer<FakeSocket> bnet;
    bool challenged = false; // BNLS_AUTHORIZE answered on the newest BNLS socket
    bool joined = false;     // the channel and its users sent
    bool sessionOpened = false;
    bool endReported = false;

    Harness()
    {
        // Connect makes the BNLS socket before it leaves Disconnected; the Battle.net one
        // comes later in the logon.
        client.setSocketFactory([this](QObject* parent) {
            auto* s = new FakeSocket(parent);
            if (client.state() == ChatClient::State::Disconnected) {
                bnls = s;
                challenged = false;
            } else {
                bnet = s;
            }
            return s;
        });
        QObject::connect(&client, &ChatClient::stateChanged, [this](ChatClient::State s) {
            if (s != ChatClient::State::Disconnected && !open) {
                open = sessionOpened = true;
                endReported = false;
            } else if (s == ChatClient::State::Disconnected) {
                open = false;
            }
        });
        auto ended = [this] { endReported = true; };
        QObject::connect(&client, &ChatClient::errorOccurred, ended);
        QObject::connect(&client, &ChatClient::bnlsError, ended);
        QObject::connect(&client, &ChatClient::disconnected, ended);
        QObject::connect(&client, &ChatClient::bnlsRejected, ended);
    }

    // Every session that ended, by Disconnect or otherwise, raised an event the bot shows.
    void afterOperation() const
    {
        if (client.state() == ChatClient::State::Disconnected && sessionOpened)
            check(endReported);
    }

private:
    bool open = false;
};

quint32 bnlsCookie(const QByteArray& written)
{
    FrameSplitter frames(FrameSplitter::Protocol::Bnls);
    frames.feed(written);
    Frame f;
    quint32 cookie = 0;
    while (frames.next(f) == FrameSplitter::Result::Frame) {
        if (f.id == bnls::VersionCheckEx2) {
            PacketReader r(f.payload);
            quint32 product = 0, flags = 0;
            r.u32(product);
            r.u32(flags);
            r.u32(cookie);
        }
    }
    return cookie;
}

QByteArray chatEvent(quint32 eid, const QByteArray& user, const QByteArray& text)
{
    return PacketWriter()
        .u32(eid)
        .u32(0x10)
        .u32(25)
        .u32(0)
        .u32(0xBAADF00D)
        .u32(0xBAADF00D)
        .cstring(user)
        .cstring(text)
        .bncsFrame(sid::ChatEvent);
}

// One step of a well-run server pair; false when there is nothing to answer.
bool goodServerStep(Harness& h, bool twoKeys)
{
    using S = ChatClient::State;
    FakeSocket* bnls = h.bnls;
    FakeSocket* bnet = h.bnet;
    switch (h.client.state()) {
    case S::BnlsConnecting:
        if (!bnls)
            return false;
        bnls->connectNow();
        return true;
    case S::BnlsAuthorizing:
        if (!bnls)
            return false;
        if (!h.challenged) {
            h.challenged = true;
            bnls->arrive(PacketWriter().u32(0x0123ABCD).bnlsFrame(bnls::Authorize));
        } else {
            bnls->arrive(PacketWriter().u32(0).bnlsFrame(bnls::AuthorizeProof));
        }
        return true;
    case S::BnlsVersionByte:
        if (!bnls)
            return false;
        bnls->arrive(PacketWriter().u32(1).u32(0xD3).bnlsFrame(bnls::RequestVersionByte));
        return true;
    case S::BnetConnecting:
        if (!bnet)
            return false;
        bnet->connectNow();
        return true;
    case S::AwaitAuthInfo:
        if (!bnet)
            return false;
        bnet->arrive(PacketWriter().u32(0x1234).bncsFrame(sid::Ping) +
                     PacketWriter()
                         .u32(0)
                         .u32(0x9ABCDEF0)
                         .u32(0)
                         .u32(0)
                         .u32(0)
                         .cstring("ver-IX86-1.mpq")
                         .cstring("A=1 B=2 C=3 4 A=A^S")
                         .bncsFrame(sid::AuthInfo));
        return true;
    case S::AwaitBnlsHashing: {
        if (!bnls)
            return false;
        const quint32 cookie = bnlsCookie(bnls->written);
        const QByteArray block(36, '\x11');
        QByteArray reply = PacketWriter()
                               .u32(1)
                               .u32(0x01010101)
                               .u32(0x02020202)
                               .cstring("StarCraft.exe 01/09/09 22:57:43 1220608")
                               .u32(cookie)
                               .u32(0xD3)
                               .bnlsFrame(bnls::VersionCheckEx2);
        if (twoKeys) {
            PacketWriter w;
            w.u32(cookie).u8(2).u8(2).u32(3);
            w.u32(0x12345678).bytes(block).u32(0x12345678).bytes(block);
            reply += w.bnlsFrame(bnls::CdKeyEx);
        } else {
            reply += PacketWriter().u32(1).u32(0x12345678).bytes(block).bnlsFrame(bnls::CdKey);
        }
        bnls->arrive(reply);
        return true;
    }
    case S::AwaitAuthCheck:
        if (!bnet)
            return false;
        bnet->arrive(PacketWriter().u32(0).cstring("").bncsFrame(sid::AuthCheck));
        return true;
    case S::AwaitLogon:
        if (!bnet)
            return false;
        bnet->arrive(PacketWriter().u32(0).bncsFrame(sid::LogonResponse2));
        return true;
    case S::AwaitCreate:
        if (!bnet)
            return false;
        bnet->arrive(PacketWriter().u32(0).bncsFrame(sid::CreateAccount2));
        return true;
    case S::AwaitEnterChat:
        if (!bnet)
            return false;
        bnet->arrive(PacketWriter()
                         .cstring("fuzzer")
                         .cstring("RATS 0 0 0 0 0 0 0 0 RATS")
                         .cstring("fuzzer")
                         .bncsFrame(sid::EnterChat));
        return true;
    case S::InChat:
        if (!bnet || h.joined)
            return false;
        h.joined = true;
        bnet->arrive(chatEvent(eid::Channel, "fuzzer", "Op Test") +
                     chatEvent(eid::ShowUser, "fuzzer", "RATS 0 0 0") +
                     chatEvent(eid::ShowUser, "d2char*acc", "VD2D"));
        return true;
    default:
        return false;
    }
}

// What the client writes to Battle.net: the selector, then well-formed frames only, and no
// chat line with a control byte or over the limit. Fed only what is new since the last look.
class WrittenCheck
{
public:
    void look(const FakeSocket* socket)
    {
        if (socket != m_socket) {
            m_socket = socket;
            m_seen = 0;
            m_frames.reset();
        }
        if (!socket || socket->written.size() == m_seen)
            return;
        QByteArray fresh = socket->written.mid(m_seen);
        if (m_seen == 0) {
            check(fresh.at(0) == ProtocolSelector);
            fresh.remove(0, 1);
        }
        m_seen = socket->written.size();
        m_frames.feed(fresh);
        Frame f;
        FrameSplitter::Result r;
        while ((r = m_frames.next(f)) == FrameSplitter::Result::Frame) {
            if (f.id != sid::ChatCommand)
                continue;
            PacketReader reader(f.payload);
            QByteArray line;
            check(reader.cstring(line) && reader.atEnd());
            check(!line.isEmpty() && line.size() <= ChatClient::MaxLineBytes);
            for (char c : std::as_const(line))
                check(quint8(c) >= 0x20);
        }
        // Every write is whole frames.
        check(r == FrameSplitter::Result::NeedMore && m_frames.buffered() == 0);
    }

private:
    const FakeSocket* m_socket = nullptr;
    qsizetype m_seen = 0;
    FrameSplitter m_frames{FrameSplitter::Protocol::Bncs};
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\ncorvane.*=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const int target = data[0] % 12;
    const uint8_t setup = data[1];
    size_t pos = 2;

    static const char* const products[] = {"RATS", "NB2W", "VD2D", "PX2D"};
    const int product = setup & 3;
    const bool twoKeys = product == 3;
    const bool timersDue = setup & 8;

    {
        Harness h;
        ChatClient& c = h.client;
        ChatClient::Settings settings;
        settings.product = QLatin1String(products[product]);
        settings.bnlsBotId = (setup & 4) ? QStringLiteral("zuzcjmr") : QString();
        settings.bnlsBotPassword = QStringLiteral("tamber");
        settings.cdKey = twoKeys ? QStringLiteral("1111111111111111,2222222222222222")
                                 : QStringLiteral("1234-56789-0123");
        settings.homeChannel = (setup & 16) ? QString() : QStringLiteral("Op Test");
        settings.username = QStringLiteral("fuzzer");
        settings.password = QStringLiteral("password");
        settings.server = QStringLiteral("127.0.0.1");
        settings.bnlsServer = QStringLiteral("127.0.0.1");
        settings.answerUdpTest = setup & 32;
        settings.writeBufferLimit = 512;
        settings.stepTimeout = timersDue ? 0 : 1000000;
        settings.keepAliveInterval = timersDue ? 0 : 1000000;
        settings.bnlsKeepAliveInterval = timersDue ? 0 : 1000000;
        c.setSettings(settings);

        c.open();
        // Logon steps up to the target (each answered step moves the state on).
        for (int step = 0; step < target; ++step) {
            if (!goodServerStep(h, twoKeys))
                break;
        }
        h.afterOperation();

        auto bytes = [&](QByteArray& out) {
            if (pos >= size)
                return;
            const size_t wanted = data[pos++];
            const size_t n = std::min(wanted, size - pos);
            out = QByteArray(reinterpret_cast<const char*>(data + pos), qsizetype(n));
            pos += n;
        };
        int turns = 0;
        WrittenCheck written;
        while (pos < size) {
            const uint8_t op = data[pos++];
            const int what = op >> 5;
            const int param = op & 31;
            FakeSocket* socket = (param & 1) ? h.bnls : h.bnet;
            switch (what) {
            case 0:
            case 1: {
                QByteArray chunk;
                bytes(chunk);
                if (FakeSocket* s = what == 0 ? h.bnet : h.bnls)
                    s->arrive(chunk);
                break;
            }
            case 2:
                if (socket)
                    socket->closeByPeer();
                break;
            case 3:
                if (socket)
                    socket->fail(QAbstractSocket::SocketError(param >> 1));
                break;
            case 4:
                // Bounded: with every timer due at once, a turn always has work.
                if (++turns <= 16)
                    QCoreApplication::processEvents();
                break;
            case 5: {
                QByteArray line;
                bytes(line);
                c.sendLine(QString::fromLatin1(line));
                break;
            }
            case 6:
                if (FakeSocket* s = h.bnet)
                    s->drain();
                break;
            case 7:
                if (param & 1)
                    c.open();
                else
                    c.close();
                break;
            }
            h.afterOperation();
            written.look(h.bnet);
        }
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
