#pragma once

#include "bnet/ChatClient.h"
#include "session/BnetClient.h"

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

    void setBnlsBotId(const QString& id) override { edit(&Settings::bnlsBotId, id); }
    void setBnlsBotPassword(const QString& password) override
    {
        edit(&Settings::bnlsBotPassword, password);
    }
    void setCDKey(const QString& cdKey) override { edit(&Settings::cdKey, cdKey); }
    void setProduct(const QString& product) override { edit(&Settings::product, product); }
    void setHomeChannel(const QString& channel) override { edit(&Settings::homeChannel, channel); }
    void setPassword(const QString& password) override { edit(&Settings::password, password); }
    void setUsername(const QString& username) override { edit(&Settings::username, username); }
    void setServer(const QString& server) override { edit(&Settings::server, server); }
    void setPlugOption(bool answerUdpTest) override
    {
        edit(&Settings::answerUdpTest, answerUdpTest);
    }
    void setBnlsServer(const QString& server) override { edit(&Settings::bnlsServer, server); }
    // Stored only: the session has no use for them.
    void setReservedFlag(bool flag) override { m_reservedFlag = flag; }
    void setReservedNumber(qint32 value) override { m_reservedNumber = value; }
    bool reservedFlag() const { return m_reservedFlag; }
    qint32 reservedNumber() const { return m_reservedNumber; }

    bnet::ChatClient* chatClient() const { return m_client; }

public Q_SLOTS:
    void Connect() override;
    void Disconnect() override;
    void Send(const QString& line) override;

private:
    using Settings = bnet::ChatClient::Settings;
    template <typename T> void edit(T Settings::*field, const T& value)
    {
        Settings settings = m_client->settings();
        settings.*field = value;
        m_client->setSettings(settings);
    }

    bool m_reservedFlag = false;
    qint32 m_reservedNumber = 0;
    bnet::ChatClient* m_client;
};
