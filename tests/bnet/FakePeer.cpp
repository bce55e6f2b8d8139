/*
 * Plays both servers the bot talks to in tests, a BNLS listener and a BNCS listener on free local
 * ports. Every byte received is kept raw and split into frames; each frame is recorded, then
 * answered by handleBnls or handleBncs from public settings such as keysOk, versionCheckOk,
 * createStatus and accounts, unless a test's hook claims it. Replies go only to the newest
 * accepted connection of each kind, and a new connection resets that side's splitter and, on BNCS,
 * the protocol selector check. Tests then read bnlsGot, bncsGot, the raw buffers, bncsStreamError
 * and the ClosedByPeer flags.
 */
#include "FakePeer.h"

#include "bnet/BnlsChecksum.h"

using namespace bnet;

FakePeer::FakePeer()
{
    // Port 0 lets the system pick a free port, which bnlsAddress and bncsAddress report.
    bnls.listen(QHostAddress::LocalHost, 0);
    bncs.listen(QHostAddress::LocalHost, 0);
    connect(&bnls, &QTcpServer::newConnection, this, [this] {
        // Loops because one newConnection signal can stand for several pending connections.
        while (QTcpSocket* s = bnls.nextPendingConnection()) {
            ++bnlsConnections;
            bnlsConn = s;
            // A fresh splitter, so leftover bytes from an earlier connection cannot join the new
            // stream.
            m_bnlsIn.reset();
            connect(s, &QTcpSocket::readyRead, this, &FakePeer::onBnlsData);
            connect(s, &QTcpSocket::disconnected, this, [this, s] {
                // Only the current socket sets the flag; an older one closing later leaves it
                // alone.
                if (s == bnlsConn)
                    bnlsClosedByPeer = true;
            });
        }
    });
    connect(&bncs, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* s = bncs.nextPendingConnection()) {
            ++bncsConnections;
            bncsConn = s;
            m_bncsIn.reset();
            // Each BNCS connection must open again with its selector byte.
            m_selectorSeen = false;
            connect(s, &QTcpSocket::readyRead, this, &FakePeer::onBncsData);
            connect(s, &QTcpSocket::disconnected, this, [this, s] {
                if (s == bncsConn)
                    bncsClosedByPeer = true;
            });
        }
    });
}

FakePeer::~FakePeer()
{
    // The accepted sockets die with the servers; none of their signals may reach us then.
    for (QTcpServer* server : {&bnls, &bncs}) {
        // Accepted sockets are children of the server that took them, which is what findChildren
        // finds here.
        for (QTcpSocket* s : server->findChildren<QTcpSocket*>())
            s->disconnect(this);
    }
}

QString FakePeer::bnlsAddress() const
{
    return QStringLiteral("127.0.0.1:%1").arg(bnls.serverPort());
}

QString FakePeer::bncsAddress() const
{
    return QStringLiteral("127.0.0.1:%1").arg(bncs.serverPort());
}

// Nothing is written before a bot has connected.
void FakePeer::sendBncs(const QByteArray& raw)
{
    if (bncsConn)
        bncsConn->write(raw);
}

void FakePeer::sendBnls(const QByteArray& raw)
{
    if (bnlsConn)
        bnlsConn->write(raw);
}

// Once the socket disconnects, the lambda above sets bncsClosedByPeer for it too, since it is
// still the current socket.
void FakePeer::closeBncs()
{
    if (bncsConn)
        bncsConn->disconnectFromHost();
}

void FakePeer::closeBnls()
{
    if (bnlsConn)
        bnlsConn->disconnectFromHost();
}

// Event id, flags and ping, three more fixed words, then user and text as zero-ended strings.
QByteArray FakePeer::chatEvent(quint32 eid, quint32 flags, quint32 ping, const QByteArray& user,
                               const QByteArray& text)
{
    PacketWriter w;
    w.u32(eid).u32(flags).u32(ping).u32(0).u32(0xBAADF00D).u32(0xBAADF00D);
    w.cstring(user).cstring(text);
    return w.bncsFrame(sid::ChatEvent);
}

