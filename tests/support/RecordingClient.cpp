#include "RecordingClient.h"

#include <stdexcept>

QStringList RecordingClient::sent() const
{
    QStringList lines;
    for (const Call& call : calls)
        if (call.name == QLatin1String("Send"))
            lines << call.value.toString();
    return lines;
}

void RecordingClient::failNext(const QString& operation, const QString& message)
{
    m_failOperation = operation;
    m_failMessage = message;
}

void RecordingClient::Connect()
{
    record(QStringLiteral("Connect"));
}
void RecordingClient::Disconnect()
{
    record(QStringLiteral("Disconnect"));
}
void RecordingClient::Send(const QString& line)
{
    if (!m_refuseMessage.isEmpty()) {
        Q_EMIT OnServerError(m_refuseMessage, 0);
        return;
    }
    record(QStringLiteral("Send"), line);
}

void RecordingClient::record(const QString& name, const QVariant& value)
{
    if (!m_failOperation.isEmpty() && name == m_failOperation) {
        m_failOperation.clear();
        throw std::runtime_error(m_failMessage.toStdString());
    }
    calls.append({name, value});
}
