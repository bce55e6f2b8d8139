#pragma once

#include <QObject>
#include <QString>

class BnetClient;
class ChatConsole;
class UserListModel;

// Keeps the user list in step with the channel the bot is in, and the channel's name in
// the menu bar.
class ChannelRoster : public QObject
{
    Q_OBJECT
public:
    ChannelRoster(UserListModel& users, ChatConsole& console, QObject* parent = nullptr);

    // OnUserJoined is not attached here: the bot lists the user, then screens the entry.
    void attach(BnetClient* client);

    QString channelCaption() const { return m_channelCaption; }

    void OnChannelJoined(const QString& channel);
    void OnUserPresent(const QString& name, qint32 ping);
    void OnUserFlagsChanged(const QString& name, qint32 ping);
    void OnUserJoined(const QString& name, qint32 ping);
    void OnUserLeft(const QString& name);
    void empty();

    // A double click on a row: the input line's text with the row's name appended.
    // No row selected (-1): the text unchanged.
    QString appendSelectedName(const QString& inputText, int selectedRow) const;

Q_SIGNALS:
    void channelCaptionChanged(const QString& caption);

private:
    void addUser(const QString& name, qint32 ping);

    UserListModel& m_users;
    ChatConsole& m_console;
    QString m_channelCaption = QStringLiteral("Channel:");
};
