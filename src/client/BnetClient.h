#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

// The Battle.net client component as the bot sees it: connection properties that are only
// written, three operations, and the events the bot handles. Its signals below are the one
// list of those events, and its types the one vocabulary for their outcomes. Any
// implementation will do: the real one (NetworkClient) speaks BNCS and BNLS over TCP, the
// tests use a recording stand-in.
//
// Everything that happens in a session arrives as an event, on the caller's thread. Every
// session ends with OnSessionEnded, exactly once, after the events that report the end in
// detail (OnBnetDisconnected, OnBnetError, OnBnlsError, a refusal's own result event). An
// implementation may throw std::exception from an operation when it cannot even start it;
// the bot reports that and carries on.
//
// A user as a chat event shows them.
struct ChatUser
{
    QString name{};
    // The server's 32-bit values taken as signed: a ping of 0xFFFFFFFF is -1.
    qint32 flags = 0;
    qint32 ping = 0;
    // Initialised, like every field, so that a designated initializer may leave them out.
    QString statstring{}; // the user's product and statistics text as the server sent it
    QString product{};    // the four-character product code in the text form ("STAR", "D2DV")
    // The server's fields of those names, usually 0.
    qint32 ipAddress = 0;
    qint32 accountNumber = 0;
};
Q_DECLARE_METATYPE(ChatUser)

class BnetClient : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~BnetClient() override = default;

    // What the version and CD-key check came to.
    enum class VersionCheckResult : int
    {
        Accepted = 0,
        VersionRefused = 1,
        KeyInvalid = 2,
        BnlsCannotCheck = 3, // BNLS could not run the check for this game version
        KeyForOtherGame = 4,
        KeyBanned = 5,
        KeyInUse = 6,
    };
    Q_ENUM(VersionCheckResult)

    // Steps and refusals of the password logon.
    enum class LogonResult : int
    {
        NoAccount = 0, // no such account, and creating it failed
        WrongPassword = 1,
        LoggedOn = 2,
        CreatingAccount = 3,
        AccountCreated = 4,
    };
    Q_ENUM(LogonResult)

    // The BNLS server's answer to the bot's id: one that does not know it still serves.
    enum class BnlsAuthResult : int
    {
        Authorized = -1,
        Anonymous = 0,
    };
    Q_ENUM(BnlsAuthResult)

    // Why BNLS would not prepare the logon.
    enum class BnlsRejection : int
    {
        BadKey = 1,
        ProductUnsupported = 2,
        VersionUnchecked = 3, // BNLS cannot check this game version
    };
    Q_ENUM(BnlsRejection)

    // How a session ended: whether another try can help.
    enum class SessionEnd
    {
        Closed,  // the bot's own Disconnect
        Lost,    // connection closed or failed, a step timed out, silence, unreadable input
        Flooded, // lost after the server's flood notice: try again, but not soon
        Refused, // a refusal another try cannot change (account, password, CD key, version,
                 // an explicit refusal of BNLS, settings the component cannot use)
    };
    Q_ENUM(SessionEnd)

    // What became of a line handed to Send.
    struct SendResult
    {
        enum class Status
        {
            Sent,         // on its way to the server
            NotInChannel, // no session in a channel: nothing was sent
            Refused,      // the component would not send it (after the server's flood notice)
        };
        Status status = Status::Sent;
        QString reason; // for a line not sent: why, in words for the operator
        // For a line sent: the text as it went on the wire, after the component cleaned and
        // cut it; empty when the component sent the line as it was handed over.
        QString text;
        bool sent() const { return status == Status::Sent; }
    };

    // Connection properties, written between a Disconnect and the next Connect. Every
    // write goes to writeProperty, so an implementation handles the list in one place.
    enum class Property
    {
        BnlsBotId,
        BnlsBotPassword,
        CDKey,
        Product, // the code as users type it: "STAR", "SEXP", ... (see products())
        HomeChannel,
        Password,
        Username,
        Server,     // host, optional ":port"
        PlugOption, // true: answer the server's UDP test
        BnlsServer, // host, optional ":port"
    };
    Q_ENUM(Property)

    void setBnlsBotId(const QString& id) { writeProperty(Property::BnlsBotId, id); }
    void setBnlsBotPassword(const QString& password)
    {
        writeProperty(Property::BnlsBotPassword, password);
    }
    void setCDKey(const QString& cdKey) { writeProperty(Property::CDKey, cdKey); }
    void setProduct(const QString& product) { writeProperty(Property::Product, product); }
    void setHomeChannel(const QString& channel) { writeProperty(Property::HomeChannel, channel); }
    void setPassword(const QString& password) { writeProperty(Property::Password, password); }
    void setUsername(const QString& username) { writeProperty(Property::Username, username); }
    void setServer(const QString& server) { writeProperty(Property::Server, server); }
    void setPlugOption(bool answerUdpTest) { writeProperty(Property::PlugOption, answerUdpTest); }
    void setBnlsServer(const QString& server) { writeProperty(Property::BnlsServer, server); }

    // The product codes the component can log on with, as users type them, matched exactly.
    virtual QStringList products() const = 0;
    // The longest line Send puts on the wire, in bytes of the line's encoding; the component
    // cuts a longer one, so the bot splits its lines by this.
    virtual int maxLineBytes() const = 0;

public Q_SLOTS:
    virtual void Connect() = 0;
    virtual void Disconnect() = 0;
    // The component cleans and cuts the line itself (control bytes become blanks).
    virtual SendResult Send(const QString& line) = 0;

Q_SIGNALS:
    void OnBnlsConnecting();
    void OnBnlsConnected();
    void OnBnlsAuthResult(BnetClient::BnlsAuthResult result);
    void OnBnlsRejected(BnetClient::BnlsRejection reason);
    void OnBnlsError(int number, const QString& description);
    void OnBnetConnecting();
    void OnBnetConnected();
    void OnBnetDisconnected();
    void OnBnetError(int number, const QString& description);
    // info: the server's own words on a refusal (who holds a key in use), often empty.
    void OnVersionCheckResult(BnetClient::VersionCheckResult result, const QString& info = {});
    void OnLoginResult(BnetClient::LogonResult result);
    void OnLoggedOnAs(const QString& uniqueName, const QString& statstring);
    // The session's last event; text: the error's description or the refusal in words.
    void OnSessionEnded(BnetClient::SessionEnd reason, const QString& text);

    // flags: the channel's; text: the event's user field (the bot's own name).
    void OnChannelJoined(const QString& channel, qint32 flags, const QString& text);
    void OnUserPresent(const ChatUser& user);
    void OnUserFlagsChanged(const ChatUser& user);
    void OnUserJoined(const ChatUser& user);
    void OnUserLeft(const ChatUser& user);
    void OnUserTalk(const ChatUser& user, const QString& text);
    void OnUserEmote(const ChatUser& user, const QString& text);
    void OnWhisperFrom(const ChatUser& from, const QString& text);
    void OnWhisperTo(const ChatUser& to, const QString& text);
    void OnServerInfo(const QString& text, qint32 eventId);
    void OnServerError(const QString& text, qint32 eventId);
    // The server's flood notice: it is about to drop the bot for flooding. Raised after the
    // OnServerError that reports the notice.
    void OnFloodDetected();

protected:
    // value: a QString, or a bool for PlugOption.
    virtual void writeProperty(Property property, const QVariant& value) = 0;
};
