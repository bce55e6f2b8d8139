#pragma once

#include "Packet.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>
#include <functional>

class QTcpSocket;

namespace bnet {

struct Product;
namespace in {
struct ChatEvent;
}
namespace nls {
class ClientLogon;
}

// One Battle.net chat session: logs an account on through a BNLS server and a Battle.net
// server (products STAR, SEXP, W2BN, D2DV, D2XP, WAR3, W3XP), enters the home channel and then
// reports the channel's traffic and says lines in it. Lives on the thread that creates it; every
// signal is emitted on that thread, synchronously from socket and timer notifications.
// Handlers may call Connect, Disconnect and Send from inside any signal; they must not
// delete the object there (use deleteLater).
//
// Session, in order: BNLS connect and optional authorization (skipped when no bot id is set),
// BNLS version byte, Battle.net connect, SID_AUTH_INFO, version check and CD-key hashing on
// BNLS, SID_AUTH_CHECK, password logon (with account creation when the account does not
// exist), SID_ENTERCHAT, forced join of the home channel (with no home channel set, the
// server's first join into the product's public channel instead). The BNLS connection is
// closed as soon as the password logon succeeds. Each step must be answered within
// stepTimeout(). In chat, a connection from which nothing at all has come for
// silenceTimeout(), although a keep-alive went out in that time, counts as lost. The client
// never reconnects by itself.
//
// The password logon follows the logon type the server names in SID_AUTH_INFO: type 0 is
// SID_LOGONRESPONSE2 (creation: SID_CREATEACCOUNT2); type 2, WarCraft III's, is the NLS logon
// SID_AUTH_ACCOUNTLOGON and SID_AUTH_ACCOUNTLOGONPROOF (creation: SID_AUTH_ACCOUNTCREATE),
// whose arithmetic runs here: BNLS never sees anything derived from the password. The NLS
// logon refuses a server that sends a server key of 0 or a wrong proof of its own.
//
// Every session that starts ends with exactly one of: OnBnetDisconnected (Disconnect was
// called, the server closed the connection, or the logon was refused after its own result
// event), OnBnetError (socket error, timeout, silence, malformed input), or OnBnlsError (a BNLS
// fault; followed by OnBnetDisconnected when the Battle.net connection was already open).
// A refusal that comes before the Battle.net connection is open (BNLS does not know the
// product) ends the session with its OnBnlsRejected alone. A Connect refused because of its
// settings raises one error event and starts nothing.
//
// Meaning of the arguments:
//   OnBnlsError / OnBnetError number: the QAbstractSocket::SocketError of the failing
//     socket (0 and up), or one of the negative ErrorNumber values below.
//   OnBnlsAuthResult: -1 authorized under the bot id; 0 the server does not know the bot id
//     and serves anonymously (the session goes on).
//   OnBnlsRejected: 1 bad CD key, 2 BNLS does not support the product, 3 BNLS cannot check
//     this game version.
//   OnVersionCheckResult: 0 accepted; 1 version refused; 2 CD key invalid; 3 BNLS could not
//     run the check; 4 key for another game; 5 key banned; 6 key in use.
//   OnLoginResult: 0 no such account and creation failed; 1 wrong password; 2 logged on;
//     3 creating the account; 4 account created. Other refusals of the logon (a locked
//     account, a server that fails the NLS checks) end with OnBnetError and the reason.
//   OnLoggedOnAs(uniqueName, statstring): the server's statstring for the bot.
//   OnChannelJoined(channel, flags, text): flags are the channel flags; text is the event's
//     user field (the bot's own name).
//   flags and ping of the chat events: the server's 32-bit values taken as signed, so a
//     ping of 0xFFFFFFFF is -1. statstring: as the server sent it. product: the first four
//     characters of the statstring read back into the human form ("RATS..." gives "STAR"),
//     empty when the statstring is shorter. ipAddress, accountNumber: the server's defunct
//     fields of those names, as signed values.
//   OnServerInfo / OnServerError eventId: the chat event id (EID_INFO 0x12, EID_BROADCAST
//     0x06, EID_ERROR 0x13, EID_CHANNELFULL 0x0D, EID_CHANNELDOESNOTEXIST 0x0E,
//     EID_CHANNELRESTRICTED 0x0F), or 0 for a message box or flood notice from the server,
//     which are reported the same way, and for a line Send could not send.
//   OnFloodDetected: the server's flood notice (SID_FLOODDETECTED), raised after the
//     OnServerError that reports it; the server is about to close the connection.
//
// Text: chat text, names and statstrings are UTF-8 for STAR, SEXP, WAR3 and W3XP and
// ISO-8859-1 for the other products, both ways. The NLS logon takes the password as
// ISO-8859-1 bytes.
class ChatClient : public QObject
{
    Q_OBJECT
public:
    enum class State
    {
        Disconnected,
        BnlsConnecting,   // TCP connect to the BNLS server
        BnlsAuthorizing,  // BNLS_AUTHORIZE / BNLS_AUTHORIZEPROOF
        BnlsVersionByte,  // BNLS_REQUESTVERSIONBYTE
        BnetConnecting,   // TCP connect to Battle.net
        AwaitAuthInfo,    // SID_AUTH_INFO sent
        AwaitBnlsHashing, // BNLS_VERSIONCHECKEX2 and the CD-key request sent
        AwaitAuthCheck,   // SID_AUTH_CHECK sent
        AwaitLogon,       // SID_LOGONRESPONSE2 sent
        AwaitCreate,      // SID_CREATEACCOUNT2 sent
        AwaitNlsLogon,    // SID_AUTH_ACCOUNTLOGON sent
        AwaitNlsCreate,   // SID_AUTH_ACCOUNTCREATE sent
        AwaitNlsProof,    // SID_AUTH_ACCOUNTLOGONPROOF sent
        AwaitEnterChat,   // SID_ENTERCHAT sent
        InChat,           // SID_JOINCHANNEL sent; chat events flow
    };
    Q_ENUM(State)

