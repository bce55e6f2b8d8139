#pragma once

#include "TestServer.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

namespace testserver {

struct Connection;
struct ChatUser;
struct Channel;
class ConnectionHost;

// The chat side: users (connected or simulated), channels with their operator, bans and
// heir, chat events and the slash commands.
class ChannelService : public QObject
{
    Q_OBJECT

public:
    enum class JoinKind
    {
        Command,
        Forced,
        NoCreate,
        First
    };

    explicit ChannelService(ConnectionHost& host, QObject* parent = nullptr);
    ~ChannelService() override;

    void setMotd(const QStringList& lines) { m_motd = lines; }
    void setChatQuota(const TestServer::ChatQuota& quota) { m_quota = quota; }
    const TestServer::ChatQuota& chatQuota() const { return m_quota; }

    // BNCS messages of a client in chat.
    void onEnterChat(Connection* c, const QByteArray& payload);
    void onJoinChannel(Connection* c, const QByteArray& payload);
    void onChatCommand(Connection* c, const QByteArray& payload);
    void onGetChannelList(Connection* c);
    void onLeaveChat(Connection* c);

    // A connection goes: its user leaves.
    void connectionGone(Connection* c);
    void clear(); // every user and channel

    QString addSimulatedUser(const QString& name, const QString& channel, qint32 ping,
                             quint32 flags, const QString& product);
    bool simulatedSay(const QString& name, const QString& text);
    bool removeSimulatedUser(const QString& name);
    bool isSimulated(const QString& name) const;

    QStringList channels() const;
    QStringList channelMembers(const QString& channel) const;
    QString channelOf(const QString& name) const;
    QString operatorOf(const QString& channel) const;
    bool isBanned(const QString& channel, const QString& name) const;
    quint32 userFlags(const QString& name) const;
    qint32 userPing(const QString& name) const;

Q_SIGNALS:
    // A chat line a connection sent, after the server acted on it.
    void chatCommandReceived(int connectionId, const QString& from, const QString& text);
    void chatLineRefused(int connectionId, const QString& from, const QString& text);
    void userJoined(const QString& channel, const QString& name, bool simulated);
    void userLeft(const QString& channel, const QString& name, bool simulated);

private:
    ChatUser* findUser(const QByteArray& name) const;
    Channel* findChannel(const QByteArray& name) const;
    QByteArray uniqueNameFor(const QByteArray& name) const;
    ChatUser* createUser(const QByteArray& name, const QByteArray& account,
                         const QByteArray& productWire, quint32 flags, qint32 ping, Connection* c);
    void destroyUser(ChatUser* u);
    bool enterChannel(ChatUser* u, QByteArray channelName, JoinKind kind);
    void leaveChannel(ChatUser* u);
    void moveToVoid(ChatUser* u);
    void chatLine(ChatUser* u, const QByteArray& text);
    void chatCommand(ChatUser* u, const QByteArray& command, const QByteArray& rest);
    void sendEvent(ChatUser* to, quint32 eid, const ChatUser* about, const QByteArray& text);
    void sendEvent(ChatUser* to, quint32 eid, quint32 flags, qint32 ping, const QByteArray& name,
                   const QByteArray& text);
    void broadcast(Channel* ch, quint32 eid, const ChatUser* about, const QByteArray& text,
                   const ChatUser* except = nullptr);
    void info(ChatUser* to, const QByteArray& text);
    void error(ChatUser* to, const QByteArray& text);
    void notice(Channel* ch, const QByteArray& text);
    void setOperator(ChatUser* u, bool op);
    enum class QuotaVerdict
    {
        Accepted,
        Refused,
        Disconnect,
    };
    QuotaVerdict checkQuota(Connection* c, const QByteArray& text);
    // Counts text against the connection's quota; a refused line (recorded as line) is
    // reported, and at the limit the connection is closed. True when the quota took it.
    bool passQuota(Connection* c, const QByteArray& text, const QString& line);
    void quotaAnswer(ChatUser* u);

    ConnectionHost& m_host;
    QStringList m_motd;
    TestServer::ChatQuota m_quota;
    std::vector<std::unique_ptr<ChatUser>> m_users;
    std::map<QByteArray, std::unique_ptr<Channel>> m_channels; // by lower-cased name
};

} // namespace testserver
