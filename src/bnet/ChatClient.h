#pragma once

#include "Packet.h"
#include "Results.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class QTcpSocket;

namespace bnet {

struct Product;

// A user as a chat event shows them.
struct ChatUser
{
    QString name;
    // flags and ping: the server's 32-bit values taken as signed, so a ping of 0xFFFFFFFF
    // is -1.
    qint32 flags = 0;
    qint32 ping = 0;
    QString statstring; // as the server sent it
    // The first four characters of the statstring read back into the human form ("RATS..."
    // gives "STAR"); empty when the statstring is shorter.
    QString product;
    // The server's defunct fields of those names, as signed values.
    qint32 ipAddress = 0;
    qint32 accountNumber = 0;
};

class BnlsLink;
class Logon;
namespace in {
struct ChatEvent;
}

// One Battle.net chat session: logs an account on through a BNLS server and a Battle.net
// server (products STAR, SEXP, W2BN, D2DV, D2XP, WAR3, W3XP), enters the home channel and then
// reports the channel's traffic and says lines in it. Lives on the thread that creates it; every
// signal is emitted on that thread, synchronously from socket and timer notifications.
// Handlers may call open(), close() and sendLine() from inside any signal; they must not
// delete the object there (use deleteLater).
//
// Session, in order: BNLS connect and optional authorization (skipped when no bot id is set),
// BNLS version byte, Battle.net connect, SID_AUTH_INFO, version check and CD-key hashing on
// BNLS, SID_AUTH_CHECK, password logon (with account creation when the account does not
// exist), SID_ENTERCHAT, forced join of the home channel (with no home channel set, the
// server's first join into the product's public channel instead). The BNLS connection is
// closed as soon as the password logon succeeds. Each step must be answered within
// Settings::stepTimeout. In chat, a connection from which nothing at all has come for
// Settings::silenceTimeout, although a keep-alive went out in that time, counts as lost. The client
// never reconnects by itself.
//
// The password logon follows the logon type the server names in SID_AUTH_INFO: type 0 is
// SID_LOGONRESPONSE2 (creation: SID_CREATEACCOUNT2); type 2, WarCraft III's, is the NLS logon
// SID_AUTH_ACCOUNTLOGON and SID_AUTH_ACCOUNTLOGONPROOF (creation: SID_AUTH_ACCOUNTCREATE),
// whose arithmetic runs here: BNLS never sees anything derived from the password. The NLS
// logon refuses a server that sends a server key of 0 or a wrong proof of its own.
//
// Every session that starts ends with exactly one of: disconnected (close() was called, the
// server closed the connection, or the logon was refused after its own result event),
// errorOccurred (socket error, timeout, silence, malformed input), or bnlsError (a BNLS
// fault; followed by disconnected when the Battle.net connection was already open). A
// refusal that comes before the Battle.net connection is open (BNLS does not know the
// product) ends the session with its bnlsRejected alone. An open() refused because of its
// settings raises one error event and starts nothing. Whichever it was, sessionEnded
// follows as the session's last event, exactly once, with the reason (SessionEnd) and a
// text: the error's description, or the refusal in words ("the server refused the
// password"); only a handler that opens another session from inside the closing event
// leaves it out, since the end would then be taken for the new session's.
//
// Meaning of the arguments:
//   bnlsError / errorOccurred number: the QAbstractSocket::SocketError of the failing
//     socket (0 and up), or one of the negative ErrorNumber values below.
//   loggedOn(uniqueName, statstring): the server's statstring for the bot.
//   channelJoined(channel, flags, user): flags are the channel flags; user is the event's
//     user field (the bot's own name).
//   ChatUser: see its fields.
//   serverInfo / serverError eventId: the chat event id (EID_INFO 0x12, EID_BROADCAST
//     0x06, EID_ERROR 0x13, EID_CHANNELFULL 0x0D, EID_CHANNELDOESNOTEXIST 0x0E,
//     EID_CHANNELRESTRICTED 0x0F), or 0 for a message box or flood notice from the server,
//     which are reported the same way.
//   floodDetected: the server's flood notice (SID_FLOODDETECTED), raised after the
//     serverError that reports it; the server is about to close the connection.
//
// Text: chat text, names and statstrings are UTF-8 for STAR, SEXP, WAR3 and W3XP and
// ISO-8859-1 for the other products, both ways. The NLS logon takes the password as
// ISO-8859-1 bytes.
//
// Inside, a session is this object (the Battle.net socket, its messages in chat, the
// session's life and end) and two parts made fresh for every session: BnlsLink, the BNLS
// connection, and Logon, the steps from SID_AUTH_INFO to the password logon's success.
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

