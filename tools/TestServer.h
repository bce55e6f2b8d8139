#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace testserver {

class BnlsService;
class ChannelService;
class ConnectionHost;
class LogonService;
class ScriptRunner;
struct Connection;
struct SimScript;

// What the server saw on one connection. Kept after the connection closes.
struct ConnectionRecord
{
    enum class Kind
    {
        Bnls,
        Bncs
    };

    int id = 0;
    Kind kind = Kind::Bncs;
    bool open = true;
    QString closeReason; // why the server closed it, or "closed by the client"
    // One entry per logon message handled, "<MESSAGE> <result>[ <detail>]", e.g.
    // "BNLS_AUTHORIZEPROOF 0 zuzcjmr", "SID_AUTH_CHECK 0x000", "SID_LOGONRESPONSE2 0x00 Bot",
    // "SID_ENTERCHAT Bot#2", "SID_JOINCHANNEL Op Test".
    QStringList logonSteps;
    QStringList chatCommands; // SID_CHATCOMMAND texts, as received
    QStringList refusedLines; // those of them the chat quota refused
    QString account;          // after a successful SID_LOGONRESPONSE2
    QString uniqueName;       // after SID_ENTERCHAT
};

// A loopback Battle.net chat server and logon server (BNCS and BNLS) for tests and the demo.
//
// Speaks enough of both protocols for a real client to log on, create an account, enter
// chat and join channels; channels follow the official servers' rules: the first to enter
// an empty channel is its operator (flag 0x02), only the operator may /ban, /kick, /unban,
// /designate and /resign, a banned name cannot come back until it is unbanned or the
// channel empties, and the designated heir takes over when the operator leaves or resigns.
// A keep-alive (SID_NULL) is answered with one, as PvPGN does.
// Simulated users (no connection) share the channels with real clients and can be driven
// by a script (SimScript.h).
//
// Three sides share the connections: BnlsService, LogonService (BNCS up to chat) and
// ChannelService (users, channels, commands).
//
// Everything runs on the thread that owns the object. Malformed input closes the offending
// connection with a logged reason; nothing else is affected.
class TestServer : public QObject
{
    Q_OBJECT

public:
    // The chat quota PvPGN applies to each connection's chat lines and commands; the default
    // is the quota it ships with. A line counts one per started wrapLine bytes (at least
    // one); a line over maxLine bytes is refused and not counted; a line is refused once
    // the lines stamped (in whole seconds) within the last timeS seconds, refused ones and
    // the new one included, count lines or more; at dobae the connection is closed.
    struct ChatQuota
    {
        bool enabled = true;
        int lines = 5;
        int timeS = 5;
        int wrapLine = 40;
        int maxLine = 200;
        int dobae = 10;
    };

    enum class BnlsMode
    {
        Normal,              // anonymous use allowed; a known bot id must prove its password
        RefuseAuthorization, // every AUTHORIZEPROOF, and any request before one, closes the link
        IpBan,               // every connection gets BNLS_IPBAN and is closed
    };

    enum class KeyStatus
    {
        Good,
        Undecodable,  // BNLS_CDKEY(_EX) reports failure
        Invalid,      // SID_AUTH_CHECK 0x200 (+0x010 for the second key)
        InUse,        // 0x201, info = the holder's name
        Banned,       // 0x202
        WrongProduct, // 0x203
    };

    explicit TestServer(QObject* parent = nullptr);
    ~TestServer() override;

    // Listens for BNCS and BNLS on address; port 0 picks a free port. Returns false, with
    // errorString(), when either port cannot be bound (nothing is left listening then).
    bool start(quint16 bncsPort = 0, quint16 bnlsPort = 0,
               const QHostAddress& address = QHostAddress::LocalHost);
    void stop(); // closes every connection and stops listening
    quint16 bncsPort() const;
    quint16 bnlsPort() const;
    QString errorString() const { return m_error; }

    // Accounts. Names match without regard to case. An added account can log on with either
    // logon: it gets a password hash and, for WarCraft III, a salt and verifier. An account
    // that a client creates has only what its logon sent: the hash (SID_CREATEACCOUNT2) or the
    // salt and verifier (SID_AUTH_ACCOUNTCREATE).
    void addAccount(const QString& name, const QString& password);
    bool hasAccount(const QString& name) const;
    void setAccountCreationEnabled(bool enabled);
    // Logon answers 0x06 with reason for this account (WarCraft III: 0x0F with reason).
    void setAccountLocked(const QString& name, const QString& reason);

    // A misbehaving WarCraft III logon, for the client's checks.
    enum class NlsFault
    {
        None,
        ZeroServerKey,    // SID_AUTH_ACCOUNTLOGON answers B = 0
        WrongServerProof, // SID_AUTH_ACCOUNTLOGONPROOF accepts, with a wrong M2
    };
    void setNlsFault(NlsFault fault);

