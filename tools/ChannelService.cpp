// Chat: users, channels, chat events and the slash commands.

#include "ChannelService.h"

#include "ServerParts.h"

#include "bnet/Products.h"
#include "bnet/Protocol.h"

#include <QDateTime>

namespace testserver {

namespace {

// "word rest": the first blank-separated word, and what follows it with leading blanks
// dropped.
QPair<QByteArray, QByteArray> splitWord(const QByteArray& s)
{
    // Example: "  ban bob  spamming " gives {"ban", "bob  spamming"}. With no blank, the whole
    // trimmed text is the word and the rest is empty.
    const QByteArray t = s.trimmed();
    const qsizetype blank = t.indexOf(' ');
    if (blank < 0)
        return {t, {}};
    return {t.left(blank), t.mid(blank + 1).trimmed()};
}

} // namespace

ChannelService::ChannelService(ConnectionHost& host, QObject* parent)
    : QObject(parent), m_host(host)
{
}

ChannelService::~ChannelService() = default;

void ChannelService::connectionGone(Connection* c)
{
    // Destroying the user first makes it leave its channel, so the other members get a Leave
    // event. Clearing c->user stops later calls from reaching the freed user through c.
    if (c->user) {
        destroyUser(c->user);
        c->user = nullptr;
    }
}

void ChannelService::clear()
{
    // destroyUser erases from m_users, so users are taken from the back one at a time until none
    // remain. Each one leaves its channel on the way out.
    while (!m_users.empty())
        destroyUser(m_users.back().get());
    m_channels.clear();
}

// --- BNCS messages in chat ------------------------------------------------------------

void ChannelService::onEnterChat(Connection* c, const QByteArray& payload)
{
    bnet::PacketReader r(payload);
    QByteArray name, statstring;
    r.cstring(name);
    r.cstring(statstring);
    if (!r.ok()) {
        m_host.close(c, QStringLiteral("SID_ENTERCHAT: malformed (%1 bytes)").arg(payload.size()));
        return;
    }
    // The name and statstring sent by the client are read only to validate the payload. The chat
    // name comes from the account, made unique with a "#n" suffix. FlagNoUdp marks users whose UDP
    // check went unanswered.
    ChatUser* u = createUser(uniqueNameFor(c->account), c->account, c->productWire,
                             c->udpAnswered ? 0 : FlagNoUdp, c->ping, c);
    c->user = u;
    c->state = Connection::State::InChat;
    // The reply gives the unique name actually assigned, which may differ from the account.
    m_host.write(c, bnet::PacketWriter()
                        .cstring(u->name)
                        .cstring(u->statstring)
                        .cstring(u->account)
                        .bncsFrame(bnet::sid::EnterChat));
    m_host.record(c->id).uniqueName = text(u->name);
    m_host.step(c, QStringLiteral("SID_ENTERCHAT %1").arg(text(u->name)));
}

void ChannelService::onGetChannelList(Connection* c)
{
    bnet::PacketWriter w;
    // Silent channels, such as the void channel, are left out. The empty string ends the list.
    for (const auto& [key, ch] : m_channels)
        if (!ch->silent())
            w.cstring(ch->name);
    w.cstring({});
    m_host.write(c, w.bncsFrame(bnet::sid::GetChannelList));
}

void ChannelService::onLeaveChat(Connection* c)
{
    if (c->user)
        leaveChannel(c->user);
}

void ChannelService::onJoinChannel(Connection* c, const QByteArray& payload)
{
    bnet::PacketReader r(payload);
    quint32 flags = 0;
    QByteArray channel;
    r.u32(flags);
    r.cstring(channel);
    // An empty channel name closes the connection, just like a short payload.
    if (!r.ok() || channel.isEmpty()) {
        m_host.close(c,
                     QStringLiteral("SID_JOINCHANNEL: malformed (%1 bytes)").arg(payload.size()));
        return;
    }
    JoinKind kind;
    // Flag 0 joins only an existing channel that has members. Flags 1 and 5 create the channel if
    // needed and then send the message of the day. Flag 2 creates it if needed, without the
    // message. Any other value gets no reply at all.
    switch (flags) {
    case 0x00:
        kind = JoinKind::NoCreate;
        break;
    case 0x01:
    case 0x05:
        kind = JoinKind::First;
        break;
    case 0x02:
        kind = JoinKind::Forced;
        break;
    default:
        m_host.logLine(
            QStringLiteral(
                "[%1] SID_JOINCHANNEL with flags %2: no answer, as on the official servers")
                .arg(c->id)
                .arg(hex(flags, 8)));
        return;
    }
    m_host.step(c, QStringLiteral("SID_JOINCHANNEL %1").arg(text(channel)));
    enterChannel(c->user, channel, kind);
}

void ChannelService::onChatCommand(Connection* c, const QByteArray& payload)
{
    bnet::PacketReader r(payload);
    QByteArray line;
    if (!r.cstring(line)) {
        m_host.close(c,
                     QStringLiteral("SID_CHATCOMMAND: malformed (%1 bytes)").arg(payload.size()));
        return;
    }
    // Control bytes are checked first, then the 255-byte limit, and each failure closes the
    // connection. A line that passes is cut to 223 bytes before it is noted, logged, counted or
    // broadcast, so a 240-byte line travels as its first 223 bytes.
    for (char ch : line) {
        if (quint8(ch) < 0x20) {
            m_host.close(c, QStringLiteral("SID_CHATCOMMAND: control byte %1 in a chat line")
                                .arg(hex(quint8(ch))));
            return;
        }
    }
    if (line.size() > 255) {
        m_host.close(
            c, QStringLiteral("SID_CHATCOMMAND: line of %1 bytes (255 at most)").arg(line.size()));
        return;
    }
    line.truncate(223);
    const QString t = text(line);
    m_host.noteChatCommand(c->id, t);
    const QString from = text(c->user->name);
    m_host.logLine(QStringLiteral("[%1] <%2> %3").arg(c->id).arg(from, t));
    // PvPGN counts every command, and talk only in a channel.
    const bool counted = line.startsWith('/') || c->user->channel;
    if (!counted || passQuota(c, line, t))
        chatLine(c->user, line);
    // The signal fires even when the quota refused the line.
    Q_EMIT chatCommandReceived(c->id, from, t);
}

bool ChannelService::passQuota(Connection* c, const QByteArray& counted, const QString& line)
{
    // A refused line is recorded, logged and signalled, and false is returned. Only a Disconnect
    // verdict also closes the connection.
    const QuotaVerdict verdict = checkQuota(c, counted);
    if (verdict == QuotaVerdict::Accepted)
        return true;
    m_host.record(c->id).refusedLines.append(line);
    m_host.logLine(QStringLiteral("[%1] refused by the chat quota: %2").arg(c->id).arg(line));
    Q_EMIT chatLineRefused(c->id, text(c->user->name), line);
    if (verdict == QuotaVerdict::Disconnect)
        m_host.close(c, QStringLiteral("chat quota: lines counting %1 within %2 s (flooding)")
                            .arg(m_quota.dobae)
                            .arg(m_quota.timeS));
    return false;
}

ChannelService::QuotaVerdict ChannelService::checkQuota(Connection* c, const QByteArray& line)
{
    // Over-long lines are refused before the window is touched, so they never add to the total.
    if (!m_quota.enabled)
        return QuotaVerdict::Accepted;
    if (line.size() > m_quota.maxLine) {
        error(c->user, "Your line length quota has been exceeded!");
        return QuotaVerdict::Refused;
    }
    // Stamped in whole seconds; a line leaves the window once timeS seconds have begun
    // since its own.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Expired lines leave from the front. With timeS 5, a line stamped at second 100 is dropped
    // once now reaches 105.
    while (!c->quotaLines.empty() && now >= c->quotaLines.front().second + m_quota.timeS) {
        c->quotaTotal -= c->quotaLines.front().count;
        c->quotaLines.pop_front();
    }
    const int wrap = std::max(1, m_quota.wrapLine);
    // A line counts once per started wrapLine chunk. With wrapLine 40, a 100-byte line counts
    // (100+39)/40 = 3 and a 40-byte line counts 1. A wrapLine below 1 acts as 1.
    const int count = line.size() > wrap ? int((line.size() + wrap - 1) / wrap) : 1;
    c->quotaLines.push_back({now, count});
    c->quotaTotal += count;
    if (c->quotaTotal < m_quota.lines)
        return QuotaVerdict::Accepted;
    error(c->user, "Your message quota has been exceeded!");
    return c->quotaTotal >= m_quota.dobae ? QuotaVerdict::Disconnect : QuotaVerdict::Refused;
}

void ChannelService::quotaAnswer(ChatUser* u)
{
    // Reports the configured limits only, not the user's current usage.
    info(u, QStringLiteral("Your quota allows you to write %1 line(s) per %2 second(s).")
                .arg(m_quota.lines)
                .arg(m_quota.timeS)
                .toUtf8());
    info(u, QStringLiteral("Long lines will be wrapped every %1 characters.")
                .arg(m_quota.wrapLine)
                .toUtf8());
    info(u, QStringLiteral("You are not allowed to send lines with more than %1 characters.")
                .arg(m_quota.maxLine)
                .toUtf8());
}

// --- users and channels ----------------------------------------------------------------

ChatUser* ChannelService::findUser(const QByteArray& name) const
{
    // A case-insensitive linear search over all users, simulated ones included.
    const QByteArray n = name.toLower();
    for (const auto& u : m_users)
        if (u->name.toLower() == n)
            return u.get();
    return nullptr;
}

Channel* ChannelService::findChannel(const QByteArray& name) const
{
    // Channels are keyed by lower-cased name, so lookup ignores case while each Channel keeps the
    // spelling it was created with.
    const auto it = m_channels.find(name.toLower());
    return it == m_channels.end() ? nullptr : it->second.get();
}

QByteArray ChannelService::uniqueNameFor(const QByteArray& name) const
{
    // Suffixes start at 2 and stop at the first free name: if "bob" and "bob#2" are taken, the
    // result is "bob#3".
    if (!findUser(name))
        return name;
    for (int n = 2;; ++n) {
        const QByteArray candidate = name + '#' + QByteArray::number(n);
        if (!findUser(candidate))
            return candidate;
    }
}

ChatUser* ChannelService::createUser(const QByteArray& name, const QByteArray& account,
                                     const QByteArray& productWire, quint32 flags, qint32 ping,
                                     Connection* c)
{
    auto u = std::make_unique<ChatUser>();
    u->name = name;
    u->account = account;
    // The product code, eight zero fields, then the code again. onEnterChat passes the
    // connection's productWire; addSimulatedUser passes reversed(code).
    u->statstring = productWire + " 0 0 0 0 0 0 0 0 " + productWire;
    u->flags = flags;
    u->ping = ping;
    u->conn = c;
    // m_users owns every user. The returned pointer stays valid until destroyUser erases it.
    m_users.push_back(std::move(u));
    return m_users.back().get();
}

void ChannelService::destroyUser(ChatUser* u)
{
    // Leaving first sends the Leave event, runs the operator and heir handover, and may drop an
    // emptied channel, all before the user object is freed.
    leaveChannel(u);
    for (auto it = m_users.begin(); it != m_users.end(); ++it) {
        if (it->get() == u) {
            m_users.erase(it);
            return;
        }
    }
}

bool ChannelService::enterChannel(ChatUser* u, QByteArray name, JoinKind kind)
{
    // Names are cut to 31 bytes before any comparison, so names that differ only after byte 31
    // refer to one channel.
    name.truncate(31);
    if (name.isEmpty())
        return false;
    // Re-joining the current channel, in any case, only informs a connected user and counts as
    // success.
    if (u->channel && u->channel->name.toLower() == name.toLower()) {
        if (u->conn)
            info(u, "You are already in " + u->channel->name + '.');
        return true;
    }
    Channel* ch = findChannel(name);
    // NoCreate also treats a channel without members as missing, and answers with
    // ChannelDoesNotExist.
    if (kind == JoinKind::NoCreate && (!ch || ch->members.isEmpty())) {
        sendEvent(u, bnet::eid::ChannelDoesNotExist, u->flags, u->ping, u->name, name);
        return false;
    }
    // Bans match lower-cased names. A banned simulated user just fails. A connected user gets an
    // error for /join, and for any other kind of join is sent to the void channel instead.
    if (ch && ch->bans.contains(u->name.toLower())) {
        m_host.logLine(
            QStringLiteral("%1 may not enter %2: banned").arg(text(u->name), text(ch->name)));
        if (!u->conn)
            return false;
        if (kind == JoinKind::Command) {
            error(u, "You are banned from that channel.");
            return false;
        }
        moveToVoid(u);
        return false;
    }
    // The old channel is left only after the checks, so a join refused for NoCreate, or a banned
    // /join, keeps the user where it was.
    leaveChannel(u);
    if (!ch) {
        auto created = std::make_unique<Channel>();
        created->name = name;
        // A channel whose name matches VoidChannel in any case is created silent.
        if (name.toLower() == VoidChannel.toLower())
            created->flags = ChannelFlagSilent;
        ch = created.get();
        m_channels[name.toLower()] = std::move(created);
    }
    // The first member of a non-silent channel becomes its operator. A silent channel never grants
    // the flag here.
    if (ch->members.isEmpty() && !ch->silent())
        u->flags |= FlagOperator;
    ch->members.append(u);
    u->channel = ch;

    // The joiner first gets its Channel event and its own ShowUser, then one ShowUser for each
    // other member. The others get a single Join. In a silent channel nobody else learns of the
    // join.
    sendEvent(u, bnet::eid::Channel, ch->flags, u->ping, u->name, ch->name);
    sendEvent(u, bnet::eid::ShowUser, u, u->statstring);
    if (!ch->silent()) {
        for (ChatUser* m : ch->members)
            if (m != u)
                sendEvent(u, bnet::eid::ShowUser, m, m->statstring);
        broadcast(ch, bnet::eid::Join, u, u->statstring, u);
    }
    // The message of the day goes out only for JoinKind::First.
    if (kind == JoinKind::First)
        for (const QString& line : std::as_const(m_motd))
            info(u, line.toUtf8());
    m_host.logLine(QStringLiteral("%1%2 entered %3 (flags %4, ping %5)%6")
                       .arg(u->conn ? QString() : QStringLiteral("simulated "))
                       .arg(text(u->name), text(ch->name))
                       .arg(QStringLiteral("0x%1").arg(u->flags, 0, 16))
                       .arg(u->ping)
                       .arg((u->flags & FlagOperator) ? QStringLiteral(", operator") : QString()));
    Q_EMIT userJoined(text(ch->name), text(u->name), !u->conn);
    return true;
}

void ChannelService::leaveChannel(ChatUser* u)
{
    Channel* ch = u->channel;
    if (!ch)
        return;
    ch->members.removeOne(u);
    u->channel = nullptr;
    // The operator flag is always removed on leaving, so it never carries into the next channel.
    const bool wasOperator = u->flags & FlagOperator;
    u->flags &= ~FlagOperator;
    const QByteArray lowerName = u->name.toLower();
    if (!ch->silent())
        broadcast(ch, bnet::eid::Leave, u, {});
    m_host.logLine(QStringLiteral("%1 left %2").arg(text(u->name), text(ch->name)));
    Q_EMIT userLeft(text(ch->name), text(u->name), !u->conn);
    // If the leaver was the heir, the designation is dropped. If an operator leaves while an heir
    // is named, that heir becomes operator if still present. Either way the designation is
    // cleared.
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

void ChannelService::moveToVoid(ChatUser* u)
{
    // Leaving first means the old channel sees the Leave, and its operator handover runs, before
    // the user appears anywhere else.
    leaveChannel(u);
    if (u->conn)
        enterChannel(u, VoidChannel, JoinKind::Forced);
    else
        destroyUser(u); // a simulated user has nowhere to go
}

void ChannelService::setOperator(ChatUser* u, bool op)
{
    if (op)
        u->flags |= FlagOperator;
    else
        u->flags &= ~FlagOperator;
    // Every member, the user included, gets a UserFlags event with the new flags. Outside a
    // channel, only the log records the change.
    if (u->channel)
        broadcast(u->channel, bnet::eid::UserFlags, u, u->statstring);
    m_host.logLine(QStringLiteral("%1 %2 operator of %3")
                       .arg(text(u->name))
                       .arg(op ? QStringLiteral("is now") : QStringLiteral("is no longer"))
                       .arg(u->channel ? text(u->channel->name) : QString()));
}

void ChannelService::sendEvent(ChatUser* to, quint32 eid, const ChatUser* about,
                               const QByteArray& t)
{
    sendEvent(to, eid, about->flags, about->ping, about->name, t);
}

void ChannelService::sendEvent(ChatUser* to, quint32 eid, quint32 flags, qint32 ping,
                               const QByteArray& name, const QByteArray& t)
{
    // Simulated users and closing connections receive nothing, though events about them still
    // reach others.
    if (!to->conn || to->conn->closing)
        return;
    // The text field is cut to 255 bytes. The fields after the ping are fixed values.
    m_host.write(to->conn, bnet::PacketWriter()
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

void ChannelService::broadcast(Channel* ch, quint32 eid, const ChatUser* about, const QByteArray& t,
                               const ChatUser* except)
{
    // Iterating a copy keeps the loop unaffected if ch->members changes while events are being
    // written.
    const QList<ChatUser*> members = ch->members;
    for (ChatUser* m : members)
        if (m != except)
            sendEvent(m, eid, about, t);
}

void ChannelService::info(ChatUser* to, const QByteArray& t)
{
    // Info and Error events carry no name, flags or ping.
    sendEvent(to, bnet::eid::Info, 0, 0, {}, t);
}

void ChannelService::notice(Channel* ch, const QByteArray& t)
{
    const QList<ChatUser*> members = ch->members;
    for (ChatUser* m : members)
        info(m, t);
    m_host.logLine(QStringLiteral("%1: %2").arg(text(ch->name), text(t)));
}

void ChannelService::error(ChatUser* to, const QByteArray& t)
{
    sendEvent(to, bnet::eid::Error, 0, 0, {}, t);
    // A simulated user cannot receive the error, so it is logged instead.
    if (!to->conn)
        m_host.logLine(QStringLiteral("to simulated %1: %2").arg(text(to->name), text(t)));
}

void ChannelService::chatLine(ChatUser* u, const QByteArray& line)
{
    // A slash line is a command even outside a channel. The command word is lower-cased, so "/W
    // bob hi" whispers.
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
        m_host.logLine(QStringLiteral("<%1> %2").arg(text(u->name), text(line)));
    // Talk reaches every other member with no echo to the speaker. In a silent channel nobody
    // hears it.
    if (!u->channel->silent())
        broadcast(u->channel, bnet::eid::Talk, u, line, u);
}

void ChannelService::chatCommand(ChatUser* u, const QByteArray& command, const QByteArray& rest)
{
    Channel* ch = u->channel;
    // Checks presence in a channel first, then the operator flag, each failure with its own error.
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
    // The target is the first word after the command and the reason is the rest. because turns an
    // empty reason into "." and "spam" into " (spam).", which ends the notices.
    const auto [target, reason] = splitWord(rest);
    const QByteArray because = reason.isEmpty() ? QByteArray(".") : " (" + reason + ").";

    // A whisper needs both a target and text. The target may be in any channel or none, and the
    // sender gets a WhisperSent echo named after the recipient.
    if (command == "w" || command == "whisper" || command == "m" || command == "msg") {
        if (target.isEmpty() || reason.isEmpty()) {
            error(u, "What do you want to say?");
            return;
        }
        ChatUser* to = findUser(target);
        if (!to) {
            error(u, "That user is not logged on.");
            return;
        }
        sendEvent(to, bnet::eid::Whisper, u, reason);
        sendEvent(u, bnet::eid::WhisperSent, u->flags, u->ping, to->name, reason);
        m_host.logLine(QStringLiteral("%1 whispers to %2: %3")
                           .arg(text(u->name), text(to->name), text(reason)));
        return;
    }
    if (command == "quota") {
        quotaAnswer(u);
        return;
    }
    if (command == "emote" || command == "me") {
        if (!ch) {
            error(u, "You are not in a channel.");
            return;
        }
        if (rest.isEmpty())
            return;
        // PvPGN counts an emote's text (as sent, after the command and its blanks) once
        // more, after the command.
        if (u->conn) {
            // Takes the raw line that onChatCommand recorded through noteChatCommand before
            // calling chatLine. It drops the command word up to the first blank, plus the blanks
            // after it ("/me  waves" becomes "waves"), and charges that text to the quota a second
            // time.
            const QString line =
                m_host.record(u->conn->id)
                    .chatCommands.value(m_host.record(u->conn->id).chatCommands.size() - 1);
            QByteArray emoted = line.toUtf8();
            emoted.remove(0, std::max<qsizetype>(0, emoted.indexOf(' ')));
            while (emoted.startsWith(' '))
                emoted.remove(0, 1);
            if (!passQuota(u->conn, emoted, line))
                return;
        }
        // In a silent channel, only the emoter sees the emote.
        if (ch->silent())
            sendEvent(u, bnet::eid::Emote, u, rest);
        else
            broadcast(ch, bnet::eid::Emote, u, rest);
        if (!u->conn)
            m_host.logLine(QStringLiteral("<%1 %2>").arg(text(u->name), text(rest)));
        return;
    }
    if (command == "join" || command == "j" || command == "channel") {
        if (rest.isEmpty()) {
            error(u, "What channel do you want to join?");
            return;
        }
        // The Command kind makes a ban produce an error instead of a move to the void.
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
        // A target not present is banned under the name as typed, so a user can be banned before
        // arriving.
        const QByteArray name = victim ? victim->name : target;
        ch->bans.insert(name.toLower());
        // A banned heir loses the designation.
        if (ch->heir == name.toLower())
            ch->heir.clear();
        notice(ch, name + " was banned by " + u->name + because);
        if (victim)
            moveToVoid(victim);
        return;
    }
    if (command == "unban") {
        if (!needOperator())
            return;
        // Unban matches any case; the notice shows the name as typed.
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
        notice(ch, victim->name + " was kicked out of the channel by " + u->name + because);
        moveToVoid(victim);
        return;
    }
    if (command == "designate") {
        if (!needOperator())
            return;
        ChatUser* heir = member(target);
        // The heir must be another member of the same channel.
        if (!heir || heir == u) {
            error(u, "Invalid user.");
            return;
        }
        ch->heir = heir->name.toLower();
        info(u, heir->name + " is your new designated heir.");
        m_host.logLine(QStringLiteral("%1 designated %2 in %3")
                           .arg(text(u->name), text(heir->name), text(ch->name)));
        return;
    }
    if (command == "resign") {
        if (!needOperator())
            return;
        // The heir is read and cleared before the flags change. The role passes only if the heir
        // is still a member; otherwise the channel is left without an operator.
        const QByteArray heirName = ch->heir;
        ch->heir.clear();
        setOperator(u, false);
        if (ChatUser* heir = member(heirName); heir && !heirName.isEmpty())
            setOperator(heir, true);
        return;
    }
    // Any unrecognized word, the empty one after a lone "/" included, ends here.
    error(u, "That is not a valid command.");
}

// --- simulated users and queries ------------------------------------------------------

QString ChannelService::addSimulatedUser(const QString& name, const QString& channel, qint32 ping,
                                         quint32 flags, const QString& product)
{
    const QByteArray n = name.toUtf8();
    // An empty name, a name with a blank, or an empty channel is refused with an empty string. An
    // unknown product code falls back to STAR.
    if (n.isEmpty() || n.contains(' ') || channel.isEmpty())
        return {};
    QByteArray code = product.toLatin1().toUpper();
    if (!bnet::productByCode(code))
        code = "STAR";
    // The account keeps the name as given, while the chat name may gain a "#n" suffix. The
    // returned string is the chat name actually used.
    ChatUser* u = createUser(uniqueNameFor(n), n, reversed(code), flags, ping, nullptr);
    // Simulated users are forced in, creating the channel if needed. If entry fails, for example
    // on a ban, the user is removed again and an empty string returned.
    if (!enterChannel(u, channel.toUtf8(), JoinKind::Forced)) {
        destroyUser(u);
        return {};
    }
    return text(u->name);
}

bool ChannelService::simulatedSay(const QString& name, const QString& line)
{
    ChatUser* u = findUser(name.toUtf8());
    // Only simulated users can be driven this way; a connected user's name returns false.
    if (!u || u->conn)
        return false;
    QByteArray bytes = line.toUtf8();
    // Control bytes become blanks and the line is cut to 223 bytes, as for connected clients. The
    // quota applies only to connected users, so it is skipped here.
    for (char& ch : bytes)
        if (quint8(ch) < 0x20)
            ch = ' ';
    chatLine(u, bytes.left(223));
    return true;
}

bool ChannelService::removeSimulatedUser(const QString& name)
{
    ChatUser* u = findUser(name.toUtf8());
    // Refuses connected users, whose removal goes through connectionGone instead.
    if (!u || u->conn)
        return false;
    destroyUser(u);
    return true;
}

bool ChannelService::isSimulated(const QString& name) const
{
    const ChatUser* u = findUser(name.toUtf8());
    return u && !u->conn;
}

QStringList ChannelService::channels() const
{
    QStringList out;
    for (const auto& [key, ch] : m_channels)
        out.append(text(ch->name));
    return out;
}

QStringList ChannelService::channelMembers(const QString& channel) const
{
    QStringList out;
    if (const Channel* ch = findChannel(channel.toUtf8()))
        for (const ChatUser* m : ch->members)
            out.append(text(m->name));
    return out;
}

QString ChannelService::channelOf(const QString& name) const
{
    const ChatUser* u = findUser(name.toUtf8());
    return u && u->channel ? text(u->channel->name) : QString();
}

QString ChannelService::operatorOf(const QString& channel) const
{
    // Returns the first member holding the operator flag, or an empty string when there is none or
    // the channel is unknown.
    if (const Channel* ch = findChannel(channel.toUtf8()))
        for (const ChatUser* m : ch->members)
            if (m->flags & FlagOperator)
                return text(m->name);
    return {};
}

bool ChannelService::isBanned(const QString& channel, const QString& name) const
{
    const Channel* ch = findChannel(channel.toUtf8());
    // Bans vanish with their channel, so an unknown channel reports false.
    return ch && ch->bans.contains(name.toUtf8().toLower());
}

quint32 ChannelService::userFlags(const QString& name) const
{
    const ChatUser* u = findUser(name.toUtf8());
    // An unknown name reports flags 0, which is indistinguishable from a user without flags.
    return u ? u->flags : 0;
}

qint32 ChannelService::userPing(const QString& name) const
{
    const ChatUser* u = findUser(name.toUtf8());
    // An unknown name reports ping -1.
    return u ? u->ping : -1;
}

} // namespace testserver
