#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

// The Battle.net client component as the bot sees it: connection properties that are only
// written, three operations, and the events the bot handles. Its signals below are the one
// list of those events. Any implementation will do: the real one (NetworkClient) speaks
// BNCS and BNLS over TCP, the tests use a recording stand-in.
//
// Operations never report results; everything that happens in a session arrives as an
// event, on the caller's thread. An implementation may throw std::exception from an
// operation when it cannot even start it; the bot reports that and carries on.
//
// Argument conventions of the chat events (positions are fixed; the bot reads only some):
//   flags, ping: the server's 32-bit values taken as signed (a ping of 0xFFFFFFFF is -1)
//   statstring: the user's product and statistics text as the server sends it
//   product: the four-character product code shown in the text form ("STAR", "D2DV", ...)
//   ipAddress, accountNumber: the server's fields of those names, usually 0
class BnetClient : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~BnetClient() override = default;

    // Connection properties, written between a Disconnect and the next Connect. Every
    // write goes to writeProperty, so an implementation handles the list in one place.
    enum class Property
    {
        BnlsBotId,
        BnlsBotPassword,
        CDKey,
        Product, // reversed code, e.g. "RATS"
        HomeChannel,
        Password,
        Username,
        ReservedFlag,   // always false; stored only
        Server,         // host, optional ":port"
        ReservedNumber, // always 579728; stored only
        PlugOption,     // true: answer the server's UDP test
        BnlsServer,     // host, optional ":port"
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
    void setReservedFlag(bool flag) { writeProperty(Property::ReservedFlag, flag); }
    void setServer(const QString& server) { writeProperty(Property::Server, server); }
    void setReservedNumber(qint32 value) { writeProperty(Property::ReservedNumber, value); }
    void setPlugOption(bool answerUdpTest) { writeProperty(Property::PlugOption, answerUdpTest); }
    void setBnlsServer(const QString& server) { writeProperty(Property::BnlsServer, server); }

public Q_SLOTS:
    virtual void Connect() = 0;
    virtual void Disconnect() = 0;
    virtual void Send(const QString& line) = 0;

Q_SIGNALS:
    void OnBnlsConnecting();
    void OnBnlsConnected();
    void OnBnlsAuthResult(int passed); // -1 passed, anything else failed
    void OnBnlsRejected(int code);     // 1 bad CD key, 2 bad product version, 3 bad BNLS revision
    void OnBnlsError(int number, const QString& description);
    void OnBnetConnecting();
    void OnBnetConnected();
    void OnBnetDisconnected();
    void OnBnetError(int number, const QString& description);
    // info: the server's own words on a refusal (who holds a key in use), often empty.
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
    // The server's flood notice: it is about to drop the bot for flooding. Raised after the
    // OnServerError that reports the notice.
    void OnFloodDetected();

protected:
    // value: a QString, or a bool for ReservedFlag and PlugOption, or a qint32 for
    // ReservedNumber.
    virtual void writeProperty(Property property, const QVariant& value) = 0;
};
