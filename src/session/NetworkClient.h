#pragma once

#include "bnet/ChatClient.h"
#include "client/BnetClient.h"

// The real client component behind the bot's contract, and the one place that translates
// between the two: the contract's properties become the bnet::ChatClient's settings (read
// at each Connect), its operations the client's slots, and the client's typed events the
// contract's On... events with their positional arguments.
class NetworkClient : public BnetClient
{
    Q_OBJECT
public:
    explicit NetworkClient(QObject* parent = nullptr);
    ~NetworkClient() override;

    // The contract's stored-only properties.
    bool reservedFlag() const { return m_reservedFlag; }
    qint32 reservedNumber() const { return m_reservedNumber; }

    bnet::ChatClient* chatClient() const { return m_client; }

public Q_SLOTS:
    void Connect() override;
    void Disconnect() override;
    void Send(const QString& line) override;

protected:
    void writeProperty(Property property, const QVariant& value) override;

private:
    bool m_reservedFlag = false;
    qint32 m_reservedNumber = 0;
    bnet::ChatClient* m_client;
};
