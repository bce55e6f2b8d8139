/*
 * Appends each operation and property write of the client contract to calls, in order, through one
 * record step. That step can also throw once for a name armed by failNext. Send can skip
 * recording: while a refuse message is set it returns NotInChannel before record, and otherwise
 * the optional wire-text function decides the text it reports.
 */
#include "support/RecordingClient.h"

#include <QMetaEnum>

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
BnetClient::SendResult RecordingClient::Send(const QString& line)
{
    // A refused line returns before record, so it never reaches calls or sent(), and an armed
    // failNext("Send") stays armed.
    if (!m_refuseMessage.isEmpty())
        return {SendResult::Status::NotInChannel, m_refuseMessage, {}};
    record(QStringLiteral("Send"), line);
    return {SendResult::Status::Sent, {}, m_wireText ? m_wireText(line) : QString()};
}

QStringList RecordingClient::products() const
{
    return {QStringLiteral("STAR"), QStringLiteral("SEXP"), QStringLiteral("W2BN"),
            QStringLiteral("D2DV"), QStringLiteral("D2XP"), QStringLiteral("WAR3"),
            QStringLiteral("W3XP")};
}

void RecordingClient::writeProperty(Property property, const QVariant& value)
{
    // The name is the Property enum's key from QMetaEnum; a value with no key gives an empty name.
    record(QString::fromLatin1(QMetaEnum::fromType<Property>().valueToKey(int(property))), value);
}

void RecordingClient::record(const QString& name, const QVariant& value)
{
    // Clearing before the throw makes each failNext fail one call only, and the failed call is not
    // appended to calls.
    if (!m_failOperation.isEmpty() && name == m_failOperation) {
        m_failOperation.clear();
        throw std::runtime_error(m_failMessage.toStdString());
    }
    calls.append({name, value});
}
