// Chat: users, channels, chat events and the slash commands.

#include "TestServer.h"
#include "TestServerInternal.h"

#include "bnet/Products.h"
#include "bnet/Protocol.h"

namespace testserver {

namespace {

// Decodes UTF-8, for log lines and signal arguments.
QString text(const QByteArray& bytes)
{
    return QString::fromUtf8(bytes);
}

// "word rest": the first blank-separated word, and what follows it with leading blanks
// dropped.
QPair<QByteArray, QByteArray> splitWord(const QByteArray& s)
{
    // Example: " ban  Bob  too loud " gives "ban" and "Bob  too loud". Inner runs of blanks in the
    // rest are kept.
    const QByteArray t = s.trimmed();
    const qsizetype blank = t.indexOf(' ');
    if (blank < 0)
        return {t, {}};
    return {t.left(blank), t.mid(blank + 1).trimmed()};
}

} // namespace

TestServer::ChatUser* TestServer::findUser(const QByteArray& name) const
{
    // A linear, byte-wise case-insensitive scan that returns the first match.
    const QByteArray n = name.toLower();
    for (const auto& u : m_users)
        if (u->name.toLower() == n)
            return u.get();
    return nullptr;
}

TestServer::Channel* TestServer::findChannel(const QByteArray& name) const
{
    // Channels are stored under their lowercased name, so lookups ignore case.
    const auto it = m_channels.find(name.toLower());
    return it == m_channels.end() ? nullptr : it->second.get();
}

QByteArray TestServer::uniqueNameFor(const QByteArray& name) const
{
    // Example: with "Bot" and "Bot#2" taken, the loop tries "Bot#2", then returns "Bot#3".
    if (!findUser(name))
        return name;
    for (int n = 2;; ++n) {
        const QByteArray candidate = name + '#' + QByteArray::number(n);
        if (!findUser(candidate))
            return candidate;
    }
}

TestServer::ChatUser* TestServer::createUser(const QByteArray& name, const QByteArray& account,
                                             const QByteArray& productWire, quint32 flags,
                                             qint32 ping, Connection* c)
{
    auto u = std::make_unique<ChatUser>();
    u->name = name;
    u->account = account;
    // The statstring is the product bytes followed by eight zeros and the product bytes again.
    // m_users owns the user, which starts in no channel.
    u->statstring = productWire + " 0 0 0 0 0 0 0 0 " + productWire;
    u->flags = flags;
    u->ping = ping;
    u->conn = c;
    m_users.push_back(std::move(u));
    return m_users.back().get();
}

void TestServer::destroyUser(ChatUser* u)
{
    // Leaving first lets the members see the leave and lets the operator role pass to the heir.
    // The pointer is invalid after this call.
    leaveChannel(u);
    for (auto it = m_users.begin(); it != m_users.end(); ++it) {
        if (it->get() == u) {
            m_users.erase(it);
            return;
        }
    }
}

bool TestServer::enterChannel(ChatUser* u, QByteArray name, JoinKind kind)
{
    // Channel names are cut to 31 bytes. A name that is empty after the cut is refused.
    name.truncate(31);
    if (name.isEmpty())
        return false;
    // Re-entering the current channel is a success that sends nothing but an info line to a real
    // client.
    if (u->channel && u->channel->name.toLower() == name.toLower()) {
        if (u->conn)
            info(u, "You are already in " + u->channel->name + '.');
        return true;
    }
    Channel* ch = findChannel(name);
    // NoCreate only succeeds for an existing channel that still has members; otherwise
    // ChannelDoesNotExist is sent.
    if (kind == JoinKind::NoCreate && (!ch || ch->members.isEmpty())) {
        sendEvent(u, bnet::eid::ChannelDoesNotExist, u->flags, u->ping, u->name, name);
        return false;
    }
    // The ban check runs before leaving the old channel. A simulated user is simply refused, a
    // /join leaves the user where it was with an error, and any other kind of join sends a real
    // user to the void.
    if (ch && ch->bans.contains(u->name.toLower())) {
        logLine(QStringLiteral("%1 may not enter %2: banned").arg(text(u->name), text(ch->name)));
        if (!u->conn)
            return false;
        if (kind == JoinKind::Command) {
            error(u, "You are banned from that channel.");
            return false;
        }
        moveToVoid(u);
        return false;
    }
    // The target was looked up earlier and differs from the current channel, so the current
    // channel being erased on leave does not affect ch.
    leaveChannel(u);
    if (!ch) {
        auto created = std::make_unique<Channel>();
        created->name = name;
        // The void channel is silent: no operator, no talk and no events about other users.
        if (name.toLower() == VoidChannel.toLower())
            created->flags = ChannelFlagSilent;
        ch = created.get();
        m_channels[name.toLower()] = std::move(created);
    }
    // Only the first user in an empty, non-silent channel becomes operator.
    if (ch->members.isEmpty() && !ch->silent())
        u->flags |= FlagOperator;
    ch->members.append(u);
    u->channel = ch;

    // The joiner receives Channel, then its own ShowUser, then one ShowUser per other member in
    // order of entry; the others receive Join.
    sendEvent(u, bnet::eid::Channel, ch->flags, u->ping, u->name, ch->name);
    sendEvent(u, bnet::eid::ShowUser, u, u->statstring);
    if (!ch->silent()) {
        for (ChatUser* m : ch->members)
            if (m != u)
                sendEvent(u, bnet::eid::ShowUser, m, m->statstring);
        broadcast(ch, bnet::eid::Join, u, u->statstring, u);
    }
    // The message of the day goes out only on a First join.
    if (kind == JoinKind::First)
        for (const QString& line : std::as_const(m_motd))
            info(u, line.toUtf8());
    logLine(QStringLiteral("%1%2 entered %3 (flags %4, ping %5)%6")
                .arg(u->conn ? QString() : QStringLiteral("simulated "))
                .arg(text(u->name), text(ch->name))
                .arg(QStringLiteral("0x%1").arg(u->flags, 0, 16))
                .arg(u->ping)
                .arg((u->flags & FlagOperator) ? QStringLiteral(", operator") : QString()));
    Q_EMIT userJoined(text(ch->name), text(u->name), !u->conn);
    return true;
}

void TestServer::leaveChannel(ChatUser* u)
{
    Channel* ch = u->channel;
    if (!ch)
        return;
    // The user is removed before the broadcast, so the leaver gets no Leave event about itself.
    ch->members.removeOne(u);
    u->channel = nullptr;
    const bool wasOperator = u->flags & FlagOperator;
    u->flags &= ~FlagOperator;
    const QByteArray lowerName = u->name.toLower();
    if (!ch->silent())
        broadcast(ch, bnet::eid::Leave, u, {});
    logLine(QStringLiteral("%1 left %2").arg(text(u->name), text(ch->name)));
    Q_EMIT userLeft(text(ch->name), text(u->name), !u->conn);
    // A leaving heir only clears the heir. A leaving operator hands the role to the heir if the
    // heir is still a member, and the heir is cleared either way. Without an heir, the channel is
    // left with no operator.
    if (ch->heir == lowerName) {
        ch->heir.clear();
    } else if (wasOperator && !ch->heir.isEmpty()) {
        for (ChatUser* m : ch->members) {
            if (m->name.toLower() == ch->heir) {
                setOperator(m, true);
                break;
            }
        }
        ch->heir.clear();
    }
    // An empty channel is gone, and its bans with it.
    if (ch->members.isEmpty())
        m_channels.erase(ch->name.toLower());
}

void TestServer::moveToVoid(ChatUser* u)
{
    // A simulated victim is destroyed, so callers must not use the pointer after this call.
    leaveChannel(u);
    if (u->conn)
        enterChannel(u, VoidChannel, JoinKind::Forced);
    else
        destroyUser(u); // a simulated user has nowhere to go
}

void TestServer::setOperator(ChatUser* u, bool op)
{
    if (op)
        u->flags |= FlagOperator;
    else
        u->flags &= ~FlagOperator;
    // UserFlags goes to every member, including the user itself.
    if (u->channel)
        broadcast(u->channel, bnet::eid::UserFlags, u, u->statstring);
    logLine(QStringLiteral("%1 %2 operator of %3")
                .arg(text(u->name))
                .arg(op ? QStringLiteral("is now") : QStringLiteral("is no longer"))
                .arg(u->channel ? text(u->channel->name) : QString()));
}

void TestServer::sendEvent(ChatUser* to, quint32 eid, const ChatUser* about, const QByteArray& t)
{
    sendEvent(to, eid, about->flags, about->ping, about->name, t);
}

void TestServer::sendEvent(ChatUser* to, quint32 eid, quint32 flags, qint32 ping,
                           const QByteArray& name, const QByteArray& t)
{
    // Simulated users and closing connections get nothing. The ping is cast to unsigned, so -1
    // goes out as 0xFFFFFFFF.
    if (!to->conn || to->conn->closing)
        return;
    write(to->conn, bnet::PacketWriter()
                        .u32(eid)
                        .u32(flags)
                        .u32(quint32(ping))
                        .u32(0)
                        .u32(0xBAADF00D)
                        .u32(0xBAADF00D)
                        .cstring(name)
                        .cstring(t.left(255))
                        .bncsFrame(bnet::sid::ChatEvent));
}

QByteArray TestServer::chatEventFrame(quint32 eid, const QByteArray& name, const QByteArray& text,
                                      quint32 flags, quint32 ping)
{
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

void TestServer::broadcast(Channel* ch, quint32 eid, const ChatUser* about, const QByteArray& t,
                           const ChatUser* except)
{
    // The loop runs over a copy, so a change in membership while events are sent does not affect
    // it.
    const QList<ChatUser*> members = ch->members;
    for (ChatUser* m : members)
        if (m != except)
            sendEvent(m, eid, about, t);
}

void TestServer::info(ChatUser* to, const QByteArray& t)
{
    sendEvent(to, bnet::eid::Info, 0, 0, {}, t);
}

void TestServer::notice(Channel* ch, const QByteArray& t)
{
    // Every member is addressed; simulated members drop out in sendEvent. The line is logged once.
    const QList<ChatUser*> members = ch->members;
    for (ChatUser* m : members)
        info(m, t);
    logLine(QStringLiteral("%1: %2").arg(text(ch->name), text(t)));
}

void TestServer::error(ChatUser* to, const QByteArray& t)
{
    sendEvent(to, bnet::eid::Error, 0, 0, {}, t);
    // Simulated users cannot receive errors, so the error is logged instead.
    if (!to->conn)
        logLine(QStringLiteral("to simulated %1: %2").arg(text(to->name), text(t)));
}

void TestServer::chatLine(ChatUser* u, const QByteArray& line)
{
    // Example: "/W Bob hi" gives command "w" and rest "Bob hi". A lone "/" gives an empty command,
    // which falls through to "That is not a valid command."
    if (line.startsWith('/')) {
        const auto [word, rest] = splitWord(line.mid(1));
        chatCommand(u, word.toLower(), rest);
        return;
    }
    if (line.isEmpty())
        return;
    if (!u->channel) {
        error(u, "You are not in a channel.");
        return;
    }
    if (!u->conn)
        logLine(QStringLiteral("<%1> %2").arg(text(u->name), text(line)));
    // Talk goes to everyone but the speaker, and goes nowhere in a silent channel.
    if (!u->channel->silent())
        broadcast(u->channel, bnet::eid::Talk, u, line, u);
}

void TestServer::chatCommand(ChatUser* u, const QByteArray& command, const QByteArray& rest)
{
    Channel* ch = u->channel;
    const auto needOperator = [&] {
        if (!ch) {
            error(u, "You are not in a channel.");
            return false;
        }
        if (!(u->flags & FlagOperator)) {
            error(u, "You are not a channel operator.");
            return false;
        }
        return true;
    };
    const auto member = [&](const QByteArray& name) -> ChatUser* {
        if (!ch)
            return nullptr;
        for (ChatUser* m : ch->members)
            if (m->name.toLower() == name.toLower())
                return m;
        return nullptr;
    };
    const auto [target, reason] = splitWord(rest);
    // Example: "/kick Bob flooding" makes "Bob was kicked out of the channel by Op (flooding).";
    // without a reason the sentence simply ends with ".".
    const QByteArray because = reason.isEmpty() ? QByteArray(".") : " (" + reason + ").";

    if (command == "w" || command == "whisper" || command == "m" || command == "msg") {
        if (target.isEmpty() || reason.isEmpty()) {
            error(u, "What do you want to say?");
            return;
        }
        // A whisper can reach a logged-on user in any channel or none. The sender's echo carries
        // the recipient's name but the sender's flags and ping.
        ChatUser* to = findUser(target);
        if (!to) {
            error(u, "That user is not logged on.");
            return;
        }
        sendEvent(to, bnet::eid::Whisper, u, reason);
        sendEvent(u, bnet::eid::WhisperSent, u->flags, u->ping, to->name, reason);
        logLine(QStringLiteral("%1 whispers to %2: %3")
                    .arg(text(u->name), text(to->name), text(reason)));
        return;
    }
    if (command == "emote" || command == "me") {
        if (!ch) {
            error(u, "You are not in a channel.");
            return;
        }
        if (rest.isEmpty())
            return;
        // The whole rest is the emote text. In a silent channel only the sender sees it.
        if (ch->silent())
            sendEvent(u, bnet::eid::Emote, u, rest);
        else
            broadcast(ch, bnet::eid::Emote, u, rest);
        if (!u->conn)
            logLine(QStringLiteral("<%1 %2>").arg(text(u->name), text(rest)));
        return;
    }
    if (command == "join" || command == "j" || command == "channel") {
        if (rest.isEmpty()) {
            error(u, "What channel do you want to join?");
            return;
        }
        // The whole rest, blanks included, is the channel name.
        enterChannel(u, rest, JoinKind::Command);
        return;
    }
    if (command == "ban") {
        if (!needOperator())
            return;
        if (target.isEmpty()) {
            error(u, "Who do you want to ban?");
            return;
        }
        if (target.toLower() == u->name.toLower()) {
            error(u, "You can't ban yourself.");
            return;
        }
        ChatUser* victim = member(target);
        // A name not present may still be banned. A present victim's own spelling is used, and the
        // ban is stored lowercased.
        const QByteArray name = victim ? victim->name : target;
        ch->bans.insert(name.toLower());
        if (ch->heir == name.toLower())
            ch->heir.clear();
        // The notice goes out before the victim is moved, so the victim receives it too.
        notice(ch, name + " was banned by " + u->name + because);
        if (victim)
            moveToVoid(victim);
        return;
    }
    if (command == "unban") {
        if (!needOperator())
            return;
        // Removal ignores case; the notice repeats the name as typed.
        if (!ch->bans.remove(target.toLower())) {
            error(u, "That user is not banned.");
            return;
        }
        notice(ch, target + " was unbanned by " + u->name + '.');
        return;
    }
    if (command == "kick") {
        if (!needOperator())
            return;
        ChatUser* victim = member(target);
        if (!victim) {
            error(u, "That user is not in the channel.");
            return;
        }
        if (victim == u) {
            error(u, "You can't kick yourself.");
            return;
        }
        // A kick sets no ban, so the victim may come straight back.
        notice(ch, victim->name + " was kicked out of the channel by " + u->name + because);
        moveToVoid(victim);
        return;
    }
    if (command == "designate") {
        if (!needOperator())
            return;
        ChatUser* heir = member(target);
        if (!heir || heir == u) {
            error(u, "Invalid user.");
            return;
        }
        // Replaces any previous heir. Only a current member other than the operator qualifies.
        ch->heir = heir->name.toLower();
        info(u, heir->name + " is your new designated heir.");
        logLine(QStringLiteral("%1 designated %2 in %3")
                    .arg(text(u->name), text(heir->name), text(ch->name)));
        return;
    }
    if (command == "resign") {
        if (!needOperator())
            return;
        const QByteArray heirName = ch->heir;
        ch->heir.clear();
        setOperator(u, false);
        // When there is no heir, or the heir is no longer a member, the channel is left without an
        // operator.
        if (ChatUser* heir = member(heirName); heir && !heirName.isEmpty())
            setOperator(heir, true);
        return;
    }
    error(u, "That is not a valid command.");
}

// --- simulated users and queries ------------------------------------------------------

QString TestServer::addSimulatedUser(const QString& name, const QString& channel, qint32 ping,
                                     quint32 flags, const QString& product)
{
    const QByteArray n = name.toUtf8();
    // Empty names, names with a blank and an empty channel are refused. An unknown product code
    // falls back to STAR.
    if (n.isEmpty() || n.contains(' ') || channel.isEmpty())
        return {};
    QByteArray code = product.toLatin1().toUpper();
    if (!bnet::productByCode(code))
        code = "STAR";
    // The requested name becomes the account, while the user's name may carry a "#N" suffix.
    ChatUser* u = createUser(uniqueNameFor(n), n, reversed(code), flags, ping, nullptr);
    if (!enterChannel(u, channel.toUtf8(), JoinKind::Forced)) {
        // A refused entry (a banned name) leaves no user behind.
        destroyUser(u);
        return {};
    }
    return text(u->name);
}

bool TestServer::simulatedSay(const QString& name, const QString& line)
{
    ChatUser* u = findUser(name.toUtf8());
    // Only users without a connection can be driven.
    if (!u || u->conn)
        return false;
    QByteArray bytes = line.toUtf8();
    // Control bytes become blanks, and the line is cut to 223 bytes before it is parsed. Example:
    // a 300-byte line is handled as its first 223 bytes. The result is true even when the command
    // itself fails.
    for (char& ch : bytes)
        if (quint8(ch) < 0x20)
            ch = ' ';
    chatLine(u, bytes.left(223));
    return true;
}

bool TestServer::removeSimulatedUser(const QString& name)
{
    ChatUser* u = findUser(name.toUtf8());
    // Real clients cannot be removed here.
    if (!u || u->conn)
        return false;
    destroyUser(u);
    return true;
}

bool TestServer::isSimulated(const QString& name) const
{
    const ChatUser* u = findUser(name.toUtf8());
    return u && !u->conn;
}

QStringList TestServer::channels() const
{
    QStringList out;
    for (const auto& [key, ch] : m_channels)
        out.append(text(ch->name));
    return out;
}

QStringList TestServer::channelMembers(const QString& channel) const
{
    QStringList out;
    // An unknown channel gives an empty list.
    if (const Channel* ch = findChannel(channel.toUtf8()))
        for (const ChatUser* m : ch->members)
            out.append(text(m->name));
    return out;
}

QString TestServer::channelOf(const QString& name) const
{
    const ChatUser* u = findUser(name.toUtf8());
    return u && u->channel ? text(u->channel->name) : QString();
}

QString TestServer::operatorOf(const QString& channel) const
{
    // Returns the first member carrying the operator flag, or an empty string when there is none.
    if (const Channel* ch = findChannel(channel.toUtf8()))
        for (const ChatUser* m : ch->members)
            if (m->flags & FlagOperator)
                return text(m->name);
    return {};
}

bool TestServer::isBanned(const QString& channel, const QString& name) const
{
    const Channel* ch = findChannel(channel.toUtf8());
    // Bans live in the channel, so they vanish once it empties and is erased.
    return ch && ch->bans.contains(name.toUtf8().toLower());
}

quint32 TestServer::userFlags(const QString& name) const
{
    const ChatUser* u = findUser(name.toUtf8());
    // Returns 0 for an unknown name.
    return u ? u->flags : 0;
}

qint32 TestServer::userPing(const QString& name) const
{
    const ChatUser* u = findUser(name.toUtf8());
    // Returns -1 for an unknown name.
    return u ? u->ping : -1;
}

} // namespace testserver
