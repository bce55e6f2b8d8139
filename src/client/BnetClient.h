#pragma once

#include <QObject>
#include <QString>

// The Battle.net client component as the bot sees it: connection properties that are only
// written, three operations, and the events the bot handles. Any implementation will do:
// the real one speaks BNCS and BNLS over TCP, the tests use a recording stand-in.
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

    // Connection properties, written between a Disconnect and the next Connect.
    virtual void setBnlsBotId(const QString& id) = 0;
    virtual void setBnlsBotPassword(const QString& password) = 0;
    virtual void setCDKey(const QString& cdKey) = 0;
    virtual void setProduct(const QString& product) = 0; // reversed code, e.g. "RATS"
    virtual void setHomeChannel(const QString& channel) = 0;
    virtual void setPassword(const QString& password) = 0;
    virtual void setUsername(const QString& username) = 0;
    virtual void setReservedFlag(bool flag) = 0;       // always false; stored only
    virtual void setServer(const QString& server) = 0; // host, optional ":port"
    virtual void setReservedNumber(qint32 value) = 0;  // always 579728; stored only
    virtual void setPlugOption(bool answerUdpTest) = 0;
    virtual void setBnlsServer(const QString& server) = 0; // host, optional ":port"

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
};
