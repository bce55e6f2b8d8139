#include "roster/ChannelRoster.h"

#include "client/UserName.h"
#include "console/ChatConsole.h"
#include "roster/UserListModel.h"

using namespace Palette;

ChannelRoster::ChannelRoster(UserListModel& users, ChatConsole& console, QObject* parent)
    : QObject(parent), m_users(users), m_console(console)
{
}

void ChannelRoster::OnChannelJoined(const QString& channel)
{
    m_users.clear();
    m_left.clear();
    m_channelCaption = QStringLiteral("Channel: ") + channel;
    Q_EMIT channelCaptionChanged(m_channelCaption);
    m_console.addChat(QStringLiteral("Joinned: ") + channel, Yellow);
}

// Both names of a Diablo II user give one key.
QString ChannelRoster::leaveKey(const QString& name)
{
    return UserName::accountKey(name);
}

void ChannelRoster::addUser(const QString& name, qint32 ping, qint32 flags, const QString& product)
{
    int row = m_users.findUser(name);
    if (row < 0)
        row = m_users.addRow(name);
    m_users.setUserInfo(row, ping, flags, product);
}

void ChannelRoster::OnUserPresent(const ChatUser& user)
{
    m_left.remove(leaveKey(user.name));
    addUser(user.name, user.ping, user.flags, user.product);
}

void ChannelRoster::OnUserFlagsChanged(const ChatUser& user)
{
    const QString& name = user.name;
    const QString shown = name.contains(u'*') ? UserName::accountPart(name) : name;
    if (shown.isEmpty())
        return; // nothing to list for a name that ends in "*"
    // Official servers report the flags of everyone around a leave; one that comes after
    // the user's own leave is not a reason to list the user again.
    if (m_users.findUser(shown) < 0 && m_left.contains(leaveKey(shown)))
        return;
    addUser(shown, user.ping, user.flags, user.product);
}

void ChannelRoster::OnUserJoined(const ChatUser& user)
{
    m_users.setTextColour(White);
    m_left.remove(leaveKey(user.name));
    addUser(user.name, user.ping, user.flags, user.product);
}

void ChannelRoster::OnUserLeft(const ChatUser& user)
{
    const QString& name = user.name;
    const int row = m_users.findUser(name);
    if (row >= 0)
        m_users.removeAt(row);
    if (m_left.size() >= MaxRemembered)
        m_left.clear();
    m_left.insert(leaveKey(name));
}

void ChannelRoster::empty()
{
    m_users.clear();
    m_left.clear();
}

QString ChannelRoster::appendSelectedName(const QString& inputText, int selectedRow) const
{
    if (selectedRow < 0 || selectedRow >= m_users.count())
        return inputText;
    return inputText + m_users.text(selectedRow);
}
