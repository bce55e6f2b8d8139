#include "TestServer.h"

#include "ScriptRunner.h"
#include "SimScript.h"
#include "TestServerInternal.h"

#include "bnet/BnlsChecksum.h"
#include "bnet/Nls.h"
#include "bnet/Products.h"
#include "bnet/Protocol.h"
#include "bnet/XSha1.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTimer>

namespace testserver {

namespace {

// The version byte each game's last release announces (what this server takes unless
// told otherwise). No published one for the Japanese StarCraft; any value works against this
// server as long as both of its halves agree.
quint32 releaseVersionByte(QByteArrayView code)
{
    if (code == "STAR" || code == "SEXP")
        return 0xD3;
    if (code == "W2BN")
        return 0x4F;
    if (code == "D2DV" || code == "D2XP")
        return 0x0E;
    if (code == "JSTR")
        return 0xA9;
    if (code == "WAR3" || code == "W3XP")
        return 0x1C;
    return 0;
}

quint32 random32()
{
    return QRandomGenerator::global()->generate();
}

QString hex(quint32 v, int width = 2)
{
    return QStringLiteral("0x%1").arg(v, width, 16, QLatin1Char('0'));
}

QString text(const QByteArray& bytes)
{
    return QString::fromUtf8(bytes);
}

QByteArray le32(quint32 v)
{
    return bnet::PacketWriter().u32(v).payload();
}

QByteArray normalizedKey(const QByteArray& key)
{
    QByteArray out;
    for (char ch : key)
        if (ch != '-' && ch != ' ')
            out.append(ch);
    return out.toUpper();
}

bool keyShapeOk(const QByteArray& key)
{
    if (key.size() != 13 && key.size() != 16 && key.size() != 26)
        return false;
    for (char ch : key) {
        const bool digit = ch >= '0' && ch <= '9';
        const bool letter = ch >= 'A' && ch <= 'Z';
        if (!digit && !(letter && key.size() != 13))
            return false;
    }
    return true;
}

// 2009-01-09 22:57:43 UTC as a Windows FILETIME, the age of the version-check archive.
constexpr quint64 MpqFileTime = 128760154630000000ULL;

} // namespace

TestServer::TestServer(QObject* parent) : QObject(parent)
{
    m_motd = {QStringLiteral("Welcome to the Corvane test server."),
              QStringLiteral("Everything here runs on your own machine.")};
}

TestServer::~TestServer()
{
    m_script.reset();
    stop();
}

bool TestServer::start(quint16 bncsPort, quint16 bnlsPort, const QHostAddress& address)
{
    stop();
    m_bncsServer = new QTcpServer(this);
    m_bnlsServer = new QTcpServer(this);
    connect(m_bncsServer, &QTcpServer::newConnection, this, &TestServer::acceptBncs);
    connect(m_bnlsServer, &QTcpServer::newConnection, this, &TestServer::acceptBnls);
    if (!m_bncsServer->listen(address, bncsPort)) {
        m_error = QStringLiteral("cannot listen for BNCS on %1:%2: %3")
                      .arg(address.toString())
                      .arg(bncsPort)
                      .arg(m_bncsServer->errorString());
        stop();
        return false;
    }
    if (!m_bnlsServer->listen(address, bnlsPort)) {
        m_error = QStringLiteral("cannot listen for BNLS on %1:%2: %3")
                      .arg(address.toString())
                      .arg(bnlsPort)
                      .arg(m_bnlsServer->errorString());
        stop();
        return false;
    }
    logLine(QStringLiteral("listening: BNCS on %1:%2, BNLS on %1:%3")
                .arg(address.toString())
                .arg(m_bncsServer->serverPort())
                .arg(m_bnlsServer->serverPort()));
    return true;
}

void TestServer::stop()
{
    std::vector<int> ids;
    for (const auto& [id, c] : m_connections)
        ids.push_back(id);
    for (int id : ids) {
        auto it = m_connections.find(id);
        if (it == m_connections.end())
            continue;
        if (it->second->socket)
            it->second->socket->abort();
        if (m_records[id].closeReason.isEmpty())
            m_records[id].closeReason = QStringLiteral("server stopped");
        finishClose(id);
    }
    while (!m_users.empty())
        destroyUser(m_users.back().get());
    m_channels.clear();
    delete m_bncsServer;
    delete m_bnlsServer;
    m_bncsServer = m_bnlsServer = nullptr;
}

quint16 TestServer::bncsPort() const
{
    return m_bncsServer ? m_bncsServer->serverPort() : 0;
}

quint16 TestServer::bnlsPort() const
{
    return m_bnlsServer ? m_bnlsServer->serverPort() : 0;
}

void TestServer::addAccount(const QString& name, const QString& password)
{
    const QByteArray n = name.toUtf8();
    const bnet::nls::NewAccount nls = bnet::nls::newAccount(n, password.toLatin1());
    m_accounts[n.toLower()] = Account{n, bnet::passwordHash(password), {}, nls.salt, nls.verifier};
}

bool TestServer::hasAccount(const QString& name) const
{
    return m_accounts.contains(name.toUtf8().toLower());
}

void TestServer::setAccountLocked(const QString& name, const QString& reason)
{
    auto it = m_accounts.find(name.toUtf8().toLower());
    if (it != m_accounts.end())
        it->lockedReason = reason.toUtf8();
}

void TestServer::setBnlsBot(const QString& botId, const QString& password)
{
    m_bnlsBotId = botId.toUtf8();
    m_bnlsBotPassword = password.toLatin1();
}

void TestServer::setBnlsMode(BnlsMode mode, const QString& ipBanText)
{
    m_bnlsMode = mode;
    m_ipBanText = ipBanText.isEmpty() ? QByteArrayLiteral("You are banned from this BNLS server.")
                                      : ipBanText.toUtf8();
}

void TestServer::setVersionByte(const QString& product, quint32 versionByte)
{
    m_versionBytes[product.toLatin1().toUpper()] = versionByte;
}

quint32 TestServer::versionByte(const QString& product) const
{
    const QByteArray code = product.toLatin1().toUpper();
    if (m_versionBytes.contains(code))
        return m_versionBytes.value(code);
    return releaseVersionByte(code);
}

void TestServer::setKeyStatus(const QString& key, KeyStatus status, const QString& info)
{
    m_keyStatus[normalizedKey(key.toLatin1())] = {status, info.toUtf8()};
}

void TestServer::setAuthCheckResult(quint32 code, const QString& info)
{
    m_forcedAuthCheck = true;
    m_forcedAuthCheckCode = code;
    m_forcedAuthCheckInfo = info.toUtf8();
}

void TestServer::loadScript(const SimScript& script)
{
    m_script = std::make_unique<ScriptRunner>(this, script);
}

bool TestServer::loadScriptFile(const QString& path, QString* error)
{
    const std::optional<SimScript> script = SimScript::load(path, error);
    if (!script)
        return false;
    loadScript(*script);
    logLine(QStringLiteral("script %1: %2 steps").arg(path).arg(script->steps.size()));
    return true;
}

int TestServer::scriptRound() const
{
    return m_script ? m_script->round() : 0;
}

int TestServer::connectionOf(const QString& uniqueName) const
{
    const QByteArray n = uniqueName.toUtf8().toLower();
    for (const auto& [id, c] : m_connections)
        if (c->user && c->user->name.toLower() == n)
            return id;
    return 0;
}

QStringList TestServer::chatCommandsFrom(const QString& uniqueName) const
{
    QStringList out;
    for (const ConnectionRecord& r : m_records)
        if (r.uniqueName.compare(uniqueName, Qt::CaseInsensitive) == 0)
            out += r.chatCommands;
    return out;
}

bool TestServer::waitForChatCommand(const QString& text, int timeoutMs)
{
    if (m_allChatCommands.contains(text))
        return true;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    bool found = false;
    const auto c = connect(this, &TestServer::chatCommandReceived, &loop,
                           [&](int, const QString&, const QString& t) {
                               if (t == text) {
                                   found = true;
                                   loop.quit();
                               }
                           });
    timer.start(timeoutMs);
    loop.exec();
    disconnect(c);
    return found;
}

void TestServer::sendRaw(int connectionId, const QByteArray& bytes)
{
    auto it = m_connections.find(connectionId);
    if (it != m_connections.end())
        write(it->second.get(), bytes);
}

void TestServer::closeConnection(int connectionId, const QString& reason)
{
    auto it = m_connections.find(connectionId);
    if (it != m_connections.end())
        close(it->second.get(), reason);
}

void TestServer::muteConnection(int connectionId)
{
    auto it = m_connections.find(connectionId);
    if (it == m_connections.end())
        return;
    it->second->muted = true;
    logLine(QStringLiteral("[%1] muted: nothing more is written to it").arg(connectionId));
}

// --- connections ---------------------------------------------------------------------

void TestServer::acceptBncs()
{
    while (QTcpSocket* s = m_bncsServer->nextPendingConnection()) {
        const int id = m_nextId++;
        auto c = std::make_unique<Connection>(id, false, s);
        ConnectionRecord rec;
        rec.id = id;
        rec.kind = ConnectionRecord::Kind::Bncs;
        m_records.insert(id, rec);
        Connection* raw = c.get();
        m_connections.emplace(id, std::move(c));
        connect(s, &QTcpSocket::readyRead, this, [this, raw] { onReadyRead(raw); });
        connect(s, &QTcpSocket::disconnected, this, [this, raw] { onDisconnected(raw); });
        logLine(QStringLiteral("[%1] BNCS connection from %2:%3")
                    .arg(id)
                    .arg(s->peerAddress().toString())
                    .arg(s->peerPort()));
    }
}

void TestServer::acceptBnls()
{
    while (QTcpSocket* s = m_bnlsServer->nextPendingConnection()) {
        const int id = m_nextId++;
        auto c = std::make_unique<Connection>(id, true, s);
        ConnectionRecord rec;
        rec.id = id;
        rec.kind = ConnectionRecord::Kind::Bnls;
        m_records.insert(id, rec);
        Connection* raw = c.get();
        m_connections.emplace(id, std::move(c));
        connect(s, &QTcpSocket::readyRead, this, [this, raw] { onReadyRead(raw); });
        connect(s, &QTcpSocket::disconnected, this, [this, raw] { onDisconnected(raw); });
        logLine(QStringLiteral("[%1] BNLS connection from %2:%3")
                    .arg(id)
                    .arg(s->peerAddress().toString())
                    .arg(s->peerPort()));
        if (m_bnlsMode == BnlsMode::IpBan) {
            write(raw, bnet::PacketWriter().bytes(m_ipBanText).bnlsFrame(bnet::bnls::IpBan));
            step(raw, QStringLiteral("BNLS_IPBAN"));
            close(raw, QStringLiteral("BNLS refuses this address (IP ban)"));
        }
    }
}

void TestServer::onReadyRead(Connection* c)
{
    if (c->closing || !c->socket)
        return;
    QByteArray data = c->socket->readAll();
    if (!c->bnls && c->state == Connection::State::AwaitSelector) {
        if (data.isEmpty())
            return;
        if (data.at(0) != bnet::ProtocolSelector) {
            close(c, QStringLiteral("protocol selector %1 is not supported (expected 0x01)")
                         .arg(hex(quint8(data.at(0)))));
            return;
        }
        data.remove(0, 1);
        c->state = Connection::State::AwaitAuthInfo;
    }
    c->splitter.feed(data);
    bnet::Frame frame;
    for (;;) {
        const auto result = c->splitter.next(frame);
        if (result == bnet::FrameSplitter::Result::NeedMore)
            return;
        if (result == bnet::FrameSplitter::Result::Error) {
            close(c, c->splitter.error());
            return;
        }
        if (m_verbose)
            logLine(QStringLiteral("[%1] received %2 %3, %4 payload bytes")
                        .arg(c->id)
                        .arg(c->bnls ? QStringLiteral("BNLS") : QStringLiteral("BNCS"))
                        .arg(c->bnls ? hex(frame.id) : bnet::sidName(frame.id))
                        .arg(frame.payload.size()));
        if (c->bnls)
            handleBnls(c, frame.id, frame.payload);
        else
            handleBncs(c, frame.id, frame.payload);
        // The connection object lives until the queued finishClose, so this is safe.
        if (c->closing)
            return;
    }
}

void TestServer::onDisconnected(Connection* c)
{
    const int id = c->id;
    if (!c->closing) {
        c->closing = true;
        if (c->user) {
            destroyUser(c->user);
            c->user = nullptr;
        }
    }
    // Deferred: the socket may report this from inside one of our own calls.
    QMetaObject::invokeMethod(
        this, [this, id] { finishClose(id); }, Qt::QueuedConnection);
}

void TestServer::close(Connection* c, const QString& reason)
{
    if (c->closing)
        return;
    c->closing = true;
    ConnectionRecord& rec = m_records[c->id];
    rec.closeReason = reason;
    logLine(QStringLiteral("[%1] closing: %2").arg(c->id).arg(reason));
    if (c->user) {
        destroyUser(c->user);
        c->user = nullptr;
    }
    if (c->socket) {
        // Let what was already written go out, but never wait on a client that stops
        // reading.
        QPointer<QTcpSocket> s = c->socket;
        QTimer::singleShot(2000, this, [s] {
            if (s)
                s->abort();
        });
        s->disconnectFromHost();
    }
}

void TestServer::finishClose(int id)
{
    auto it = m_connections.find(id);
    if (it == m_connections.end())
        return;
    Connection* c = it->second.get();
    if (c->user) {
        destroyUser(c->user);
        c->user = nullptr;
    }
    ConnectionRecord& rec = m_records[id];
    rec.open = false;
    if (rec.closeReason.isEmpty()) {
        rec.closeReason = QStringLiteral("closed by the client");
        logLine(QStringLiteral("[%1] closed by the client").arg(id));
    }
    if (c->socket) {
        c->socket->disconnect(this);
        c->socket->deleteLater();
    }
    m_connections.erase(it);
    Q_EMIT connectionClosed(id, rec.closeReason);
}

void TestServer::write(Connection* c, const QByteArray& bytes)
{
    if (c->muted)
        return;
    if (c->socket && c->socket->state() == QAbstractSocket::ConnectedState)
        c->socket->write(bytes);
}

void TestServer::logLine(const QString& line)
{
    if (m_log.size() >= 20000)
        m_log.remove(0, 5000);
    m_log.append(line);
    Q_EMIT logged(line);
}

void TestServer::step(Connection* c, const QString& s)
{
    m_records[c->id].logonSteps.append(s);
    logLine(QStringLiteral("[%1] %2").arg(c->id).arg(s));
    Q_EMIT logonStep(c->id, s);
}

// --- BNLS ----------------------------------------------------------------------------

TestServer::KeyValues TestServer::keyValues(const QByteArray& key)
{
    // Not the games' key decoding: stable values derived from the key, so that a key keeps
    // its identity between this BNLS and the BNCS check.
    const QByteArray digest = QCryptographicHash::hash(key, QCryptographicHash::Sha1);
    bnet::PacketReader r(digest);
    KeyValues k;
    k.length = quint32(key.size());
    k.product = key.size() == 13 ? 0x01 : key.size() == 16 ? 0x04 : 0x0E;
    r.u32(k.publicValue);
    k.publicValue &= 0x00FFFFFF;
    r.bytes(key.size() == 26 ? 10 : 4, k.privateValue);
    return k;
}

QByteArray TestServer::keyHash(const KeyValues& k, quint32 clientToken, quint32 serverToken)
{
    bnet::PacketWriter w;
    w.u32(clientToken).u32(serverToken).u32(k.product).u32(k.publicValue);
    if (k.length == 26)
        return QCryptographicHash::hash(w.bytes(k.privateValue).payload(),
                                        QCryptographicHash::Sha1);
    return bnet::xsha1(w.u32(0).bytes(k.privateValue).payload());
}

QByteArray TestServer::encodeKey(const QByteArray& rawKey, quint32 clientToken, quint32 serverToken,
                                 bool* ok)
{
    const QByteArray key = normalizedKey(rawKey);
    const auto status = m_keyStatus.value(key, {KeyStatus::Good, {}}).first;
    if (status == KeyStatus::Undecodable || !keyShapeOk(key)) {
        *ok = false;
        return QByteArray(36, '\0');
    }
    const KeyValues k = keyValues(key);
    m_encodedKeys[k.publicValue] = key;
    *ok = true;
    return bnet::PacketWriter()
        .u32(k.length)
        .u32(k.product)
        .u32(k.publicValue)
        .u32(0)
        .bytes(keyHash(k, clientToken, serverToken))
        .payload();
}

quint32 TestServer::exeVersion(quint32 productId) const
{
    switch (productId) {
    case 0x01:
    case 0x02:
    case 0x06:
        return 0x01100101; // 1.16.1.1
    case 0x03:
        return 0x02000203;
    case 0x04:
    case 0x05:
        return 0x010E0300;
    default:
        return 0x011C0000 + productId;
    }
}

quint32 TestServer::exeChecksum(quint32 productId, const QByteArray& mpq, const QByteArray& formula)
{
    QByteArray input = le32(productId);
    input += mpq;
    input += '\0';
    input += formula;
    const QByteArray digest = QCryptographicHash::hash(input, QCryptographicHash::Sha1);
    quint32 v = 0;
    bnet::PacketReader(digest).u32(v);
    return v;
}

QByteArray TestServer::exeInfo(quint32 productId)
{
    switch (productId) {
    case 0x01:
    case 0x02:
    case 0x06:
        return QByteArrayLiteral("StarCraft.exe 01/09/09 22:57:43 1220608");
    case 0x03:
        return QByteArrayLiteral("Warcraft II BNE.exe 05/14/09 11:40:30 712192");
    case 0x04:
    case 0x05:
        return QByteArrayLiteral("Game.exe 03/09/10 04:10:51 61440");
    default:
        return QByteArrayLiteral("war3.exe 03/18/11 02:00:00 471040");
    }
}

void TestServer::handleBnls(Connection* c, quint8 id, const QByteArray& payload)
{
    using namespace bnet::bnls;
    bnet::PacketReader r(payload);
    const auto malformed = [&](const char* what) {
        close(c, QStringLiteral("%1: malformed request (%2 bytes)").arg(what).arg(payload.size()));
    };

    if (m_bnlsMode == BnlsMode::RefuseAuthorization && !c->bnlsAuthorized && id != Authorize &&
        id != AuthorizeProof && id != Null) {
        close(c, QStringLiteral("BNLS request %1 without authorization").arg(hex(id)));
        return;
    }

    switch (id) {
    case Null:
        return;

    case Authorize: {
        QByteArray botId;
        if (!r.cstring(botId))
            return malformed("BNLS_AUTHORIZE");
        c->bnlsBotId = botId;
        c->bnlsServerCode = random32();
        c->bnlsAuthorizeSeen = true;
        write(c, bnet::PacketWriter().u32(c->bnlsServerCode).bnlsFrame(Authorize));
        step(c, QStringLiteral("BNLS_AUTHORIZE %1").arg(text(botId)));
        return;
    }

    case AuthorizeProof: {
        quint32 checksum = 0;
        if (!r.u32(checksum))
            return malformed("BNLS_AUTHORIZEPROOF");
        if (!c->bnlsAuthorizeSeen) {
            close(c, QStringLiteral("BNLS_AUTHORIZEPROOF before BNLS_AUTHORIZE"));
            return;
        }
        if (m_bnlsMode == BnlsMode::RefuseAuthorization) {
            step(c, QStringLiteral("BNLS_AUTHORIZEPROOF refused %1").arg(text(c->bnlsBotId)));
            close(c, QStringLiteral("BNLS authorization refused"));
            return;
        }
        const bool known = c->bnlsBotId.toLower() == m_bnlsBotId.toLower();
        if (known && checksum != bnet::bnlsChecksum(m_bnlsBotPassword, c->bnlsServerCode)) {
            step(c, QStringLiteral("BNLS_AUTHORIZEPROOF bad-checksum %1").arg(text(c->bnlsBotId)));
            close(c, QStringLiteral("wrong BNLS checksum for bot id %1").arg(text(c->bnlsBotId)));
            return;
        }
        c->bnlsAuthorized = true;
        const quint32 ip = c->socket ? c->socket->peerAddress().toIPv4Address() : 0;
        write(c, bnet::PacketWriter()
                     .u32(known ? 0 : 1)
                     .u8(quint8(ip >> 24))
                     .u8(quint8(ip >> 16))
                     .u8(quint8(ip >> 8))
                     .u8(quint8(ip))
                     .bnlsFrame(AuthorizeProof));
        step(
            c,
            QStringLiteral("BNLS_AUTHORIZEPROOF %1 %2").arg(known ? 0 : 1).arg(text(c->bnlsBotId)));
        return;
    }

    case RequestVersionByte: {
        quint32 productId = 0;
        if (!r.u32(productId))
            return malformed("BNLS_REQUESTVERSIONBYTE");
        const bnet::Product* p = bnet::productByBnlsId(productId);
        if (!p) {
            write(c, bnet::PacketWriter().u32(0).bnlsFrame(RequestVersionByte));
            step(c, QStringLiteral("BNLS_REQUESTVERSIONBYTE failed %1").arg(hex(productId)));
            return;
        }
        const quint32 vb = versionByte(QString::fromLatin1(p->code));
        write(c, bnet::PacketWriter().u32(productId).u32(vb).bnlsFrame(RequestVersionByte));
        step(c, QStringLiteral("BNLS_REQUESTVERSIONBYTE %1 %2")
                    .arg(QLatin1String(p->code))
                    .arg(hex(vb)));
        return;
    }

    case VersionCheckEx2: {
        quint32 productId = 0, flags = 0, cookie = 0;
        QByteArray fileTime, mpq, formula;
        r.u32(productId);
        r.u32(flags);
        r.u32(cookie);
        r.bytes(8, fileTime);
        r.cstring(mpq);
        r.cstring(formula);
        if (!r.ok())
            return malformed("BNLS_VERSIONCHECKEX2");
        const bnet::Product* p = bnet::productByBnlsId(productId);
        if (!p || !m_versionCheckSupported) {
            write(c, bnet::PacketWriter().u32(0).u32(cookie).bnlsFrame(VersionCheckEx2));
            step(c, QStringLiteral("BNLS_VERSIONCHECKEX2 failed %1").arg(hex(productId)));
            return;
        }
        write(c, bnet::PacketWriter()
                     .u32(1)
                     .u32(exeVersion(productId))
                     .u32(exeChecksum(productId, mpq, formula))
                     .cstring(exeInfo(productId))
                     .u32(cookie)
                     .u32(versionByte(QString::fromLatin1(p->code)))
                     .bnlsFrame(VersionCheckEx2));
        step(c, QStringLiteral("BNLS_VERSIONCHECKEX2 ok %1 %2")
                    .arg(QLatin1String(p->code))
                    .arg(text(mpq)));
        return;
    }

    case CdKey: {
        quint32 serverToken = 0;
        QByteArray key;
        r.u32(serverToken);
        r.cstring(key);
        if (!r.ok())
            return malformed("BNLS_CDKEY");
        bool ok = false;
        const quint32 clientToken = random32();
        const QByteArray block = encodeKey(key, clientToken, serverToken, &ok);
        write(c, bnet::PacketWriter()
                     .u32(ok ? 1 : 0)
                     .u32(ok ? clientToken : 0)
                     .bytes(block)
                     .bnlsFrame(CdKey));
        step(c, QStringLiteral("BNLS_CDKEY %1")
                    .arg(ok ? QStringLiteral("ok") : QStringLiteral("failed")));
        return;
    }

    case CdKeyEx: {
        quint32 cookie = 0, flags = 0;
        quint8 count = 0;
        r.u32(cookie);
        r.u8(count);
        r.u32(flags);
        if (!r.ok() || count == 0 || count > 32)
            return malformed("BNLS_CDKEY_EX");
        QList<quint32> serverTokens, clientTokens;
        const int serverCount = (flags & 0x04) ? count : 1;
        const int clientCount = (flags & 0x02) ? ((flags & 0x01) ? 1 : count) : 0;
        for (int i = 0; i < serverCount; ++i) {
            quint32 t = 0;
            r.u32(t);
            serverTokens.append(t);
        }
        for (int i = 0; i < clientCount; ++i) {
            quint32 t = 0;
            r.u32(t);
            clientTokens.append(t);
        }
        QList<QByteArray> keys;
        for (int i = 0; i < count; ++i) {
            QByteArray k;
            r.cstring(k);
            keys.append(k);
        }
        if (!r.ok())
            return malformed("BNLS_CDKEY_EX");
        if (clientTokens.isEmpty()) {
            const quint32 shared = random32();
            for (int i = 0; i < ((flags & 0x01) ? 1 : count); ++i)
                clientTokens.append((flags & 0x01) ? shared : random32());
        }
        bnet::PacketWriter reply;
        QByteArray blocks;
        quint32 mask = 0;
        int okCount = 0;
        for (int i = 0; i < count; ++i) {
            const quint32 ct = clientTokens.value(clientTokens.size() == 1 ? 0 : i);
            const quint32 st = serverTokens.value(serverTokens.size() == 1 ? 0 : i);
            bool ok = false;
            const QByteArray block = encodeKey(keys[i], ct, st, &ok);
            if (flags & 0x08) {
                write(c, bnet::PacketWriter()
                             .u32(ok ? 1 : 0)
                             .u32(ok ? ct : 0)
                             .bytes(block)
                             .bnlsFrame(CdKey));
            } else if (ok && i < 32) {
                mask |= 1u << i;
                blocks += le32(ct) + block;
            }
            okCount += ok ? 1 : 0;
        }
        if (!(flags & 0x08))
            write(c, reply.u32(cookie)
                         .u8(count)
                         .u8(quint8(okCount))
                         .u32(mask)
                         .bytes(blocks)
                         .bnlsFrame(CdKeyEx));
        step(c, QStringLiteral("BNLS_CDKEY_EX %1/%2").arg(okCount).arg(count));
        return;
    }

    case HashData: {
        quint32 size = 0, flags = 0, ct = 0, st = 0, cookie = 0;
        QByteArray data;
        r.u32(size);
        r.u32(flags);
        if (!r.ok() || size > quint32(r.remaining()))
            return malformed("BNLS_HASHDATA");
        r.bytes(qsizetype(size), data);
        if (flags & 0x02) {
            r.u32(ct);
            r.u32(st);
        }
        if (flags & 0x04)
            r.u32(cookie);
        if (!r.ok())
            return malformed("BNLS_HASHDATA");
        QByteArray hash = bnet::xsha1(data);
        if (flags & 0x02)
            hash = bnet::xsha1(le32(ct) + le32(st) + hash);
        bnet::PacketWriter w;
        w.bytes(hash);
        if (flags & 0x04)
            w.u32(cookie);
        write(c, w.bnlsFrame(HashData));
        step(c, QStringLiteral("BNLS_HASHDATA"));
        return;
    }

    default:
        logLine(QStringLiteral("[%1] BNLS message %2 is not handled here; ignored (%3 bytes)")
                    .arg(c->id)
                    .arg(hex(id))
                    .arg(payload.size()));
        return;
    }
}

// --- BNCS logon ----------------------------------------------------------------------

void TestServer::handleBncs(Connection* c, quint8 id, const QByteArray& payload)
{
    using State = Connection::State;
    const auto expect = [&](bool ok) {
        if (!ok)
            close(c, QStringLiteral("%1 is not expected at this point of the logon")
                         .arg(bnet::sidName(id)));
        return ok;
    };
    switch (id) {
    case bnet::sid::Null:
        write(c, bnet::PacketWriter().bncsFrame(bnet::sid::Null));
        return;
    case bnet::sid::Ping: {
        quint32 value = 0;
        if (!bnet::PacketReader(payload).u32(value)) {
            close(c, QStringLiteral("SID_PING: malformed (%1 bytes)").arg(payload.size()));
            return;
        }
        if (c->pingOutstanding && value == c->pingCookie) {
            c->pingOutstanding = false;
            c->ping = qint32(c->pingTimer.elapsed());
            if (c->user)
                c->user->ping = c->ping;
            step(c, QStringLiteral("SID_PING %1 ms").arg(c->ping));
        } else {
            logLine(QStringLiteral("[%1] SID_PING %2 answers no ping of ours; ignored")
                        .arg(c->id)
                        .arg(hex(value, 8)));
        }
        return;
    }
    case bnet::sid::UdpPingResponse: {
        quint32 value = 0;
        if (!bnet::PacketReader(payload).u32(value)) {
            close(c,
                  QStringLiteral("SID_UDPPINGRESPONSE: malformed (%1 bytes)").arg(payload.size()));
            return;
        }
        c->udpAnswered = true;
        step(c, QStringLiteral("SID_UDPPINGRESPONSE %1").arg(hex(value, 8)));
        return;
    }
    case bnet::sid::AuthInfo:
        if (expect(c->state == State::AwaitAuthInfo))
            onAuthInfo(c, payload);
        return;
    case bnet::sid::AuthCheck:
        if (expect(c->state == State::AwaitAuthCheck))
            onAuthCheck(c, payload);
        return;
    case bnet::sid::LogonResponse2:
        if (expect(c->state == State::AwaitLogon))
            onLogon(c, payload);
        return;
    case bnet::sid::CreateAccount2:
        if (expect(c->state == State::AwaitLogon))
            onCreateAccount(c, payload);
        return;
    // PvPGN takes the WarCraft III logon from any product, as it does the older one.
    case bnet::sid::AuthAccountCreate:
        if (expect(c->state == State::AwaitLogon))
            onNlsCreate(c, payload);
        return;
    case bnet::sid::AuthAccountLogon:
        if (expect(c->state == State::AwaitLogon))
            onNlsLogon(c, payload);
        return;
    case bnet::sid::AuthAccountLogonProof:
        if (expect(c->state == State::AwaitLogon))
            onNlsProof(c, payload);
        return;
    case bnet::sid::EnterChat:
        if (expect(c->state == State::LoggedOn))
            onEnterChat(c, payload);
        return;
    case bnet::sid::GetChannelList: {
        if (!expect(c->state == State::LoggedOn || c->state == State::InChat))
            return;
        bnet::PacketWriter w;
        for (const auto& [key, ch] : m_channels)
            if (!ch->silent())
                w.cstring(ch->name);
        w.cstring({});
        write(c, w.bncsFrame(bnet::sid::GetChannelList));
        return;
    }
    case bnet::sid::JoinChannel:
        if (expect(c->state == State::InChat))
            onJoinChannel(c, payload);
        return;
    case bnet::sid::ChatCommand:
        if (expect(c->state == State::InChat))
            onChatCommand(c, payload);
        return;
    case bnet::sid::LeaveChat:
        if (expect(c->state == State::InChat) && c->user)
            leaveChannel(c->user);
        return;
    default:
        logLine(QStringLiteral("[%1] %2 is not handled here; ignored (%3 bytes)")
                    .arg(c->id)
                    .arg(bnet::sidName(id))
                    .arg(payload.size()));
        return;
    }
}

void TestServer::onAuthInfo(Connection* c, const QByteArray& payload)
{
    bnet::PacketReader r(payload);
    quint32 protocol = 0, language = 0, localIp = 0, lcid = 0, langId = 0;
    qint32 bias = 0;
    QByteArray platform, product, country, countryName;
    r.u32(protocol);
    r.bytes(4, platform);
    r.bytes(4, product);
    r.u32(c->versionByte);
    r.u32(language);
    r.u32(localIp);
    r.i32(bias);
    r.u32(lcid);
    r.u32(langId);
    r.cstring(country);
    r.cstring(countryName);
    if (!r.ok()) {
        close(c, QStringLiteral("SID_AUTH_INFO: malformed (%1 bytes)").arg(payload.size()));
        return;
    }
    const QByteArray code = reversed(product);
    const bnet::Product* p = bnet::productByCode(code);
    if (!p) {
        close(c, QStringLiteral("SID_AUTH_INFO: product %1 is not allowed here")
                     .arg(QString::fromLatin1(product.toHex(' '))));
        return;
    }
    c->productWire = product;
    c->product = code;
    c->productId = p->bnlsId;
    c->serverToken = random32();
    c->udpValue = random32();
    c->pingCookie = random32();
    c->mpqName = QStringLiteral("ver-IX86-%1.mpq").arg(random32() % 8).toLatin1();
    c->formula = QStringLiteral("A=%1 B=%2 C=%3 4 A=A^S B=B-C C=C+A A=A^B")
                     .arg(random32())
                     .arg(random32())
                     .arg(random32())
                     .toLatin1();

    c->pingOutstanding = true;
    c->pingTimer.start();
    write(c, bnet::PacketWriter().u32(c->pingCookie).bncsFrame(bnet::sid::Ping));

    const quint64 ft = MpqFileTime;
    bnet::PacketWriter w;
    w.u32(p->nlsLogon ? 2 : 0)
        .u32(c->serverToken)
        .u32(c->udpValue) // the UDP test: a client that can answer it loses the plug flag
        .u32(quint32(ft))
        .u32(quint32(ft >> 32))
        .cstring(c->mpqName)
        .cstring(c->formula);
    if (p->nlsLogon)
        w.bytes(QByteArray(128, '\0'));
    write(c, w.bncsFrame(bnet::sid::AuthInfo));
    c->state = Connection::State::AwaitAuthCheck;
    step(c, QStringLiteral("SID_AUTH_INFO %1 %2")
                .arg(QString::fromLatin1(code))
                .arg(hex(c->versionByte)));
}

void TestServer::onAuthCheck(Connection* c, const QByteArray& payload)
{
    bnet::PacketReader r(payload);
    quint32 clientToken = 0, exeVer = 0, exeHash = 0, keyCount = 0, spawn = 0;
    r.u32(clientToken);
    r.u32(exeVer);
    r.u32(exeHash);
    r.u32(keyCount);
    r.u32(spawn);
    if (r.ok() && keyCount > 8) {
        close(c, QStringLiteral("SID_AUTH_CHECK: %1 CD keys is not plausible").arg(keyCount));
        return;
    }
    struct Block
    {
        quint32 length = 0, product = 0, publicValue = 0, zero = 0;
        QByteArray hash;
    };
    QList<Block> blocks;
    for (quint32 i = 0; i < keyCount; ++i) {
        Block b;
        r.u32(b.length);
        r.u32(b.product);
        r.u32(b.publicValue);
        r.u32(b.zero);
        r.bytes(20, b.hash);
        blocks.append(b);
    }
    QByteArray exe, owner;
    r.cstring(exe);
    r.cstring(owner);
    if (!r.ok()) {
        close(c, QStringLiteral("SID_AUTH_CHECK: malformed (%1 bytes)").arg(payload.size()));
        return;
    }
    c->clientToken = clientToken;
    c->clientTokenSet = true;

    const bnet::Product* p = bnet::productByBnlsId(c->productId);
    quint32 code = 0;
    QByteArray info;
    QString why;
    if (m_forcedAuthCheck) {
        code = m_forcedAuthCheckCode;
        info = m_forcedAuthCheckInfo;
        why = QStringLiteral("forced");
    } else if (c->versionByte != versionByte(QString::fromLatin1(c->product))) {
        code = (c->versionByte > 0 && c->versionByte <= 0xFF) ? c->versionByte : 0x100;
        why = QStringLiteral("version byte %1 is not the current one").arg(hex(c->versionByte));
    } else if (exeVer != exeVersion(c->productId) ||
               exeHash != exeChecksum(c->productId, c->mpqName, c->formula)) {
        code = 0x101;
        why = QStringLiteral("version check values do not match");
    } else if (int(keyCount) != p->keyCount) {
        code = 0x200;
        why =
            QStringLiteral("%1 CD keys for a product that needs %2").arg(keyCount).arg(p->keyCount);
    } else {
        for (int i = 0; i < blocks.size() && code == 0; ++i) {
            const Block& b = blocks[i];
            const quint32 second = i > 0 ? 0x010 : 0;
            const auto known = m_encodedKeys.constFind(b.publicValue);
            if (known == m_encodedKeys.cend()) {
                logLine(QStringLiteral(
                            "[%1] CD key %2 was not encoded by this BNLS; accepted unchecked")
                            .arg(c->id)
                            .arg(i + 1));
                continue;
            }
            const KeyValues k = keyValues(*known);
            if (b.length != k.length || b.product != k.product ||
                b.hash != keyHash(k, clientToken, c->serverToken)) {
                code = 0x200 | second;
                why = QStringLiteral("CD key %1 hash does not match the tokens").arg(i + 1);
                break;
            }
            const auto status = m_keyStatus.value(*known, {KeyStatus::Good, {}});
            switch (status.first) {
            case KeyStatus::Good:
                break;
            case KeyStatus::Undecodable:
            case KeyStatus::Invalid:
                code = 0x200 | second;
                break;
            case KeyStatus::InUse:
                code = 0x201 | second;
                info = status.second.isEmpty() ? QByteArrayLiteral("SomeoneElse") : status.second;
                break;
            case KeyStatus::Banned:
                code = 0x202 | second;
                break;
            case KeyStatus::WrongProduct:
                code = 0x203 | second;
                break;
            }
            if (code)
                why = QStringLiteral("CD key %1 is listed").arg(i + 1);
        }
    }
    write(c, bnet::PacketWriter().u32(code).cstring(info).bncsFrame(bnet::sid::AuthCheck));
    if (code == 0)
        c->state = Connection::State::AwaitLogon;
    step(c, QStringLiteral("SID_AUTH_CHECK %1%2")
                .arg(hex(code, 3))
                .arg(why.isEmpty() ? QString() : QStringLiteral(" ") + why));
}

void TestServer::onLogon(Connection* c, const QByteArray& payload)
{
    bnet::PacketReader r(payload);
    quint32 clientToken = 0, serverToken = 0;
    QByteArray proof, name;
    r.u32(clientToken);
    r.u32(serverToken);
    r.bytes(20, proof);
    r.cstring(name);
    if (!r.ok()) {
        close(c, QStringLiteral("SID_LOGONRESPONSE2: malformed (%1 bytes)").arg(payload.size()));
        return;
    }
    quint32 status = 0;
    QString why;
    const auto account = m_accounts.constFind(name.toLower());
    if (serverToken != c->serverToken) {
        status = 0x02;
        why = QStringLiteral("server token is not the one issued");
    } else if (clientToken != c->clientToken) {
        status = 0x02;
        why = QStringLiteral("client token differs from SID_AUTH_CHECK's");
    } else if (account == m_accounts.cend()) {
        status = 0x01;
    } else if (!account->lockedReason.isEmpty()) {
        status = 0x06;
    } else if (proof != bnet::xsha1(le32(clientToken) + le32(serverToken) + account->hash)) {
        status = 0x02;
        why = QStringLiteral("wrong password");
    }
    bnet::PacketWriter w;
    w.u32(status);
    if (status == 0x06)
        w.cstring(account->lockedReason);
    write(c, w.bncsFrame(bnet::sid::LogonResponse2));
    if (status == 0) {
        c->account = account->name;
        c->state = Connection::State::LoggedOn;
        m_records[c->id].account = text(account->name);
    }
    step(c, QStringLiteral("SID_LOGONRESPONSE2 %1 %2%3")
                .arg(hex(status))
                .arg(text(name))
                .arg(why.isEmpty() ? QString() : QStringLiteral(" (") + why + QLatin1Char(')')));
}

void TestServer::onCreateAccount(Connection* c, const QByteArray& payload)
{
    bnet::PacketReader r(payload);
    QByteArray hash, name;
    r.bytes(20, hash);
    r.cstring(name);
    if (!r.ok()) {
        close(c, QStringLiteral("SID_CREATEACCOUNT2: malformed (%1 bytes)").arg(payload.size()));
        return;
    }
    static const QByteArray punctuation = QByteArrayLiteral("-_.[]()`'");
    bool charsOk = name.size() <= 15;
    for (char ch : name) {
        const bool alnum =
            (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
        if (!alnum && !punctuation.contains(ch))
            charsOk = false;
    }
    quint32 status = 0;
    if (name.size() < 2)
        status = 0x01;
    else if (!charsOk)
        status = 0x02;
    else if (m_accounts.contains(name.toLower()) || !m_creationEnabled)
        status = 0x04;
    else
        m_accounts.insert(name.toLower(), Account{name, hash, {}, {}, {}});
    // Official servers add a suggested name; this one never suggests.
    write(c, bnet::PacketWriter().u32(status).cstring({}).bncsFrame(bnet::sid::CreateAccount2));
    step(c, QStringLiteral("SID_CREATEACCOUNT2 %1 %2").arg(hex(status)).arg(text(name)));
}

void TestServer::onEnterChat(Connection* c, const QByteArray& payload)
{
    bnet::PacketReader r(payload);
    QByteArray name, statstring;
    r.cstring(name);
    r.cstring(statstring);
    if (!r.ok()) {
        close(c, QStringLiteral("SID_ENTERCHAT: malformed (%1 bytes)").arg(payload.size()));
        return;
    }
    ChatUser* u = createUser(uniqueNameFor(c->account), c->account, c->productWire,
                             c->udpAnswered ? 0 : FlagNoUdp, c->ping, c);
    c->user = u;
    c->state = Connection::State::InChat;
    write(c, bnet::PacketWriter()
                 .cstring(u->name)
                 .cstring(u->statstring)
                 .cstring(u->account)
                 .bncsFrame(bnet::sid::EnterChat));
    m_records[c->id].uniqueName = text(u->name);
    step(c, QStringLiteral("SID_ENTERCHAT %1").arg(text(u->name)));
}

void TestServer::onJoinChannel(Connection* c, const QByteArray& payload)
{
    bnet::PacketReader r(payload);
    quint32 flags = 0;
    QByteArray channel;
    r.u32(flags);
    r.cstring(channel);
    if (!r.ok() || channel.isEmpty()) {
        close(c, QStringLiteral("SID_JOINCHANNEL: malformed (%1 bytes)").arg(payload.size()));
        return;
    }
    JoinKind kind;
    switch (flags) {
    case 0x00:
        kind = JoinKind::NoCreate;
        break;
    case 0x01:
    case 0x05:
        kind = JoinKind::First;
        break;
    case 0x02:
        kind = JoinKind::Forced;
        break;
    default:
        logLine(QStringLiteral(
                    "[%1] SID_JOINCHANNEL with flags %2: no answer, as on the official servers")
                    .arg(c->id)
                    .arg(hex(flags, 8)));
        return;
    }
    step(c, QStringLiteral("SID_JOINCHANNEL %1").arg(text(channel)));
    enterChannel(c->user, channel, kind);
}

void TestServer::onChatCommand(Connection* c, const QByteArray& payload)
{
    bnet::PacketReader r(payload);
    QByteArray line;
    if (!r.cstring(line)) {
        close(c, QStringLiteral("SID_CHATCOMMAND: malformed (%1 bytes)").arg(payload.size()));
        return;
    }
    for (char ch : line) {
        if (quint8(ch) < 0x20) {
            close(c, QStringLiteral("SID_CHATCOMMAND: control byte %1 in a chat line")
                         .arg(hex(quint8(ch))));
            return;
        }
    }
    if (line.size() > 255) {
        close(c,
              QStringLiteral("SID_CHATCOMMAND: line of %1 bytes (255 at most)").arg(line.size()));
        return;
    }
    line.truncate(223);
    ConnectionRecord& rec = m_records[c->id];
    const QString t = text(line);
    rec.chatCommands.append(t);
    m_allChatCommands.append(t);
    const QString from = text(c->user->name);
    logLine(QStringLiteral("[%1] <%2> %3").arg(c->id).arg(from, t));
    chatLine(c->user, line);
    Q_EMIT chatCommandReceived(c->id, from, t);
}

} // namespace testserver
