#include "console/OutgoingQueue.h"

#include "console/ChatConsole.h"
#include "session/BnetClient.h"

#include <exception>

OutgoingQueue::OutgoingQueue(FloodControl& flood, ChatConsole& console, const QString& uniqueName,
                             QObject* parent)
    : QObject(parent), m_flood(flood), m_console(console), m_uniqueName(uniqueName)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &OutgoingQueue::sendDue);
}

void OutgoingQueue::QueueSend(const QString& text)
{
    const QString line = text.isEmpty() ? QStringLiteral(" ") : text;
    if (!m_pending.isEmpty()) {
        // Measured when it becomes the head, so the lines keep their order.
        m_pending.append(line);
        Q_EMIT lineHeld(line);
        return;
    }
    const FloodControl::Decision decision = m_flood.decide(qint32(line.size()));
    if (decision.delay == 0) {
        sendNow(line);
        return;
    }
    m_pending.append(line);
    Q_EMIT lineHeld(line);
    waitForHead(decision);
}

void OutgoingQueue::sendDue()
{
    m_timer.stop();
    m_headWait = -1;
    if (m_pending.isEmpty())
        return;
    if (m_headCharged) {
        m_headCharged = false;
        const QString head = m_pending.takeFirst();
        Q_EMIT headReleased();
        sendNow(head);
    }
    measureHead();
}

void OutgoingQueue::measureHead()
{
    while (!m_pending.isEmpty()) {
        const FloodControl::Decision decision = m_flood.decide(qint32(m_pending.first().size()));
        if (decision.delay != 0) {
            waitForHead(decision);
            return;
        }
        const QString head = m_pending.takeFirst();
        Q_EMIT headReleased();
        sendNow(head);
    }
}

void OutgoingQueue::waitForHead(const FloodControl::Decision& decision)
{
    m_headCharged = decision.rule == FloodControl::Rule::LongLine;
    m_headWait = decision.delay;
    m_timer.start(decision.delay);
}

void OutgoingQueue::dropPending()
{
    m_timer.stop();
    m_headWait = -1;
    m_headCharged = false;
    const qsizetype dropped = m_pending.size();
    if (dropped == 0)
        return;
    m_pending.clear();
    Q_EMIT pendingCleared();
    m_console.AddChat(
        dropped == 1
            ? QStringLiteral("1 held-back line was dropped: its session ended.")
            : QStringLiteral("%1 held-back lines were dropped: their session ended.").arg(dropped),
        Palette::Red);
}

void OutgoingQueue::halt()
{
    m_timer.stop();
    m_headWait = -1;
    m_pending.clear();
    m_client = nullptr;
}

void OutgoingQueue::sendNow(const QString& text)
{
    if (m_client) {
        try {
            m_client->Send(text);
        } catch (const std::exception& e) {
            m_console.AddChat(QStringLiteral("Send failed: ") + QString::fromStdString(e.what()),
                              Palette::Red);
            return;
        }
        Q_EMIT lineSent();
    }
    m_console.AddChat(u'<' + m_uniqueName + u'>', Palette::Yellow, text, Palette::White);
}