    // What a session needs, read by open(); the timings also apply at once.
    struct Settings
    {
        QString server;     // Battle.net, host[:port], 6112
        QString bnlsServer; // host[:port], 9367
        QString product;    // wire form, "RATS"
        QString cdKey;      // D2XP and W3XP: two keys, comma between
        QString username;
        QString password;
        QString homeChannel; // empty: the product's public channel
        QString bnlsBotId;   // empty: no BNLS authorization
        QString bnlsBotPassword;
        // true: answer the server's UDP test so the account shows no plug; false: never answer.
        bool answerUdpTest = false;
        // How long a logon step may wait for its answer.
        int stepTimeout = 30 * 1000;
        // How often SID_NULL goes out while in chat.
        int keepAliveInterval = 3 * 60 * 1000;
        // In chat: after half this time without a byte from Battle.net a keep-alive goes out
        // at once; after all of it the session ends with errorOccurred (TimedOut). 0 turns
        // the check off.
        int silenceTimeout = 3 * 60 * 1000;
        // How often BNLS_NULL goes out while the BNLS connection is open: a BNLS server
        // drops a connection that stays quiet for about a minute, and a slow Battle.net
        // server can hold the logon that long.
        int bnlsKeepAliveInterval = 40 * 1000;
        // Bytes that may wait to be written to Battle.net. A server that sends faster than it
        // reads (a flood of SID_PING) would otherwise make the answers pile up without end;
        // past this the session ends with errorOccurred.
        qint64 writeBufferLimit = 1024 * 1024;
    };

    explicit ChatClient(QObject* parent = nullptr);
    ~ChatClient() override;

    const Settings& settings() const { return m_settings; }
    void setSettings(const Settings& settings);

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
    void open();
    void close();
    // Says the line in the channel (a line starting with "/" is a server command). Bytes
    // below 0x20 go out as blanks (logged on the "corvane.bnet" category) and the line is
    // cut at MaxLineBytes; the result holds the text as it went on the wire. Only possible
    // in chat, and not once the server has reported flooding; otherwise the line is not
    // sent, and the result says why.
    bnet::SendResult sendLine(const QString& line);

Q_SIGNALS:
    void stateChanged(bnet::ChatClient::State state);

    void bnlsConnecting();
    void bnlsConnected();
    void bnlsAuthResult(bnet::BnlsAuthResult result);
    void bnlsRejected(bnet::BnlsRejection reason);
    void bnlsError(int number, const QString& description);
    void connecting();
    void connected();
    void disconnected();
    void errorOccurred(int number, const QString& description);
    // info: the server's additional information, for example who holds a key in use.
    void versionCheckResult(bnet::VersionCheckResult result, const QString& info);
    void logonResult(bnet::LogonResult result);
    void loggedOn(const QString& uniqueName, const QString& statstring);

    void channelJoined(const QString& channel, qint32 flags, const QString& user);
    void userPresent(const bnet::ChatUser& user);
    void userJoined(const bnet::ChatUser& user);
    void userLeft(const bnet::ChatUser& user);
    void userFlagsChanged(const bnet::ChatUser& user);
    void userTalked(const bnet::ChatUser& user, const QString& text);
    void userEmoted(const bnet::ChatUser& user, const QString& text);
    void whisperReceived(const bnet::ChatUser& from, const QString& text);
    void whisperSent(const bnet::ChatUser& to, const QString& text);
    void serverInfo(const QString& text, qint32 eventId);
    void serverError(const QString& text, qint32 eventId);
    void floodDetected();
    // The last event of every session, and of an open() refused for its settings.
    void sessionEnded(bnet::SessionEnd reason, const QString& text);

private:
    friend class BnlsLink;
    friend class Logon;