// The 20 trailing bytes all equal fill, so keys in one reply can be told apart: CdKey uses 0x11,
// CdKeyEx 0x21 onward.
QByteArray FakePeer::keyBlock(quint8 fill)
{
    PacketWriter w;
    w.u32(13).u32(1).u32(0x00ABCDEF).u32(0).bytes(QByteArray(20, char(fill)));
    return w.payload();
}

// Ids in arrival order, repeats kept.
QList<quint8> FakePeer::bncsIds() const
{
    QList<quint8> ids;
    for (const Frame& f : bncsGot)
        ids.append(f.id);
    return ids;
}

QList<FakePeer::Frame> FakePeer::bncsFrames(quint8 id) const
{
    QList<Frame> out;
    for (const Frame& f : bncsGot)
        if (f.id == id)
            out.append(f);
    return out;
}

QList<FakePeer::Frame> FakePeer::bnlsFrames(quint8 id) const
{
    QList<Frame> out;
    for (const Frame& f : bnlsGot)
        if (f.id == id)
            out.append(f);
    return out;
}

void FakePeer::onBnlsData()
{
    // sender() gives the socket that fired, so one slot serves every accepted connection.
    auto* s = qobject_cast<QTcpSocket*>(sender());
    const QByteArray data = s->readAll();
    // Raw bytes are kept before splitting, so tests can check exact wire content.
    bnlsRaw += data;
    m_bnlsIn.feed(data);
    Frame f;
    while (m_bnlsIn.next(f) == FrameSplitter::Result::Frame) {
        bnlsGot.append(f);
        // A hook returning true takes the frame over and the default reply is skipped; the frame
        // is recorded either way.
        if (!(bnlsHook && bnlsHook(f)))
            handleBnls(f);
    }
}

void FakePeer::onBncsData()
{
    auto* s = qobject_cast<QTcpSocket*>(sender());
    QByteArray data = s->readAll();
    bncsRaw += data;
    // Only the first nonempty read is checked for the selector byte; later reads go straight to
    // the splitter.
    if (!m_selectorSeen && !data.isEmpty()) {
        m_selectorSeen = true;
        if (data[0] != ProtocolSelector) {
            bncsStreamError = QStringLiteral("no protocol selector byte");
            // Returning here leaves this read unfed, so none of it becomes frames.
            return;
        }
        data.remove(0, 1);
    }
    m_bncsIn.feed(data);
    Frame f;
    FrameSplitter::Result r;
    while ((r = m_bncsIn.next(f)) == FrameSplitter::Result::Frame) {
        bncsGot.append(f);
        if (!(bncsHook && bncsHook(f)))
            handleBncs(f);
    }
    // The loop stops at the first result that is not a frame; only Error sets bncsStreamError.
    if (r == FrameSplitter::Result::Error)
        bncsStreamError = m_bncsIn.error();
}

void FakePeer::handleBnls(const Frame& f)
{
    // Each case fills w and breaks to the shared send, which frames it under the request's own id;
    // a case that must send nothing returns instead.
    PacketReader r(f.payload);
    PacketWriter w;
    switch (f.id) {
    case bnls::Authorize:
        w.u32(serverCode);
        break;
    case bnls::AuthorizeProof: {
        quint32 proof = 0;
        r.u32(proof);
        // A wrong proof ends the connection only when closeOnBadProof is set; otherwise the reply
        // carries proofStatus as for a right one.
        if (proof != bnlsChecksum(botPassword, serverCode) && closeOnBadProof) {
            closeBnls();
            return;
        }
        w.u32(proofStatus);
        break;
    }
    case bnls::RequestVersionByte: {
        quint32 product = 0;
        r.u32(product);
        // Without knowsProduct the reply is a single zero word.
        if (knowsProduct)
            w.u32(product).u32(versionByte);
        else
            w.u32(0);
        break;
    }
    case bnls::VersionCheckEx2: {
        quint32 product = 0, flags = 0, cookie = 0;
        r.u32(product);
        r.u32(flags);
        r.u32(cookie);
        // Both answers echo the request's cookie, so the bot can match reply to request.
        if (versionCheckOk)
            w.u32(1)
                .u32(0x01100101)
                .u32(0xC0FFEE01)
                .cstring("StarCraft.exe 01/09/09 22:57:43 1220608")
                .u32(cookie)
                .u32(versionByte);
        else
            w.u32(0).u32(cookie);
        break;
    }
    case bnls::CdKey:
        if (keysOk)
            w.u32(1).u32(clientToken).bytes(keyBlock(0x11));
        else
            w.u32(0);
        break;
    case bnls::CdKeyEx: {
        quint32 cookie = 0;
        quint8 count = 0;
        r.u32(cookie);
        r.u8(count);
        // Example: count 3 with keysOk gives 3, then (1 << 3) - 1 = 7 with its three low bits set,
        // then key blocks filled 0x21, 0x22 and 0x23; without keysOk, 0, 0 and no blocks.
        w.u32(cookie).u8(count).u8(keysOk ? count : 0).u32(keysOk ? (1u << count) - 1 : 0);
        for (int i = 0; keysOk && i < count; ++i)
            w.u32(clientToken).bytes(keyBlock(quint8(0x21 + i)));
        break;
    }
    default:
        // Unknown ids get no reply.
        return;
    }
    sendBnls(w.bnlsFrame(f.id));
}

