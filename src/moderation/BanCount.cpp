#include "moderation/BanCount.h"
#include "moderation/Screening.h"

#include "console/OutgoingQueue.h"
#include "roster/UserListModel.h"

void BanCount::countSent(const QString& line)
{
    if (line.startsWith(QLatin1String("/ban ")))
        updateBanCount();
}

void BanCount::updateBanCount()
{
    if (m_count < INT_MAX)
        ++m_count;
    Q_EMIT captionChanged(caption());
}

WildBan::WildBan(UserListModel& users, BanCount& banCount, OutgoingQueue& queue)
    : m_users(users), m_banCount(banCount), m_queue(queue)
{
}

bool WildBan::matches(const QString& name, const QString& pattern, const QString& position)
{
    if (position == QLatin1String("Right"))
        return name.startsWith(pattern, Qt::CaseSensitive);
    if (position == QLatin1String("Left"))
        return name.endsWith(pattern, Qt::CaseSensitive);
    return false;
}

int WildBan::operator()(const QString& pattern, const QString& position)
{
    // The names are taken first: a line that goes out may make the client report
    // events that change the list.
    QStringList names;
    const int rows = m_users.count();
    for (int row = 0; row < rows; ++row)
        names << m_users.text(row);

    int banned = 0;
    for (const QString& name : names) {
        if (!matches(name, pattern, position))
            continue;
        if (!isSendableName(name)) {
            reportUnsendableName(m_console, name, 1);
            continue;
        }
        const QString line = QStringLiteral("/ban ") + name + QStringLiteral(" (WILDCARD BAN)");
        // Counted in the menu bar once it goes on the wire (BanCount::countSent).
        if (OutgoingQueue::accepted(m_queue.queueSend(line, OutgoingQueue::Origin::WildcardBan)))
            ++banned;
    }
    return banned;
}
