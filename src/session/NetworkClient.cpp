#include "session/NetworkClient.h"

#include "bnet/ChatClient.h"

NetworkClient::NetworkClient(QObject* parent)
    : BnetClient(parent), m_client(new bnet::ChatClient(this))
{
    using C = bnet::ChatClient;
    connect(m_client, &C::OnBnlsConnecting, this, &BnetClient::OnBnlsConnecting);
    connect(m_client, &C::OnBnlsConnected, this, &BnetClient::OnBnlsConnected);
    connect(m_client, &C::OnBnlsAuthResult, this, &BnetClient::OnBnlsAuthResult);
    connect(m_client, &C::OnBnlsRejected, this, &BnetClient::OnBnlsRejected);
    connect(m_client, &C::OnBnlsError, this, &BnetClient::OnBnlsError);
    connect(m_client, &C::OnBnetConnecting, this, &BnetClient::OnBnetConnecting);
    connect(m_client, &C::OnBnetConnected, this, &BnetClient::OnBnetConnected);
    connect(m_client, &C::OnBnetDisconnected, this, &BnetClient::OnBnetDisconnected);
    connect(m_client, &C::OnBnetError, this, &BnetClient::OnBnetError);
    connect(m_client, &C::OnVersionCheckResult, this, &BnetClient::OnVersionCheckResult);
    connect(m_client, &C::OnLoginResult, this, &BnetClient::OnLoginResult);
    connect(m_client, &C::OnLoggedOnAs, this, &BnetClient::OnLoggedOnAs);
    connect(m_client, &C::OnChannelJoined, this, &BnetClient::OnChannelJoined);
    connect(m_client, &C::OnUserPresent, this, &BnetClient::OnUserPresent);
    connect(m_client, &C::OnUserFlagsChanged, this, &BnetClient::OnUserFlagsChanged);
    connect(m_client, &C::OnUserJoined, this, &BnetClient::OnUserJoined);
    connect(m_client, &C::OnUserLeft, this, &BnetClient::OnUserLeft);
    connect(m_client, &C::OnUserTalk, this, &BnetClient::OnUserTalk);
    connect(m_client, &C::OnUserEmote, this, &BnetClient::OnUserEmote);
    connect(m_client, &C::OnWhisperFrom, this, &BnetClient::OnWhisperFrom);
    connect(m_client, &C::OnWhisperTo, this, &BnetClient::OnWhisperTo);
    connect(m_client, &C::OnServerInfo, this, &BnetClient::OnServerInfo);
    connect(m_client, &C::OnServerError, this, &BnetClient::OnServerError);
    connect(m_client, &C::OnFloodDetected, this, &BnetClient::OnFloodDetected);
}

NetworkClient::~NetworkClient() = default;

void NetworkClient::setBnlsBotId(const QString& id)
{
    m_client->setBnlsBotId(id);
}

void NetworkClient::setBnlsBotPassword(const QString& password)
{
    m_client->setBnlsBotPassword(password);
}

void NetworkClient::setCDKey(const QString& cdKey)
{
    m_client->setCDKey(cdKey);
}

void NetworkClient::setProduct(const QString& product)
{
    m_client->setProduct(product);
}

void NetworkClient::setHomeChannel(const QString& channel)
{
    m_client->setHomeChannel(channel);
}

void NetworkClient::setPassword(const QString& password)
{
    m_client->setPassword(password);
}

void NetworkClient::setUsername(const QString& username)
{
    m_client->setUsername(username);
}

void NetworkClient::setReservedFlag(bool flag)
{
    m_client->setReservedFlag(flag);
}

void NetworkClient::setServer(const QString& server)
{
    m_client->setServer(server);
}

void NetworkClient::setReservedNumber(qint32 value)
{
    m_client->setReservedNumber(value);
}

void NetworkClient::setPlugOption(bool answerUdpTest)
{
    m_client->setPlugOption(answerUdpTest);
}

void NetworkClient::setBnlsServer(const QString& server)
{
    m_client->setBnlsServer(server);
}

void NetworkClient::Connect()
{
    m_client->Connect();
}

void NetworkClient::Disconnect()
{
    m_client->Disconnect();
}

void NetworkClient::Send(const QString& line)
{
    m_client->Send(line);
}