void FakePeer::handleBncs(const Frame& f)
{
    PacketReader r(f.payload);
    PacketWriter w;
    switch (f.id) {
    case sid::AuthInfo:
        // With answerAuthInfo cleared the server stays silent here, sending neither Ping nor
        // reply.
        if (!answerAuthInfo)
            return;
        {
            // The Ping frame goes out before the AuthInfo reply.
            PacketWriter ping;
            ping.u32(pingValue);
            sendBncs(ping.bncsFrame(sid::Ping));
        }
        w.u32(logonType).u32(serverToken).u32(0x1234).u32(0x5678).u32(0x01C5D3E4);
        w.cstring("ver-IX86-1.mpq").cstring(QByteArray("A=1 B=2 C=3 4 A=A^S\x07", 20));
        break;
    case sid::AuthCheck:
        // authCheckInfo wins when set; otherwise status 0x201 gets a made-up name and every other
        // status an empty string.
        w.u32(authCheckStatus)
            .cstring(!authCheckInfo.isNull()    ? authCheckInfo
                     : authCheckStatus == 0x201 ? QByteArray("SomeoneElse")
                                                : QByteArray());
        break;
    case sid::LogonResponse2: {
        quint32 client = 0, server = 0;
        QByteArray proof, name;
        r.u32(client);
        r.u32(server);
        r.bytes(20, proof);
        r.cstring(name);
        // Unknown names get 1; a known name gets 0 only when the proof equals xsha1 of the client
        // token, serverToken and the stored hash, and the echoed server token is serverToken, else
        // 2.
        if (!accounts.contains(name)) {
            w.u32(1);
        } else {
            QByteArray buf;
            PacketWriter b;
            b.u32(client).u32(serverToken).bytes(accounts.value(name));
            w.u32(xsha1(b.payload()) == proof && server == serverToken ? 0 : 2);
        }
        break;
    }
    case sid::CreateAccount2: {
        QByteArray hash, name;
        r.bytes(20, hash);
        r.cstring(name);
        // The account is stored only when createStatus is 0, so a later logon can be checked
        // against its hash.
        if (createStatus == 0)
            accounts.insert(name, hash);
        w.u32(createStatus);
        break;
    }
    case sid::EnterChat: {
        QByteArray name;
        r.cstring(name);
        w.cstring(name).cstring(statstring).cstring(name);
        break;
    }
    case sid::JoinChannel: {
        quint32 flags = 0;
        QByteArray channel;
        r.u32(flags);
        r.cstring(channel);
        // The bot's name is its first EnterChat request's text up to the first zero byte, or empty
        // if it sent none.
        const QByteArray me = bncsFrames(sid::EnterChat).value(0).payload.split('\0').value(0);
        sendBncs(chatEvent(eid::Channel, 0x01, 0, me, channel));
        sendBncs(chatEvent(eid::ShowUser, 0, 0, me, statstring));
        // Frames a test queued in afterJoin follow, in order; JoinChannel gets no reply of its
        // own, so the return skips the shared send.
        for (const QByteArray& frame : std::as_const(afterJoin))
            sendBncs(frame);
        return;
    }
    default:
        return;
    }
    sendBncs(w.bncsFrame(f.id));
}
