/*
 * Runs the listening sockets, keeps the books on each connection and connects the three services.
 * Each listener accepts sockets into m_connections under an id that only grows, and each
 * connection gets a ConnectionRecord in m_records that stays after it closes. Incoming bytes are
 * cut into frames and passed to BnlsService or LogonService. The Host adapter lets those services
 * write, close, log and record steps through this object. Closing takes two steps: close() or a
 * socket disconnect marks the connection closing and tells ChannelService, then finishClose,
 * reached by a queued call or by stop(), erases the connection and emits connectionClosed.
 */
#include "TestServer.h"

#include "BnlsService.h"
#include "ChannelService.h"
#include "LogonService.h"
#include "ScriptRunner.h"
#include "ServerParts.h"
#include "SimScript.h"

#include "bnet/Protocol.h"

#include <QEventLoop>
#include <QTcpServer>
#include <QTimer>

namespace testserver {

// The connections as the three sides see them.
class TestServer::Host : public ConnectionHost
{
public:
    // Each override forwards to a private member of TestServer, so the services reach the server
    // only through this reference.
    explicit Host(TestServer& server) : m_server(server) {}
    void write(Connection* c, const QByteArray& bytes) override { m_server.write(c, bytes); }
    void close(Connection* c, const QString& reason) override { m_server.close(c, reason); }
    void step(Connection* c, const QString& step) override { m_server.step(c, step); }
    void logLine(const QString& line) override { m_server.logLine(line); }
    // QMap::operator[] inserts a default record when the id is unknown, so this always returns a
    // usable reference.
    ConnectionRecord& record(int connectionId) override { return m_server.m_records[connectionId]; }
    void noteChatCommand(int connectionId, const QString& text) override
    {
        // The text goes into both lists: the per-connection one feeds chatCommandsFrom, and the
        // global one feeds chatCommands() and the early check in waitForChatCommand.
        m_server.m_records[connectionId].chatCommands.append(text);
        m_server.m_allChatCommands.append(text);
    }

private:
    TestServer& m_server;
};

// Members are initialised in declaration order (m_host, m_bnls, m_channels, m_logon). That order
// is required, because each service takes references to the ones built before it.
TestServer::TestServer(QObject* parent)
    : QObject(parent), m_host(std::make_unique<Host>(*this)),
      m_bnls(std::make_unique<BnlsService>(*m_host)),
      m_channels(std::make_unique<ChannelService>(*m_host)),
      m_logon(std::make_unique<LogonService>(*m_host, *m_bnls, *m_channels))
{
    m_channels->setMotd({QStringLiteral("Welcome to the Corvane test server."),
                         QStringLiteral("Everything here runs on your own machine.")});
    // These are signal-to-signal connections, so ChannelService events reach users of TestServer
    // unchanged.
    connect(m_channels.get(), &ChannelService::chatCommandReceived, this,
            &TestServer::chatCommandReceived);
    connect(m_channels.get(), &ChannelService::chatLineRefused, this, &TestServer::chatLineRefused);
    connect(m_channels.get(), &ChannelService::userJoined, this, &TestServer::userJoined);
    connect(m_channels.get(), &ChannelService::userLeft, this, &TestServer::userLeft);
}

TestServer::~TestServer()
{
    // The script runner is destroyed before stop() closes the connections and clears the channels.
    m_script.reset();
    stop();
}

bool TestServer::start(quint16 bncsPort, quint16 bnlsPort, const QHostAddress& address)
{
    // Calling start() again first discards the previous listeners and any open connections.
    stop();
    m_bncsServer = new QTcpServer(this);
    m_bnlsServer = new QTcpServer(this);
    // The lambda reads m_bncsServer when the signal fires, and the listeners are children of this
    // object, deleted by stop().
    connect(m_bncsServer, &QTcpServer::newConnection, this,
            [this] { accept(m_bncsServer, ConnectionRecord::Kind::Bncs); });
    connect(m_bnlsServer, &QTcpServer::newConnection, this,
            [this] { accept(m_bnlsServer, ConnectionRecord::Kind::Bnls); });
    if (!m_bncsServer->listen(address, bncsPort)) {
        m_error = QStringLiteral("cannot listen for BNCS on %1:%2: %3")
                      .arg(address.toString())
                      .arg(bncsPort)
                      .arg(m_bncsServer->errorString());
        // stop() deletes both listeners, so a failure on either port leaves nothing listening.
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
    // serverPort() gives the port actually bound, which differs from the argument when port 0 was
    // requested.
    logLine(QStringLiteral("listening: BNCS on %1:%2, BNLS on %1:%3")
                .arg(address.toString())
                .arg(m_bncsServer->serverPort())
                .arg(m_bnlsServer->serverPort()));
    return true;
}

void TestServer::stop()
{
    // The ids are copied first because finishClose erases entries from m_connections, which would
    // invalidate a live iterator over the map.
    std::vector<int> ids;
    for (const auto& [id, c] : m_connections)
        ids.push_back(id);
    for (int id : ids) {
        auto it = m_connections.find(id);
        if (it == m_connections.end())
            continue;
        // abort() drops the socket at once instead of flushing. A reason already set by an earlier
        // close() is kept.
        if (it->second->socket)
            it->second->socket->abort();
        if (m_records[id].closeReason.isEmpty())
            m_records[id].closeReason = QStringLiteral("server stopped");
        // finishClose is called directly here, not queued. A finishClose already queued by
        // onDisconnected later finds no entry and returns.
        finishClose(id);
    }
    m_channels->clear();
    delete m_bncsServer;
    delete m_bnlsServer;
    m_bncsServer = m_bnlsServer = nullptr;
}

quint16 TestServer::bncsPort() const
{
    // Returns 0 while not listening.
    return m_bncsServer ? m_bncsServer->serverPort() : 0;
}

quint16 TestServer::bnlsPort() const
{
    return m_bnlsServer ? m_bnlsServer->serverPort() : 0;
}

void TestServer::addAccount(const QString& name, const QString& password)
{
    m_logon->addAccount(name, password);
}

bool TestServer::hasAccount(const QString& name) const
{
    return m_logon->hasAccount(name);
}

void TestServer::setAccountCreationEnabled(bool enabled)
{
    m_logon->setAccountCreationEnabled(enabled);
}

void TestServer::setAccountLocked(const QString& name, const QString& reason)
{
    m_logon->setAccountLocked(name, reason);
}

void TestServer::setNlsFault(NlsFault fault)
{
    m_logon->setNlsFault(fault);
}

void TestServer::setBnlsBot(const QString& botId, const QString& password)
{
    m_bnls->setBot(botId, password);
}

void TestServer::setBnlsMode(BnlsMode mode, const QString& ipBanText)
{
    m_bnls->setMode(mode, ipBanText);
}

void TestServer::setVersionCheckSupported(bool supported)
{
    m_bnls->setVersionCheckSupported(supported);
}

void TestServer::setVersionByte(const QString& product, quint32 versionByte)
{
    m_bnls->setVersionByte(product, versionByte);
}

quint32 TestServer::versionByte(const QString& product) const
{
    return m_bnls->versionByte(product);
}

void TestServer::setKeyStatus(const QString& key, KeyStatus status, const QString& info)
{
    m_bnls->setKeyStatus(key, status, info);
}

void TestServer::setAuthCheckResult(quint32 code, const QString& info)
{
    m_logon->setAuthCheckResult(code, info);
}

void TestServer::clearAuthCheckResult()
{
    m_logon->clearAuthCheckResult();
}

void TestServer::setChatQuota(const ChatQuota& quota)
{
    m_channels->setChatQuota(quota);
}

TestServer::ChatQuota TestServer::chatQuota() const
{
    return m_channels->chatQuota();
}

void TestServer::setMotd(const QStringList& lines)
{
    m_channels->setMotd(lines);
}

// --- simulated users and channel state -------------------------------------------------

QString TestServer::addSimulatedUser(const QString& name, const QString& channel, qint32 ping,
                                     quint32 flags, const QString& product)
{
    return m_channels->addSimulatedUser(name, channel, ping, flags, product);
}

bool TestServer::simulatedSay(const QString& name, const QString& text)
{
    return m_channels->simulatedSay(name, text);
}

bool TestServer::removeSimulatedUser(const QString& name)
{
    return m_channels->removeSimulatedUser(name);
}

bool TestServer::isSimulated(const QString& name) const
{
    return m_channels->isSimulated(name);
}

QStringList TestServer::channels() const
{
    return m_channels->channels();
}

QStringList TestServer::channelMembers(const QString& channel) const
{
    return m_channels->channelMembers(channel);
}

QString TestServer::channelOf(const QString& name) const
{
    return m_channels->channelOf(name);
}

QString TestServer::operatorOf(const QString& channel) const
{
    return m_channels->operatorOf(channel);
}

bool TestServer::isBanned(const QString& channel, const QString& name) const
{
    return m_channels->isBanned(channel, name);
}

quint32 TestServer::userFlags(const QString& name) const
{
    return m_channels->userFlags(name);
}

qint32 TestServer::userPing(const QString& name) const
{
    return m_channels->userPing(name);
}

void TestServer::loadScript(const SimScript& script)
{
    // Replaces any previous runner. The new one receives this server.
    m_script = std::make_unique<ScriptRunner>(this, script);
}

bool TestServer::loadScriptFile(const QString& path, QString* error)
{
    // On failure, load() has already filled error, and the current script stays in place.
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
    // Both sides are lowercased bytes. Only connections that already have a chat user can match,
    // and 0 is never a real id because m_nextId starts at 1.
    const QByteArray n = uniqueName.toUtf8().toLower();
    for (const auto& [id, c] : m_connections)
        if (c->user && c->user->name.toLower() == n)
            return id;
    return 0;
}

QStringList TestServer::chatCommandsFrom(const QString& uniqueName) const
{
    QStringList out;
    // Closed connections are searched too, so the commands of a name used on several connections
    // are concatenated in id order, the order QMap iterates.
    for (const ConnectionRecord& r : m_records)
        if (r.uniqueName.compare(uniqueName, Qt::CaseInsensitive) == 0)
            out += r.chatCommands;
    return out;
}

bool TestServer::waitForChatCommand(const QString& text, int timeoutMs)
{
    // A text received before the call returns true at once without running the loop.
    if (m_allChatCommands.contains(text))
        return true;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    bool found = false;
    // The handler's context is the local loop, and the connection is removed before returning. The
    // comparison is exact and case-sensitive, and a timeout returns false.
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
    // Unknown or already finished ids are ignored, and write() still drops the bytes when the
    // connection is muted.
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
    // The flag lasts until the connection is erased; write() checks it on every call.
    it->second->muted = true;
    logLine(QStringLiteral("[%1] muted: nothing more is written to it").arg(connectionId));
}

// --- connections ---------------------------------------------------------------------

void TestServer::accept(QTcpServer* listener, ConnectionRecord::Kind kind)
{
    const bool bnls = kind == ConnectionRecord::Kind::Bnls;
    // One newConnection signal can stand for several pending sockets, so the loop drains them all.
    // Ids are never reused.
    while (QTcpSocket* s = listener->nextPendingConnection()) {
        const int id = m_nextId++;
        auto c = std::make_unique<Connection>(id, bnls, s);
        ConnectionRecord rec;
        rec.id = id;
        rec.kind = kind;
        m_records.insert(id, rec);
        Connection* raw = c.get();
        m_connections.emplace(id, std::move(c));
        // The raw pointer captured here stays valid until finishClose, which disconnects these
        // lambdas before erasing the connection.
        connect(s, &QTcpSocket::readyRead, this, [this, raw] { onReadyRead(raw); });
        connect(s, &QTcpSocket::disconnected, this, [this, raw] { onDisconnected(raw); });
        logLine(QStringLiteral("[%1] %2 connection from %3:%4")
                    .arg(id)
                    .arg(bnls ? QStringLiteral("BNLS") : QStringLiteral("BNCS"))
                    .arg(s->peerAddress().toString())
                    .arg(s->peerPort()));
        if (bnls)
            m_bnls->accepted(raw);
    }
}

void TestServer::onReadyRead(Connection* c)
{
    if (c->closing || !c->socket)
        return;
    QByteArray data = c->socket->readAll();
    // Only a BNCS connection waiting for its first byte checks the selector. The byte is removed
    // and the rest of the same read is fed on, so the selector and the first frame may arrive
    // together.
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
    // The splitter keeps partial frames between reads. Example: selector plus one whole frame plus
    // half of the next gives one handled frame, then NeedMore with the half kept.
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
            m_bnls->handle(c, frame.id, frame.payload);
        else
            m_logon->handle(c, frame.id, frame.payload);
        // The connection object lives until the queued finishClose, so this is safe.
        if (c->closing)
            return;
    }
}

// When close() ran first, closing is already set and connectionGone has already been called. In
// both cases finishClose is queued.
void TestServer::onDisconnected(Connection* c)
{
    const int id = c->id;
    if (!c->closing) {
        c->closing = true;
        m_channels->connectionGone(c);
    }
    // Deferred: the socket may report this from inside one of our own calls.
    QMetaObject::invokeMethod(
        this, [this, id] { finishClose(id); }, Qt::QueuedConnection);
}

void TestServer::close(Connection* c, const QString& reason)
{
    // Repeated calls do nothing, so the first reason is the one recorded and logged.
    if (c->closing)
        return;
    c->closing = true;
    // The reason is stored before connectionGone, so anything logged from there sees the
    // connection as closing.
    ConnectionRecord& rec = m_records[c->id];
    rec.closeReason = reason;
    logLine(QStringLiteral("[%1] closing: %2").arg(c->id).arg(reason));
    m_channels->connectionGone(c);
    if (c->socket) {
        // Let what was already written go out, but never wait on a client that stops
        // reading.
        QPointer<QTcpSocket> s = c->socket;
        // QPointer guards against the socket having been deleted by finishClose before the two
        // seconds pass. disconnectFromHost flushes pending writes, and the later disconnected
        // signal leads to finishClose through onDisconnected.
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
    // Returns when the connection was already finished by stop() or by an earlier queued call.
    if (it == m_connections.end())
        return;
    Connection* c = it->second.get();
    // Called here as well so that the stop() path, which does not go through close(), also removes
    // the connection's user.
    m_channels->connectionGone(c);
    ConnectionRecord& rec = m_records[id];
    rec.open = false;
    // An empty reason means neither close() nor stop() set one, so the client ended the
    // connection.
    if (rec.closeReason.isEmpty()) {
        rec.closeReason = QStringLiteral("closed by the client");
        logLine(QStringLiteral("[%1] closed by the client").arg(id));
    }
    if (c->socket) {
        // Disconnecting the socket from this object first stops the readyRead and disconnected
        // lambdas from running with the pointer about to be freed. deleteLater is used because
        // this may run inside a signal of that socket.
        c->socket->disconnect(this);
        c->socket->deleteLater();
    }
    m_connections.erase(it);
    // rec refers into m_records, which outlives the erased connection, so the reason is still
    // valid here.
    Q_EMIT connectionClosed(id, rec.closeReason);
}

void TestServer::write(Connection* c, const QByteArray& bytes)
{
    if (c->muted)
        return;
    // After close() has called disconnectFromHost the socket is no longer in ConnectedState, so
    // later writes are dropped.
    if (c->socket && c->socket->state() == QAbstractSocket::ConnectedState)
        c->socket->write(bytes);
}

void TestServer::logLine(const QString& line)
{
    // Keeps the log at most 20000 lines. Example: with 20000 stored, the next line first removes
    // the oldest 5000, leaving 15001.
    if (m_log.size() >= 20000)
        m_log.remove(0, 5000);
    m_log.append(line);
    Q_EMIT logged(line);
}

void TestServer::step(Connection* c, const QString& s)
{
    // The step is recorded, logged with its "[id]" prefix and emitted, in that order.
    m_records[c->id].logonSteps.append(s);
    logLine(QStringLiteral("[%1] %2").arg(c->id).arg(s));
    Q_EMIT logonStep(c->id, s);
}

QByteArray TestServer::chatEventFrame(quint32 eid, const QByteArray& name, const QByteArray& text,
                                      quint32 flags, quint32 ping)
{
    // Name and text are written as raw bytes, each followed by one NUL, with no length cut.
    // sendEvent, by contrast, cuts the text to 255 bytes.
    return bnet::PacketWriter()
        .u32(eid)
        .u32(flags)
        .u32(ping)
        .u32(0)
        .u32(0)
        .u32(0)
        .bytes(name)
        .u8(0)
        .bytes(text)
        .u8(0)
        .bncsFrame(bnet::sid::ChatEvent);
}

} // namespace testserver
