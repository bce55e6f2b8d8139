#pragma once

#include "client/BnetClient.h"

namespace bnet {
class ChatClient;
}

// The real client component behind the bot's contract: a bnet::ChatClient that speaks BNLS
// and BNCS over TCP. Every property, operation and event is passed through unchanged.
class NetworkClient : public BnetClient
{
    Q_OBJECT
public:
    explicit NetworkClient(QObject* parent = nullptr);
    ~NetworkClient() override;

    void setBnlsBotId(const QString& id) override;
    void setBnlsBotPassword(const QString& password) override;
    void setCDKey(const QString& cdKey) override;
    void setProduct(const QString& product) override;
    void setHomeChannel(const QString& channel) override;
    void setPassword(const QString& password) override;
    void setUsername(const QString& username) override;
    void setReservedFlag(bool flag) override;
    void setServer(const QString& server) override;
    void setReservedNumber(qint32 value) override;
    void setPlugOption(bool answerUdpTest) override;
    void setBnlsServer(const QString& server) override;

    bnet::ChatClient* chatClient() const { return m_client; }

public Q_SLOTS:
    void Connect() override;
    void Disconnect() override;
    void Send(const QString& line) override;

private:
    bnet::ChatClient* m_client;
};