    // BNLS.
    void setBnlsBot(const QString& botId, const QString& password);
    void setBnlsMode(BnlsMode mode, const QString& ipBanText = QString());
    void setVersionCheckSupported(bool supported);
    // Version byte by human product code ("STAR"); both BNLS and the BNCS check use it.
    void setVersionByte(const QString& product, quint32 versionByte);
    quint32 versionByte(const QString& product) const;

    // CD keys (dashes and blanks ignored, letters in any case). Keys not listed are Good.
    void setKeyStatus(const QString& key, KeyStatus status, const QString& info = QString());
    // Forces every SID_AUTH_CHECK answer; clearAuthCheckResult() returns to the real checks.
    void setAuthCheckResult(quint32 code, const QString& info = QString());
    void clearAuthCheckResult();

    // "/quota" answers with it, as PvPGN does.
    void setChatQuota(const ChatQuota& quota);
    ChatQuota chatQuota() const;

    // Lines sent as EID_INFO after a first join (flags 0x01 or 0x05).
    void setMotd(const QStringList& lines);
    // Also log every frame received (id and length).
    void setVerbose(bool verbose) { m_verbose = verbose; }

    // Simulated users. addSimulatedUser returns the unique name it got (a "#2" suffix when
    // the name is taken), or an empty string when the channel has banned the name.
    QString addSimulatedUser(const QString& name, const QString& channel, qint32 ping = 0,
                             quint32 flags = 0, const QString& product = QStringLiteral("STAR"));
    // A line as a client would send it: talk, or a slash command (/w, /emote, /ban ...).
    bool simulatedSay(const QString& name, const QString& text);
    bool removeSimulatedUser(const QString& name);
    bool isSimulated(const QString& name) const;

    // Runs the script from the moment a real client enters its channel.
    void loadScript(const SimScript& script);
    bool loadScriptFile(const QString& path, QString* error);
    int scriptRound() const; // 0 before the first round starts

    // What was received.
    QList<ConnectionRecord> connections() const { return m_records.values(); }
    ConnectionRecord connection(int id) const { return m_records.value(id); }
    int connectionOf(const QString& uniqueName) const;             // the open BNCS connection, or 0
    QStringList chatCommands() const { return m_allChatCommands; } // every connection
    QStringList chatCommandsFrom(const QString& uniqueName) const;
    QStringList log() const { return m_log; }
    // Waits (running the event loop) until a connection has sent exactly text.
    bool waitForChatCommand(const QString& text, int timeoutMs = 10000);

    // Channel state.
    QStringList channels() const;
    QStringList channelMembers(const QString& channel) const; // in order of entry
    QString channelOf(const QString& name) const;             // empty when in none
    QString operatorOf(const QString& channel) const;
    bool isBanned(const QString& channel, const QString& name) const;
    quint32 userFlags(const QString& name) const;
    qint32 userPing(const QString& name) const;

    // For failure tests: bytes written as they are, and a server-side close.
    void sendRaw(int connectionId, const QByteArray& bytes);
    // A SID_CHATEVENT frame for sendRaw, with the name and the text as they are (any length,
    // any bytes but NUL).
    static QByteArray chatEventFrame(quint32 eid, const QByteArray& name, const QByteArray& text,
                                     quint32 flags = 0, quint32 ping = 0);
    void closeConnection(int connectionId, const QString& reason);
    // The server goes silent on this connection: it keeps it open and handles what it
    // receives, but writes nothing more to it, not even the answer to a keep-alive.
    void muteConnection(int connectionId);

Q_SIGNALS:
    void logged(const QString& line);
    void logonStep(int connectionId, const QString& step);
    void chatCommandReceived(int connectionId, const QString& from, const QString& text);
    // The chat quota refused a line (chatCommandReceived follows for it, as for any line).
    void chatLineRefused(int connectionId, const QString& from, const QString& text);
    void connectionClosed(int connectionId, const QString& reason);
    void userJoined(const QString& channel, const QString& name, bool simulated);
    void userLeft(const QString& channel, const QString& name, bool simulated);

private:
    class Host;
    friend class Host;

    void accept(QTcpServer* listener, ConnectionRecord::Kind kind);
    void onReadyRead(Connection* c);
    void onDisconnected(Connection* c);
    void close(Connection* c, const QString& reason);
    void write(Connection* c, const QByteArray& bytes);
    void logLine(const QString& line);
    void step(Connection* c, const QString& step);
    void finishClose(int id);

    QTcpServer* m_bncsServer = nullptr;
    QTcpServer* m_bnlsServer = nullptr;
    QString m_error;
    int m_nextId = 1;
    std::map<int, std::unique_ptr<Connection>> m_connections;
    QMap<int, ConnectionRecord> m_records;
    QStringList m_allChatCommands;
    QStringList m_log;
    bool m_verbose = false;

    std::unique_ptr<ConnectionHost> m_host;
    std::unique_ptr<BnlsService> m_bnls;
    std::unique_ptr<ChannelService> m_channels;
    std::unique_ptr<LogonService> m_logon;
    std::unique_ptr<ScriptRunner> m_script;

    friend class ScriptRunner;
};

} // namespace testserver
