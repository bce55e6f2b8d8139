#pragma once

#include "client/BnetClient.h"

#include <QList>
#include <QVariant>

// A client component that goes nowhere: it records every property write and operation in
// order, and a test raises any event by emitting its signal.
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
    // not sent, as the real client does outside a channel: OnServerError(message, 0).
    void refuseSends(const QString& message) { m_refuseMessage = message; }

    void setBnlsBotId(const QString& v) override { record(QStringLiteral("BnlsBotId"), v); }
    void setBnlsBotPassword(const QString& v) override
    {
        record(QStringLiteral("BnlsBotPassword"), v);
    }
    void setCDKey(const QString& v) override { record(QStringLiteral("CDKey"), v); }
    void setProduct(const QString& v) override { record(QStringLiteral("Product"), v); }
    void setHomeChannel(const QString& v) override { record(QStringLiteral("HomeChannel"), v); }
    void setPassword(const QString& v) override { record(QStringLiteral("Password"), v); }
    void setUsername(const QString& v) override { record(QStringLiteral("Username"), v); }
    void setReservedFlag(bool v) override { record(QStringLiteral("ReservedFlag"), v); }
    void setServer(const QString& v) override { record(QStringLiteral("Server"), v); }
    void setReservedNumber(qint32 v) override { record(QStringLiteral("ReservedNumber"), v); }
    void setPlugOption(bool v) override { record(QStringLiteral("PlugOption"), v); }
    void setBnlsServer(const QString& v) override { record(QStringLiteral("BnlsServer"), v); }

    void Connect() override;
    void Disconnect() override;
    void Send(const QString& line) override;

private:
    void record(const QString& name, const QVariant& value = {});
    QString m_failOperation;
    QString m_failMessage;
    QString m_refuseMessage;
};
