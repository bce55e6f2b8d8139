#pragma once

#include <QObject>
#include <QString>

// The number of ban lines the bot has put on the wire in this run, shown in the menu bar. A
// ban dropped at the session's end, or not sent outside a channel, is not counted.
class BanCount : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // A line went on the wire: counted when it is a ban.
    void countSent(const QString& line);
    void updateBanCount();

    int count() const { return m_count; }
    QString banCountText() const { return QString::number(m_count); }
    QString caption() const { return QStringLiteral("BanCount:") + banCountText(); }

Q_SIGNALS:
    void captionChanged(const QString& caption);

private:
    int m_count = 0;
};

class ChatConsole;
class OutgoingQueue;
class UserListModel;

// Bans every listed user whose name starts ("Right": pattern*) or ends ("Left": *pattern)
// with the pattern. The lines take the outgoing path like every other line, so a long
// list goes out at the pace the server takes; a ban already waiting is not queued again.
class WildBan
{
public:
    WildBan(UserListModel& users, BanCount& banCount, OutgoingQueue& queue);

    // Returns how many ban lines were issued. Any other position bans nobody.
    int operator()(const QString& pattern, const QString& position);

    static bool matches(const QString& name, const QString& pattern, const QString& position);

    // Where a name that cannot go into a line is reported; none by default.
    void setConsole(ChatConsole* console) { m_console = console; }

private:
    UserListModel& m_users;
    BanCount& m_banCount;
    OutgoingQueue& m_queue;
    ChatConsole* m_console = nullptr;
};
