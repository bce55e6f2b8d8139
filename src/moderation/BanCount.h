#pragma once

#include <QObject>
#include <QString>

// The number of ban lines the bot has issued in this run, shown in the menu bar.
class BanCount : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Called right after each ban line the bot issues.
    void UpdateBanCount();

    int count() const { return m_count; }
    QString BanCountText() const { return QString::number(m_count); }
    QString caption() const { return QStringLiteral("BanCount:") + BanCountText(); }

Q_SIGNALS:
    void captionChanged(const QString& caption);

private:
    int m_count = 0;
};

class BnetClient;
class ChatConsole;
class UserListModel;

// Bans every listed user whose name starts ("Right": pattern*) or ends ("Left": *pattern)
// with the pattern. The lines go straight to the client, without the flood delay.
class WildBan
{
public:
    WildBan(UserListModel& users, BanCount& banCount, ChatConsole& console);

    // Returns how many ban lines went out. Any other position bans nobody.
    int operator()(BnetClient* client, const QString& pattern, const QString& position);

    static bool matches(const QString& name, const QString& pattern, const QString& position);

private:
    UserListModel& m_users;
    BanCount& m_banCount;
    ChatConsole& m_console;
};