    enum ErrorNumber
    {
        SettingsError = -1, // a property is missing or unusable
        TimedOut = -2,
        MalformedInput = -3, // broken frame, message or unexpected reply
        Refused = -4,        // a server turned the request down
        NotSupported = -5,   // product or logon type this client cannot do
        Untrusted = -6,      // the server failed the NLS logon's checks of its answers
    };

    explicit ChatClient(QObject* parent = nullptr);
    ~ChatClient() override;

    void setBnlsBotId(const QString& id) { m_bnlsBotId = id; }
    void setBnlsBotPassword(const QString& password) { m_bnlsBotPassword = password; }
    // D2XP and W3XP: two keys, comma between.
    void setCDKey(const QString& cdKey) { m_cdKey = cdKey; }
    void setProduct(const QString& product) { m_product = product; } // wire form, "RATS"
    void setHomeChannel(const QString& channel) { m_homeChannel = channel; }
    void setPassword(const QString& password) { m_password = password; }
    void setUsername(const QString& username) { m_username = username; }
    void setServer(const QString& server) { m_server = server; }         // host[:port], 6112
    void setBnlsServer(const QString& server) { m_bnlsServer = server; } // host[:port], 9367
    // true: answer the server's UDP test so the account shows no plug; false: never answer.
    void setPlugOption(bool answerUdpTest) { m_plugOption = answerUdpTest; }
    // The host program writes two fixed values it gives no meaning; they are kept so the
    // property set stays complete and have no effect on the session.
    void setReservedFlag(bool flag) { m_reservedFlag = flag; }
    void setReservedNumber(qint32 value) { m_reservedNumber = value; }
    bool reservedFlag() const { return m_reservedFlag; }
    qint32 reservedNumber() const { return m_reservedNumber; }

