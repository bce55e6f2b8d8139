#include "BnlsLink.h"

#include "BnlsChecksum.h"
#include "ChatClient.h"
#include "Incoming.h"
#include "Logon.h"
#include "Messages.h"
#include "Products.h"
#include "Protocol.h"
#include "Results.h"

#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QTcpSocket>

Q_DECLARE_LOGGING_CATEGORY(lcBnet)

namespace bnet {

using State = ChatClient::State;

BnlsLink::BnlsLink(ChatClient& client)
    : m_client(client), m_cookie(QRandomGenerator::global()->generate())
{
    m_keepAlive.setInterval(client.m_settings.bnlsKeepAliveInterval);
    QObject::connect(&m_keepAlive, &QTimer::timeout, &m_keepAlive,
                     [this] { send(msg::bnlsNull()); });
}

BnlsLink::~BnlsLink()
{
    drop();
}

void BnlsLink::open()
{
    m_socket = m_client.makeSocket();
    // The socket's notifications are the client's, so that ending the session (which
    // disconnects the sockets from the client) silences them all at once.
    QObject::connect(m_socket, &QTcpSocket::connected, &m_client, [this] { onConnected(); });
    QObject::connect(m_socket, &QTcpSocket::readyRead, &m_client, [this] { onReadyRead(); });
    QObject::connect(m_socket, &QTcpSocket::errorOccurred, &m_client,
                     [this](QAbstractSocket::SocketError error) { onError(error); });
    QObject::connect(m_socket, &QTcpSocket::disconnected, &m_client, [this] { onDisconnected(); });
}

void BnlsLink::connectToHost(const QString& host, quint16 port)
{
    m_socket->connectToHost(host, port);
}

void BnlsLink::drop(bool now)
{
    m_keepAlive.stop();
    if (!m_socket)
        return;
    m_socket->disconnect(&m_client);
    m_socket->abort();
    if (now)
        delete m_socket;
    else
        m_socket->deleteLater();
    m_socket = nullptr;
    m_frames.reset();
}

void BnlsLink::close()
{
    m_keepAlive.stop();
    if (!m_socket)
        return;
    m_socket->disconnect(&m_client);
    m_socket->disconnectFromHost();
    m_socket->deleteLater();
    m_socket = nullptr;
    m_frames.reset();
}

void BnlsLink::send(const QByteArray& frame)
{
    if (m_socket)
        m_socket->write(frame);
}

void BnlsLink::onConnected()
{
    m_keepAlive.start();
    if (!m_client.report(&ChatClient::bnlsConnected))
        return;
    if (m_client.m_settings.bnlsBotId.isEmpty()) {
        requestVersionByte();
        return;
    }
    m_client.setState(State::BnlsAuthorizing);
    send(msg::bnlsAuthorize(m_client.m_settings.bnlsBotId.toLatin1()));
    m_client.armStep(QStringLiteral("BNLS authorization"));
}

void BnlsLink::requestVersionByte()
{
    m_client.setState(State::BnlsVersionByte);
    send(msg::bnlsRequestVersionByte(m_client.m_productInfo->bnlsId));
    m_client.armStep(QStringLiteral("BNLS version byte request"));
}

void BnlsLink::onReadyRead()
{
    if (!m_socket)
        return;
    m_frames.feed(m_socket->readAll());
    Frame frame;
    for (;;) {
        const FrameSplitter::Result r = m_frames.next(frame);
        if (r == FrameSplitter::Result::NeedMore)
            return;
        if (r == FrameSplitter::Result::Error) {
            m_client.failBnet(
                ChatClient::MalformedInput,
                QStringLiteral("The BNLS server sent a malformed frame: %1").arg(m_frames.error()));
            return;
        }
        if (!handle(frame))
            return;
    }
}

bool BnlsLink::handle(const Frame& frame)
{
    using Handler = bool (BnlsLink::*)(const Frame&);
    static const QHash<quint8, Handler> handlers{
        {bnls::Null, &BnlsLink::onNull},
        {bnls::IpBan, &BnlsLink::onIpBan},
        {bnls::Authorize, &BnlsLink::onAuthorize},
        {bnls::AuthorizeProof, &BnlsLink::onAuthorizeProof},
        {bnls::RequestVersionByte, &BnlsLink::onVersionByte},
        {bnls::VersionCheckEx2, &BnlsLink::onVersionCheck},
        {bnls::CdKey, &BnlsLink::onCdKey},
        {bnls::CdKeyEx, &BnlsLink::onCdKey},
    };
    const Handler handler = handlers.value(frame.id);
    if (!handler) {
        qCDebug(lcBnet) << "ignoring" << bnlsName(frame.id) << "from the BNLS server";
        return true;
    }
    // The handler may end the session, and this object with it.
    const ChatClient& client = m_client;
    const quint64 session = client.m_session;
    return (this->*handler)(frame) && client.alive(session);
}

bool BnlsLink::malformed(const Frame& frame, const QString& fault)
{
    m_client.failBnet(
        ChatClient::MalformedInput,
        QStringLiteral("The BNLS server sent a malformed %1: %2").arg(bnlsName(frame.id), fault));
    return false;
}

bool BnlsLink::unexpected(const Frame& frame)
{
    m_client.failBnet(ChatClient::MalformedInput,
                      QStringLiteral("The BNLS server sent an unexpected %1 (%2)")
                          .arg(bnlsName(frame.id), m_client.m_step));
    return false;
}

bool BnlsLink::onNull(const Frame&)
{
    return true;
}

bool BnlsLink::onIpBan(const Frame& frame)
{
    const QString text = QString::fromLatin1(frame.payload).trimmed();
    m_client.failBnls(ChatClient::Refused,
                      QStringLiteral("The BNLS server refuses service: %1")
                          .arg(text.isEmpty() ? QStringLiteral("(no reason given)") : text));
    return false;
}

bool BnlsLink::onAuthorize(const Frame& frame)
{
    // One challenge per session: a server that keeps sending new ones would hold the
    // logon past its timeout.
    if (m_client.m_state != State::BnlsAuthorizing || m_challenged)
        return unexpected(frame);
    m_challenged = true;
    quint32 serverCode = 0;
    if (const QString f = in::parseDword(frame.payload, serverCode); !f.isEmpty())
        return malformed(frame, f);
    send(msg::bnlsAuthorizeProof(
        bnlsChecksum(m_client.m_settings.bnlsBotPassword.toLatin1(), serverCode)));
    m_client.armStep(QStringLiteral("BNLS authorization"));
    return true;
}

bool BnlsLink::onAuthorizeProof(const Frame& frame)
{
    if (m_client.m_state != State::BnlsAuthorizing)
        return unexpected(frame);
    quint32 status = 0;
    if (const QString f = in::parseDword(frame.payload, status); !f.isEmpty())
        return malformed(frame, f);
    m_authFailed = status != 0;
    if (!m_client.report(&ChatClient::bnlsAuthResult,
                         status == 0 ? BnlsAuthResult::Authorized : BnlsAuthResult::Anonymous))
        return false;
    requestVersionByte();
    return true;
}

bool BnlsLink::onVersionByte(const Frame& frame)
{
    if (m_client.m_state != State::BnlsVersionByte)
        return unexpected(frame);
    in::VersionByte reply;
    if (const QString f = in::parseVersionByte(frame.payload, reply); !f.isEmpty())
        return malformed(frame, f);
    if (reply.productId == 0) {
        if (versionByte == 0) {
            if (m_client.report(&ChatClient::bnlsRejected, BnlsRejection::ProductUnsupported))
                m_client.refuse(QStringLiteral("the BNLS server does not support the product"));
            return false;
        }
        qCDebug(lcBnet) << "BNLS gave no version byte; using the last one" << versionByte;
    } else {
        versionByte = reply.versionByte;
        m_client.m_versionByteCache.insert(m_client.m_productInfo->code, versionByte);
    }
    m_client.connectBnet();
    return true;
}

bool BnlsLink::requestHashes(quint32 serverToken, quint64 mpqFileTime, const QByteArray& mpqName,
                             const QByteArray& formula)
{
    const QByteArray check = msg::bnlsVersionCheckEx2(m_client.m_productInfo->bnlsId, m_cookie,
                                                      mpqFileTime, mpqName, formula);
    if (check.isEmpty())
        return false;
    send(check);
    const QList<QByteArray>& keys = m_client.m_keys;
    send(keys.size() > 1 ? msg::bnlsCdKeyEx(m_cookie, serverToken, keys)
                         : msg::bnlsCdKey(serverToken, keys.first()));
    return true;
}

void BnlsLink::maybeSendAuthCheck()
{
    if (m_haveVersionCheck && m_haveKeys)
        m_client.m_run.logon->sendAuthCheck(m_hashes);
}

bool BnlsLink::onVersionCheck(const Frame& frame)
{
    if (m_client.m_state != State::AwaitBnlsHashing || m_haveVersionCheck)
        return unexpected(frame);
    in::VersionCheck reply;
    if (const QString f = in::parseVersionCheck(frame.payload, reply); !f.isEmpty())
        return malformed(frame, f);
    if (reply.cookie != m_cookie)
        return malformed(
            frame,
            QStringLiteral("cookie %1 does not match the request").arg(hexCode(reply.cookie, 8)));
    if (!reply.success) {
        if (!m_client.report(&ChatClient::bnlsRejected, BnlsRejection::VersionUnchecked))
            return false;
        if (m_client.report(&ChatClient::versionCheckResult, VersionCheckResult::BnlsCannotCheck,
                            QString()))
            m_client.refuse(QStringLiteral("the BNLS server cannot check this game version"));
        return false;
    }
    if (reply.versionByte != 0 && reply.versionByte != versionByte) {
        // Kept for the next session; this one already announced its version byte.
        m_client.m_versionByteCache.insert(m_client.m_productInfo->code, reply.versionByte);
    }
    m_hashes.exeVersion = reply.exeVersion;
    m_hashes.exeHash = reply.exeHash;
    m_hashes.exeInfo = reply.exeInfo;
    m_haveVersionCheck = true;
    maybeSendAuthCheck();
    return true;
}

bool BnlsLink::onCdKey(const Frame& frame)
{
    const bool ex = frame.id == bnls::CdKeyEx;
    if (m_client.m_state != State::AwaitBnlsHashing || m_haveKeys ||
        ex != (m_client.m_keys.size() > 1))
        return unexpected(frame);
    QList<in::CdKey> keys;
    bool success = false;
    if (ex) {
        in::CdKeyEx reply;
        if (const QString f = in::parseCdKeyEx(frame.payload, reply); !f.isEmpty())
            return malformed(frame, f);
        if (reply.cookie != m_cookie)
            return malformed(frame, QStringLiteral("cookie %1 does not match the request")
                                        .arg(hexCode(reply.cookie, 8)));
        const quint32 all = (quint32(1) << m_client.m_keys.size()) - 1;
        success = reply.requested == m_client.m_keys.size() && (reply.successMask & all) == all &&
                  reply.keys.size() == m_client.m_keys.size();
        keys = reply.keys;
    } else {
        in::CdKey reply;
        if (const QString f = in::parseCdKey(frame.payload, reply); !f.isEmpty())
            return malformed(frame, f);
        success = reply.success;
        keys = {reply};
    }
    if (!success) {
        if (m_client.report(&ChatClient::bnlsRejected, BnlsRejection::BadKey))
            m_client.refuse(QStringLiteral("the BNLS server found the CD key bad"));
        return false;
    }
    m_hashes.clientToken = keys.first().clientToken;
    m_hashes.keyBlocks.clear();
    for (const in::CdKey& k : std::as_const(keys))
        m_hashes.keyBlocks.append(k.keyBlock);
    m_haveKeys = true;
    maybeSendAuthCheck();
    return true;
}

void BnlsLink::onError(QAbstractSocket::SocketError error)
{
    if (error == QAbstractSocket::RemoteHostClosedError || !m_socket)
        return; // disconnected() follows
    if (!needed()) {
        // Everything needed from it has arrived; the logon goes on without it.
        close();
        return;
    }
    m_client.failBnls(int(error), m_socket->errorString());
}

bool BnlsLink::needed() const
{
    switch (m_client.m_state) {
    case State::BnlsConnecting:
    case State::BnlsAuthorizing:
    case State::BnlsVersionByte:
    case State::BnetConnecting:
    case State::AwaitAuthInfo:
    case State::AwaitBnlsHashing:
        return true;
    default:
        return false;
    }
}

void BnlsLink::onDisconnected()
{
    if (!m_socket)
        return;
    const ChatClient& client = m_client; // reading may end the session, and this object
    const quint64 session = client.m_session;
    onReadyRead();
    if (!client.alive(session) || !m_socket)
        return;
    if (!needed()) {
        // Everything needed from it has arrived.
        close();
        return;
    }
    const bool authorizing =
        m_client.m_state == State::BnlsConnecting || m_client.m_state == State::BnlsAuthorizing;
    m_client.failBnls(int(QAbstractSocket::RemoteHostClosedError),
                      authorizing
                          ? QStringLiteral("The BNLS server closed the connection during "
                                           "authorization (wrong bot id or password?)")
                          : QStringLiteral("The BNLS server closed the connection before the "
                                           "logon was prepared"));
}

} // namespace bnet
