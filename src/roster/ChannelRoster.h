#pragma once

#include "client/BnetClient.h"

#include <QObject>
#include <QSet>
#include <QString>

class ChatConsole;
class UserListModel;

// Keeps the user list in step with the channel the bot is in, and the channel's name in
// the menu bar. A user is one row: a report for a user already listed (present, joined or
// a flags change; names match without regard to case, and Diablo II's "character*account"
// and "account" are one user) updates that row's ping, flags and product and keeps the name
// as first listed. A leave under either name removes the row, and a flags change that comes
// after a user's leave does not bring the row back.
class ChannelRoster : public QObject
{
    Q_OBJECT
public:
    ChannelRoster(UserListModel& users, ChatConsole& console, QObject* parent = nullptr);

    QString channelCaption() const { return m_channelCaption; }

    // The contract's events (the statstring goes unread: the product is enough). The bot
    // routes them here (Bot::attach).
    void OnChannelJoined(const QString& channel);
    void OnUserPresent(const ChatUser& user);
    void OnUserFlagsChanged(const ChatUser& user);
    void OnUserJoined(const ChatUser& user);
    void OnUserLeft(const ChatUser& user);
    void empty();

    // A double click on a row: the input line's text with the row's name appended.
    // No row selected (-1): the text unchanged.
    QString appendSelectedName(const QString& inputText, int selectedRow) const;

Q_SIGNALS:
    void channelCaptionChanged(const QString& caption);

private:
    void addUser(const QString& name, qint32 ping, qint32 flags, const QString& product);
    static QString leaveKey(const QString& name);

    UserListModel& m_users;
    ChatConsole& m_console;
    QString m_channelCaption = QStringLiteral("Channel:");
    // Users who left this channel since they were last listed (keys of leaveKey), so that a
    // late flags change for them adds no row. Bounded: a flood of leaves only forgets.
    QSet<QString> m_left;
    static constexpr int MaxRemembered = 4096;
};