    // How long a logon step may wait for its answer (30 s unless set).
    void setStepTimeout(int milliseconds) { m_stepTimeoutMs = milliseconds; }
    int stepTimeout() const { return m_stepTimeoutMs; }
    // How often SID_NULL goes out while in chat (3 minutes unless set).
    void setKeepAliveInterval(int milliseconds);
    // In chat: after half this time without a byte from Battle.net a keep-alive goes out at
    // once; after all of it the session ends with OnBnetError (TimedOut). 3 minutes unless
    // set; 0 turns the check off.
    void setSilenceTimeout(int milliseconds);
    int silenceTimeout() const { return m_silenceTimeoutMs; }
    // How often BNLS_NULL goes out while the BNLS connection is open (40 s unless set): a
    // BNLS server drops a connection that stays quiet for about a minute, and a slow
    // Battle.net server can hold the logon that long.
    void setBnlsKeepAliveInterval(int milliseconds);
    // Bytes that may wait to be written to Battle.net. A server that sends faster than it
    // reads (a flood of SID_PING) would otherwise make the answers pile up without end;
    // past this the session ends with OnBnetError.
    void setWriteBufferLimit(qint64 bytes) { m_writeBufferLimit = bytes; }
    static constexpr qint64 DefaultWriteBufferLimit = 1024 * 1024;

    // Makes the two sockets of a session (BNLS first, then Battle.net). For tests that put
    // a socket of their own between the client and the servers; a plain QTcpSocket unless set.
    using SocketFactory = std::function<QTcpSocket*(QObject* parent)>;
    void setSocketFactory(SocketFactory factory) { m_socketFactory = std::move(factory); }

    State state() const { return m_state; }

    // Longest chat line on the wire, in bytes, without the terminator.
    static constexpr int MaxLineBytes = 223;
    // Incoming chat is taken from the socket this much at a time, a turn of the event loop
    // between: a few hundred chat events.
    static constexpr qint64 ReadBufferBytes = 16 * 1024;

public Q_SLOTS:
    void Connect();
    void Disconnect();
    // Says the line in the channel (a line starting with "/" is a server command). Bytes
    // below 0x20 go out as blanks (logged on the "corvane.bnet" category) and the line is
    // cut at MaxLineBytes. Only possible in chat, and not once the server has reported
    // flooding; otherwise the line is not sent and OnServerError (eventId 0) says so.
    void Send(const QString& line);

Q_SIGNALS:
    void OnBnlsConnecting();
    void OnBnlsConnected();
    void OnBnlsAuthResult(int passed);
    void OnBnlsRejected(int code);
    void OnBnlsError(int number, const QString& description);
    void OnBnetConnecting();
    void OnBnetConnected();
    void OnBnetDisconnected();
    void OnBnetError(int number, const QString& description);
    // info: the server's additional information, for example who holds a key in use.
    void OnVersionCheckResult(int code, const QString& info = {});
    void OnLoginResult(int code);
    void OnLoggedOnAs(const QString& uniqueName, const QString& statstring);

    void OnChannelJoined(const QString& channel, qint32 flags, const QString& text);
    void OnUserPresent(const QString& name, qint32 flags, const QString& statstring, qint32 ping,
                       const QString& product, qint32 ipAddress, qint32 accountNumber);
    void OnUserFlagsChanged(const QString& name, qint32 flags, const QString& statstring,
                            qint32 ping, const QString& product);
    void OnUserJoined(const QString& name, qint32 flags, const QString& statstring, qint32 ping,
                      const QString& product, qint32 ipAddress);
    void OnUserLeft(const QString& name, qint32 flags, qint32 ping);
    void OnUserTalk(const QString& name, qint32 flags, const QString& text, qint32 ping,
                    qint32 ipAddress);
    void OnUserEmote(const QString& name, qint32 flags, const QString& text, qint32 ping);
    void OnWhisperFrom(const QString& name, qint32 flags, const QString& text, qint32 ping);
    void OnWhisperTo(const QString& name, qint32 flags, const QString& text, qint32 ping,
                     qint32 ipAddress);
    void OnServerInfo(const QString& text, qint32 eventId);
    void OnServerError(const QString& text, qint32 eventId);
    void OnFloodDetected();

    void stateChanged(bnet::ChatClient::State state);

private:
    enum class Ending
    {
        Quiet,        // no closing event
        Disconnected, // OnBnetDisconnected when a session was open
    };

