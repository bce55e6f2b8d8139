// The Battle.net client component against the local server: the two halves written
// separately from the protocol notes must meet.

#include "TestServer.h"

#include "bnet/ChatClient.h"

#include <QSignalSpy>
#include <QTest>

using bnet::ChatClient;
using testserver::TestServer;

class ClientInteropTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        server = std::make_unique<TestServer>();
        QVERIFY2(server->start(), qPrintable(server->errorString()));
        server->addAccount("Keeper", "secret");
        client = std::make_unique<ChatClient>();
        client->setBnlsBotId("zuzcjmr");
        client->setBnlsBotPassword("tamber");
        client->setCDKey("1234567890123");
        client->setProduct("RATS");
        client->setHomeChannel("Corvane");
        client->setPassword("secret");
        client->setUsername("Keeper");
        client->setServer(QStringLiteral("127.0.0.1:%1").arg(server->bncsPort()));
        client->setBnlsServer(QStringLiteral("127.0.0.1:%1").arg(server->bnlsPort()));
    }
    void cleanup()
    {
        client.reset();
        server.reset();
    }

    void logsOnJoinsAndModerates_data()
    {
        QTest::addColumn<bool>("answerUdp");
        QTest::newRow("plug") << false;
        QTest::newRow("no plug") << true;
    }

    void logsOnJoinsAndModerates()
    {
        QFETCH(bool, answerUdp);
        client->setPlugOption(answerUdp);
        QSignalSpy loggedOn(client.get(), &ChatClient::OnLoggedOnAs);
        QSignalSpy joined(client.get(), &ChatClient::OnChannelJoined);
        QSignalSpy userJoined(client.get(), &ChatClient::OnUserJoined);
        QSignalSpy talk(client.get(), &ChatClient::OnUserTalk);
        QSignalSpy errors(client.get(), &ChatClient::OnBnetError);
        client->Connect();
        QTRY_COMPARE(joined.size(), 1);
        QCOMPARE(loggedOn.at(0).at(0).toString(), QString("Keeper"));
        QCOMPARE(joined.at(0).at(0).toString(), QString("Corvane"));
        QCOMPARE(server->channelMembers("Corvane"), QStringList({"Keeper"}));
        QCOMPARE(server->userFlags("Keeper"), answerUdp ? 0x02u : 0x12u);

        server->addSimulatedUser("Lagger", "Corvane", -1, 20);
        QTRY_COMPARE(userJoined.size(), 1);
        QCOMPARE(userJoined.at(0).at(0).toString(), QString("Lagger"));
        QCOMPARE(userJoined.at(0).at(1).toInt(), 20);
        QCOMPARE(userJoined.at(0).at(3).toInt(), -1);

        server->simulatedSay("Lagger", "hello bot");
        QTRY_COMPARE(talk.size(), 1);
        QCOMPARE(talk.at(0).at(2).toString(), QString("hello bot"));

        client->Send("/ban Lagger Ping Ban");
        QVERIFY(server->waitForChatCommand("/ban Lagger Ping Ban"));
        QVERIFY(server->isBanned("Corvane", "Lagger"));
        QVERIFY(errors.isEmpty());
    }

    void createsAMissingAccount()
    {
        client->setUsername("Fresh");
        QSignalSpy joined(client.get(), &ChatClient::OnChannelJoined);
        client->Connect();
        QTRY_COMPARE(joined.size(), 1);
        QVERIFY(server->hasAccount("Fresh"));
    }

private:
    std::unique_ptr<TestServer> server;
    std::unique_ptr<ChatClient> client;
};

QTEST_GUILESS_MAIN(ClientInteropTest)
#include "tst_clientinterop.moc"
