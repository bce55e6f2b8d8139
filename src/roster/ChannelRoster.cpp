#include "roster/ChannelRoster.h"

#include "console/ChatConsole.h"
#include "roster/UserListModel.h"
#include "session/BnetClient.h"

using namespace Palette;

ChannelRoster::ChannelRoster(UserListModel& users, ChatConsole& console, QObject* parent)
    : QObject(parent), m_users(users), m_console(console)
{
}

void ChannelRoster::attach(BnetClient* client)
{
    connect(client, &BnetClient::OnChannelJoined, this,
            [this](const QString& channel, qint32, const QString&) { OnChannelJoined(channel); });
    connect(client, &BnetClient::OnUserPresent, this,
            [this](const QString& name, qint32, const QString&, qint32 ping, const QString&, qint32,
                   qint32) { OnUserPresent(name, ping); });
    connect(client, &BnetClient::OnUserFlagsChanged, this,
            [this](const QString& name, qint32, const QString&, qint32 ping, const QString&) {
                OnUserFlagsChanged(name, ping);
            });
    connect(client, &BnetClient::OnUserLeft, this,
            [this](const QString& name, qint32, qint32) { OnUserLeft(name); });
}

void ChannelRoster::OnChannelJoined(const QString& channel)
{
    m_users.clear();
    m_channelCaption = QStringLiteral("Channel: ") + channel;
    Q_EMIT channelCaptionChanged(m_channelCaption);
    m_console.AddChat(QStringLiteral("Joinned: ") + channel, Yellow);
}

void ChannelRoster::addUser(const QString& name, qint32 ping)
{
    m_users.addRow(name);
    // The ping goes to the first row of that name, which is an older row when the name
    // was listed already.
    m_users.appendSubItem(m_users.findByText(name), QString::number(ping));
}

void ChannelRoster::OnUserPresent(const QString& name, qint32 ping)
{
    addUser(name, ping);
}

void ChannelRoster::OnUserFlagsChanged(const QString& name, qint32 ping)
{
    const qsizetype star = name.indexOf(u'*');
    const QString shown = star < 0 ? name : name.mid(star + 1);
    if (shown.isEmpty())
        return; // nothing to list for a name that ends in "*"
    addUser(shown, ping);
}

void ChannelRoster::OnUserJoined(const QString& name, qint32 ping)
{
    m_users.setTextColour(White);
    addUser(name, ping);
}

void ChannelRoster::OnUserLeft(const QString& name)
{
    const int row = m_users.findByText(name);
    if (row >= 0)
        m_users.removeAt(row);
}

void ChannelRoster::empty()
{
    m_users.clear();
}

QString ChannelRoster::appendSelectedName(const QString& inputText, int selectedRow) const
{
    if (selectedRow < 0 || selectedRow >= m_users.count())
        return inputText;
    return inputText + m_users.text(selectedRow);
}