    bool prepare();
    void setState(State state);
    // BNLS is needed until the version check and the CD-key hashes have arrived.
    bool needsBnls() const;
    void armStep(const QString& step);
    void endSession(Ending ending);
    void failBnet(int number, const QString& description);
    void failBnls(int number, const QString& description);
    void refuse(); // a logon refusal already reported by its own event

    void onBnlsConnected();
    void onBnlsReadyRead();
    void onBnlsError(QAbstractSocket::SocketError error);
    void onBnlsDisconnected();
    void onBnetConnected();
    void onBnetReadyRead();
    void onBnetError(QAbstractSocket::SocketError error);
    void onBnetDisconnected();
    void onStepTimeout();
    // Something came from Battle.net: the silence check starts over.
    void heardFromBnet();
    void onSilence();

    bool handleBnls(const Frame& frame);
    bool handleBnet(const Frame& frame);
    bool handleChatEvent(const in::ChatEvent& event);

    void requestVersionByte();
    void connectBnet();
    void sendLogon();
    bool nlsPasswordUsable();
    void sendAccountLogon(); // NLS: a fresh A each time
    bool handleNls(const Frame& frame);
    void enterChat(const QByteArray& name);
    void maybeSendAuthCheck();
    void sendBnet(const QByteArray& frame);
    void sendBnls(const QByteArray& frame);
    void closeBnls();
    QTcpSocket* makeSocket();
    // False (after ending the session) when more than the limit waits to be written.
    bool writeBacklogOk();

    QString decode(const QByteArray& bytes) const;
    QByteArray encode(const QString& text) const;
    bool alive(quint64 session) const { return session == m_session; }

    // Properties.
    QString m_bnlsBotId;
    QString m_bnlsBotPassword;
    QString m_cdKey;
    QString m_product;
    QString m_homeChannel;
    QString m_password;
    QString m_username;
    QString m_server;
    QString m_bnlsServer;
    bool m_plugOption = false;
    bool m_reservedFlag = false;
    qint32 m_reservedNumber = 0;
    int m_stepTimeoutMs = 30000;
    int m_silenceTimeoutMs = 3 * 60 * 1000;
    qint64 m_writeBufferLimit = DefaultWriteBufferLimit;
    SocketFactory m_socketFactory;

    // Session.
    State m_state = State::Disconnected;
    quint64 m_session = 0; // changes whenever a session starts or ends
    bool m_bnetOpen = false;
    QPointer<QTcpSocket> m_bnls;
    QPointer<QTcpSocket> m_bnet;
    FrameSplitter m_bnlsFrames{FrameSplitter::Protocol::Bnls};
    FrameSplitter m_bnetFrames{FrameSplitter::Protocol::Bncs};
    QTimer m_stepTimer;
    QTimer m_keepAlive;
    QTimer m_silence;
    bool m_silenceProbed = false; // a keep-alive went out since Battle.net was last heard
    QTimer m_bnlsKeepAlive;
    QString m_step;

    const Product* m_productInfo = nullptr; // set by prepare()
    QString m_bnetHost;
    quint16 m_bnetPort = 0;
    QString m_bnlsHost;
    quint16 m_bnlsPort = 0;
    QList<QByteArray> m_keys;
    QByteArray m_account;

    quint32 m_versionByte = 0;
    quint32 m_serverToken = 0;
    quint32 m_clientToken = 0;
    quint32 m_cookie = 0;
    bool m_haveVersionCheck = false;
    bool m_haveKeys = false;
    bool m_bnlsChallenged = false; // BNLS_AUTHORIZE answered this session
    bool m_floodDetected = false;  // SID_FLOODDETECTED received this session
    quint32 m_exeVersion = 0;
    quint32 m_exeHash = 0;
    QByteArray m_exeInfo;
    QList<QByteArray> m_keyBlocks;
    bool m_accountCreated = false;
    QHash<QByteArray, quint32> m_versionByteCache; // by product code, across sessions
    quint32 m_logonType = 0;
    // The NLS logon in progress: holds the password's bytes and the secrets until it ends.
    std::unique_ptr<nls::ClientLogon> m_nls;
};

} // namespace bnet
