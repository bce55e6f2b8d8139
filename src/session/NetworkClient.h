#pragma once

#include "client/BnetClient.h"

namespace bnet {
class ChatClient;
}

// The real client component behind the bot's contract, and the one place of the bot that
// knows bnet: the contract's properties become the bnet::ChatClient's settings (read at
// each Connect; the product code is turned into its wire form here), its operations the
// client's slots, and the client's typed events the contract's events, one for one.
class NetworkClient : public BnetClient
{
    Q_OBJECT
public:
    explicit NetworkClient(QObject* parent = nullptr);
    ~NetworkClient() override;

    bnet::ChatClient* chatClient() const { return m_client; }

    QStringList products() const override;
    int maxLineBytes() const override;

public Q_SLOTS:
    void Connect() override;
    void Disconnect() override;
    SendResult Send(const QString& line) override;

protected:
    void writeProperty(Property property, const QVariant& value) override;

private:
    bnet::ChatClient* m_client;
};
