#pragma once

#include "client/BnetClient.h"

#include <QList>
#include <QVariant>

#include <functional>

// A client component that goes nowhere: it records every property write and operation in
// order, and a test raises any event of the contract by emitting its signal.
class RecordingClient : public BnetClient
{
    Q_OBJECT
public:
    struct Call
    {
        QString name; // property role name, or "Connect", "Disconnect", "Send"
        QVariant value;
        bool operator==(const Call&) const = default;
    };

    using BnetClient::BnetClient;

    QList<Call> calls;
    QStringList sent() const; // the arguments of every Send, in order

    // The next call of the named operation throws std::runtime_error(message).
    void failNext(const QString& operation, const QString& message);
    // Until called again with an empty text, Send records nothing and reports the line as
    // not sent, as the real client does outside a channel, with the message as the reason.
    void refuseSends(const QString& message) { m_refuseMessage = message; }
    // What Send reports as gone on the wire for a line, as the real client reports its cleaned
    // and cut text; unset, the line is reported as sent unchanged.
    void setWireText(std::function<QString(const QString&)> wire) { m_wireText = std::move(wire); }

    // The codes and, unless a test lowers it, the line limit of the real component.
    QStringList products() const override;
    int maxLineBytes() const override { return lineLimit; }
    int lineLimit = 223;

    // The end of a session as the real component reports it: the server closed the
    // connection, or the connection failed; each followed by the session's end.
    void closedByServer()
    {
        Q_EMIT OnBnetDisconnected();
        Q_EMIT OnSessionEnded(SessionEnd::Lost, QString());
    }
    void failed(int number, const QString& description)
    {
        Q_EMIT OnBnetError(number, description);
        Q_EMIT OnSessionEnded(SessionEnd::Lost, description);
    }

    void Connect() override;
    void Disconnect() override;
    SendResult Send(const QString& line) override;

protected:
    // Recorded under the property's name in the contract: "CDKey", "PlugOption", ...
    void writeProperty(Property property, const QVariant& value) override;

private:
    void record(const QString& name, const QVariant& value = {});
    QString m_failOperation;
    QString m_failMessage;
    QString m_refuseMessage;
    std::function<QString(const QString&)> m_wireText;
};