    enum class Ending
    {
        Quiet,        // no closing event: the caller reports the end
        Reported,     // sessionEnded alone: the refusal's own event came before
        Disconnected, // disconnected(), then sessionEnded, when a session was open
    };

    bool prepare();
    void setState(State state);
    void armStep(const QString& step);
    void endSession(Ending ending, SessionEnd reason = SessionEnd::Closed,
                    const QString& text = {});
    void failBnet(int number, const QString& description);
    void failBnls(int number, const QString& description);
    // A logon refusal already reported by its own event; why: the end's text.
    void refuse(const QString& why);
    // open() cannot use the settings: the error event, then the end.
    void settingsRefused(void (ChatClient::*event)(int, const QString&), const QString& text);
    // How a session that is lost now ends: flooded after the server's flood notice.
    SessionEnd lossReason() const;

    void onBnetConnected();
    void onBnetReadyRead();
    void onBnetError(QAbstractSocket::SocketError error);
    void onBnetDisconnected();
    void onStepTimeout();
    // Something came from Battle.net: the silence check starts over.
    void heardFromBnet();
    void onSilence();

    // One handler per message, picked from a table by the message id. A handler returns
    // false when the session ended (or another began) while it ran.
    bool handleBnet(const Frame& frame);
    bool malformedBnet(const Frame& frame, const QString& fault);
    bool unexpectedBnet(const Frame& frame);

    bool onBnetNull(const Frame& frame);
    bool onPing(const Frame& frame);
    bool onEnterChat(const Frame& frame);
    bool onChatEvent(const Frame& frame);
    bool onMessageBox(const Frame& frame);
    bool onFloodDetected(const Frame& frame);
    bool handleChatEvent(const in::ChatEvent& event);

    void connectBnet();
    // Entering chat once the password logon has succeeded.
    void enterChat(const QByteArray& name);
    void sendBnet(const QByteArray& frame);
    QTcpSocket* makeSocket();
    // False (after ending the session) when more than the limit waits to be written.
    bool writeBacklogOk();

    QString decode(const QByteArray& bytes) const;
    QByteArray encode(const QString& text) const;
    bool alive(quint64 session) const { return session == m_session; }
    // Raises an event. A handler of it may close the session or open another, so the
    // caller goes on only while this returns true.
    template <typename... Params, typename... Args>
    bool report(void (ChatClient::*event)(Params...), Args&&... args)
    {
        const quint64 session = m_session;
        Q_EMIT(this->*event)(std::forward<Args>(args)...);
        return alive(session);
    }

    Settings m_settings;
    SocketFactory m_socketFactory;

    // What one session learns on its way. A fresh value at every open() and at the session's
    // end, so that nothing of one session leaks into the next.
    struct Run
    {
        bool bnetOpen = false;
        bool floodDetected = false; // SID_FLOODDETECTED received
        // The BNLS connection, and the logon with its secrets: made at open(), so none
        // outside a session.
        std::unique_ptr<BnlsLink> bnls;
        std::unique_ptr<Logon> logon;
    };
    Run m_run;

    // Session.
    State m_state = State::Disconnected;
    quint64 m_session = 0; // changes whenever a session starts or ends
    QPointer<QTcpSocket> m_bnet;
    FrameSplitter m_bnetFrames{FrameSplitter::Protocol::Bncs};
    QTimer m_stepTimer;
    QTimer m_keepAlive;
    QTimer m_silence;
    bool m_silenceProbed = false; // a keep-alive went out since Battle.net was last heard
    QString m_step;

    const Product* m_productInfo = nullptr; // set by prepare()
    QString m_bnetHost;
    quint16 m_bnetPort = 0;
    QString m_bnlsHost;
    quint16 m_bnlsPort = 0;
    QList<QByteArray> m_keys;
    QByteArray m_account;

    QHash<QByteArray, quint32> m_versionByteCache; // by product code, across sessions
};

} // namespace bnet
