#include "roster/ChannelRoster.h"

#include "client/BnetClient.h"
#include "console/ChatConsole.h"
#include "console/UserName.h"
#include "roster/UserListModel.h"

using namespace Palette;

ChannelRoster::ChannelRoster(UserListModel& users, ChatConsole& console, QObject* parent)
    : QObject(parent), m_users(users), m_console(console)
{
}

void ChannelRoster::attach(BnetClient* client)
{
    connect(client, &BnetClient::OnChannelJoined, this, &ChannelRoster::OnChannelJoined);
    connect(client, &BnetClient::OnUserPresent, this, &ChannelRoster::OnUserPresent);
    connect(client, &BnetClient::OnUserFlagsChanged, this, &ChannelRoster::OnUserFlagsChanged);
    connect(client, &BnetClient::OnUserLeft, this, &ChannelRoster::OnUserLeft);
}

void ChannelRoster::OnChannelJoined(const QString& channel)
{
    m_users.clear();
    m_left.clear();
    m_channelCaption = QStringLiteral("Channel: ") + channel;
    Q_EMIT channelCaptionChanged(m_channelCaption);
    m_console.addChat(QStringLiteral("Joinned: ") + channel, Yellow);
}

// Both names of a Diablo II user give one key: the part after the first "*".
QString ChannelRoster::leaveKey(const QString& name)
{
    const qsizetype star = name.indexOf(u'*');
    return (star < 0 ? name : name.mid(star + 1)).toCaseFolded();
}

void ChannelRoster::addUser(const QString& name, qint32 ping, qint32 flags, const QString& product)
{
    int row = m_users.findUser(name);
    if (row < 0)
        row = m_users.addRow(name);
    m_users.setUserInfo(row, ping, flags, product);
}

void ChannelRoster::OnUserPresent(const QString& reported, qint32 flags, const QString&,
                                  qint32 ping, const QString& product)
{
    const QString name = UserName::shown(reported);
    m_left.remove(leaveKey(name));
    addUser(name, ping, flags, product);
}

void ChannelRoster::OnUserFlagsChanged(const QString& reported, qint32 flags, const QString&,
                                       qint32 ping, const QString& product)
{
    const QString name = UserName::shown(reported);
    const qsizetype star = name.indexOf(u'*');
    const QString shown = star < 0 ? name : name.mid(star + 1);
    if (shown.isEmpty())
        return; // nothing to list for a name that ends in "*"
    // Official servers report the flags of everyone around a leave; one that comes after
    // the user's own leave is not a reason to list the user again.
    if (m_users.findUser(shown) < 0 && m_left.contains(leaveKey(shown)))
        return;
    addUser(shown, ping, flags, product);
}

void ChannelRoster::OnUserJoined(const QString& reported, qint32 flags, const QString&, qint32 ping,
                                 const QString& product)
{
    const QString name = UserName::shown(reported);
    m_users.setTextColour(White);
    m_left.remove(leaveKey(name));
    addUser(name, ping, flags, product);
}

void ChannelRoster::OnUserLeft(const QString& reported)
{
    const QString name = UserName::shown(reported);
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
