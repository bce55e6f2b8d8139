// The Battle.net client component against the local server: the two halves written
// separately from the protocol notes must meet.

#include "TestServer.h"

#include "bnet/ChatClient.h"

#include <QSignalSpy>
#include <QTest>

using bnet::ChatClient;

namespace {

// Changes one setting of the client.
template <typename T, typename V> void set(ChatClient& c, T ChatClient::Settings::*field, V&& value)
{
    // The client exposes only settings() and setSettings(), so this copies the whole struct,
    // changes one member through the pointer-to-member and writes it all back. V is forwarded so
    // that a string literal converts to the field's own type.
    ChatClient::Settings settings = c.settings();
    settings.*field = std::forward<V>(value);
    c.setSettings(settings);
}

} // namespace

using testserver::TestServer;

// Each test function and each data row gets a fresh server holding the account Keeper with
// password secret, and a fresh client set to log on to it as Keeper.
class ClientInteropTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        server = std::make_unique<TestServer>();
        // If the server cannot start, the test stops here and reports the server's own reason.
        QVERIFY2(server->start(), qPrintable(server->errorString()));
        server->addAccount("Keeper", "secret");
        client = std::make_unique<ChatClient>();
        ChatClient::Settings settings;
        settings.bnlsBotId = "zuzcjmr";
        settings.bnlsBotPassword = "tamber";
        settings.cdKey = "1234567890123";
        settings.product = "RATS";
        settings.homeChannel = "Corvane";
        settings.password = "secret";
        settings.username = "Keeper";
        // Both addresses take their ports from the running server rather than from fixed numbers.
        settings.server = QStringLiteral("127.0.0.1:%1").arg(server->bncsPort());
        settings.bnlsServer = QStringLiteral("127.0.0.1:%1").arg(server->bnlsPort());
        client->setSettings(settings);
    }
    void cleanup()
    {
        // The client is released first, so it is torn down while the server it talks to still
        // exists.
        client.reset();
        server.reset();
    }

    void logsOnJoinsAndModerates_data()
    {
        // The two rows differ only in whether the client answers the server's UDP test, which
        // changes the flags the server keeps for the bot.
        QTest::addColumn<bool>("answerUdp");
        QTest::newRow("plug") << false;
        QTest::newRow("no plug") << true;
    }

    void logsOnJoinsAndModerates()
    {
        QFETCH(bool, answerUdp);
        set(*client, &ChatClient::Settings::answerUdpTest, answerUdp);
        QSignalSpy loggedOn(client.get(), &ChatClient::loggedOn);
        QSignalSpy joined(client.get(), &ChatClient::channelJoined);
        QSignalSpy userJoined(client.get(), &ChatClient::userJoined);
        QSignalSpy talk(client.get(), &ChatClient::userTalked);
        QSignalSpy errors(client.get(), &ChatClient::errorOccurred);
        client->open();
        // QTRY_COMPARE keeps the event loop running while it polls, which the client and server
        // need because they share this thread.
        QTRY_COMPARE(joined.size(), 1);
        QCOMPARE(loggedOn.at(0).at(0).toString(), QString("Keeper"));
        QCOMPARE(joined.at(0).at(0).toString(), QString("Corvane"));
        QCOMPARE(server->channelMembers("Corvane"), QStringList({"Keeper"}));
        // The expected flags come straight from the row: 0x02 when answerUdp is set, 0x12 when it
        // is not.
        QCOMPARE(server->userFlags("Keeper"), answerUdp ? 0x02u : 0x12u);

        // The user joins with ping -1 and flags 20, and the client must pass both values on
        // unchanged in its userJoined signal.
        server->addSimulatedUser("Lagger", "Corvane", -1, 20);
        QTRY_COMPARE(userJoined.size(), 1);
        const auto lagger = userJoined.at(0).at(0).value<bnet::ChatUser>();
        QCOMPARE(lagger.name, QString("Lagger"));
        QCOMPARE(lagger.flags, 20);
        QCOMPARE(lagger.ping, -1);

        server->simulatedSay("Lagger", "hello bot");
        QTRY_COMPARE(talk.size(), 1);
        QCOMPARE(talk.at(0).at(1).toString(), QString("hello bot"));

        // The ban goes out through sendLine and has to reach the server as a chat command before
        // the server records Lagger as banned.
        client->sendLine("/ban Lagger Ping Ban");
        QVERIFY(server->waitForChatCommand("/ban Lagger Ping Ban"));
        QVERIFY(server->isBanned("Corvane", "Lagger"));
        // errors is checked only at the end, so it covers the whole session from open to ban.
        QVERIFY(errors.isEmpty());
    }

    // Fresh is not among the accounts init adds, so the client has to create the account before it
    // can join the channel.
    void createsAMissingAccount()
    {
        set(*client, &ChatClient::Settings::username, "Fresh");
        QSignalSpy joined(client.get(), &ChatClient::channelJoined);
        client->open();
        QTRY_COMPARE(joined.size(), 1);
        QVERIFY(server->hasAccount("Fresh"));
    }

    // --- WarCraft III (logon type 2) -------------------------------------------------------

    void war3LogsOnJoinsAndModerates_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<quint32>("versionByte");
        QTest::addColumn<QString>("proofStatus");
        QTest::newRow("WAR3") << "WAR3" << 0x1Cu << "0x0e";
        QTest::newRow("W3XP, two keys") << "W3XP" << 0x1Cu << "0x0e";
        QTest::newRow("WAR3, old version byte: status 0x00") << "WAR3" << 0x0Cu << "0x00";
    }

    void war3LogsOnJoinsAndModerates()
    {
        QFETCH(QString, product);
        QFETCH(quint32, versionByte);
        QFETCH(QString, proofStatus);
        // The version byte is set before open, and the row's byte decides which proof status the
        // server records.
        server->setVersionByte(product, versionByte);
        useWarcraft(product);
        // Names match in any case, and so do passwords.
        set(*client, &ChatClient::Settings::username, "keeper");
        set(*client, &ChatClient::Settings::password, "SECRET");
        QSignalSpy joined(client.get(), &ChatClient::channelJoined);
        QSignalSpy userJoined(client.get(), &ChatClient::userJoined);
        QSignalSpy loggedOn(client.get(), &ChatClient::loggedOn);
        QSignalSpy results(client.get(), &ChatClient::logonResult);
        QSignalSpy errors(client.get(), &ChatClient::errorOccurred);
        client->open();
        QTRY_COMPARE(joined.size(), 1);
        // A single logonResult is expected, with code 2, the same code that ends the successful
        // runs below.
        QCOMPARE(codes(results), QList<int>{2});
        // loggedOn carries the server's spelling of the name, not the lowercase name the client
        // sent.
        QCOMPARE(loggedOn.at(0).at(0).toString(), QString("Keeper"));
        QCOMPARE(joined.at(0).at(0).toString(), QString("Corvane"));

        const QStringList steps = bncsSteps();
        QVERIFY2(steps.contains("SID_AUTH_CHECK 0x000"), qPrintable(steps.join(" | ")));
        QVERIFY2(steps.contains("SID_AUTH_ACCOUNTLOGON 0x00 keeper"),
                 qPrintable(steps.join(" | ")));
        QVERIFY2(steps.contains("SID_AUTH_ACCOUNTLOGONPROOF " + proofStatus + " keeper"),
                 qPrintable(steps.join(" | ")));
        // No step of the older logon may appear in any of the BNCS connections.
        QVERIFY(!steps.join(" ").contains("SID_LOGONRESPONSE2"));
        bnlsSawNothingOfThePassword();

        server->addSimulatedUser("Lagger", "Corvane", -1, 20);
        QTRY_COMPARE(userJoined.size(), 1);
        client->sendLine("/ban Lagger Ping Ban");
        QVERIFY(server->waitForChatCommand("/ban Lagger Ping Ban"));
        QVERIFY(server->isBanned("Corvane", "Lagger"));
        QVERIFY(errors.isEmpty());
    }

    void war3CreatesAMissingAccountThenLogsOn()
    {
        useWarcraft("WAR3");
        set(*client, &ChatClient::Settings::username, "Fresh3");
        QSignalSpy joined(client.get(), &ChatClient::channelJoined);
        QSignalSpy results(client.get(), &ChatClient::logonResult);
        client->open();
        QTRY_COMPARE(joined.size(), 1);
        // The codes line up with the recorded steps: a logon that finds no account, the creation,
        // a second logon, and then the proof.
        QCOMPARE(codes(results), (QList<int>{3, 4, 2}));
        QVERIFY(server->hasAccount("Fresh3"));
        QCOMPARE(
            bncsSteps().filter("SID_AUTH_ACCOUNT"),
            (QStringList{"SID_AUTH_ACCOUNTLOGON 0x01 Fresh3", "SID_AUTH_ACCOUNTCREATE 0x00 Fresh3",
                         "SID_AUTH_ACCOUNTLOGON 0x00 Fresh3",
                         "SID_AUTH_ACCOUNTLOGONPROOF 0x0e Fresh3"}));
        bnlsSawNothingOfThePassword();

        // The salt and verifier the client made work on the next logon too.
        results.clear();
        joined.clear();
        // The second open has to succeed with the data the first run created, without creating the
        // account again.
        client->open();
        QTRY_COMPARE(joined.size(), 1);
        QCOMPARE(codes(results), QList<int>{2});
    }

    void war3WrongPassword()
    {
        useWarcraft("WAR3");
        set(*client, &ChatClient::Settings::password, "wrong");
        QSignalSpy results(client.get(), &ChatClient::logonResult);
        QSignalSpy closed(client.get(), &ChatClient::disconnected);
        QSignalSpy errors(client.get(), &ChatClient::errorOccurred);
        client->open();
        QTRY_COMPARE(closed.size(), 1);
        // A wrong password shows up only as logonResult code 1 and a closed connection, never
        // through errorOccurred.
        QCOMPARE(codes(results), QList<int>{1});
        QVERIFY(errors.isEmpty());
        QCOMPARE(client->state(), ChatClient::State::Disconnected);
        QVERIFY(bncsSteps().contains("SID_AUTH_ACCOUNTLOGONPROOF 0x02 Keeper (wrong password)"));
        QVERIFY(bncsSteps().filter("SID_ENTERCHAT").isEmpty());
    }

    void war3CreationRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("creationEnabled");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("reason");
        QTest::newRow("name with a character the server refuses")
            << "Nls#bad" << true << "0x08"
            << "a character the server does not allow";
        QTest::newRow("one character") << "N" << true << "0x08"
                                       << "too short or too long";
        QTest::newRow("no new accounts") << "Newcomer" << false << "0x04"
                                         << "does not exist or is not available";
    }

    void war3CreationRefused()
    {
        QFETCH(QString, name);
        QFETCH(bool, creationEnabled);
        QFETCH(QString, status);
        QFETCH(QString, reason);
        server->setAccountCreationEnabled(creationEnabled);
        useWarcraft("WAR3");
        set(*client, &ChatClient::Settings::username, name);
        QSignalSpy results(client.get(), &ChatClient::logonResult);
        QSignalSpy errors(client.get(), &ChatClient::errorOccurred);
        client->open();
        QTRY_COMPARE(errors.size(), 1);
        // The client reports the first logonResult code 3, then code 0 once the creation is
        // refused, and then raises Refused with a text that names the account and gives the
        // server's reason.
        QCOMPARE(codes(results), (QList<int>{3, 0}));
        QCOMPARE(errors.at(0).at(0).toInt(), int(ChatClient::Refused));
        const QString text = errors.at(0).at(1).toString();
        QVERIFY2(text.startsWith(QString("Creating the account \"%1\" was refused: ").arg(name)),
                 qPrintable(text));
        QVERIFY2(text.contains(reason), qPrintable(text));
        QVERIFY(bncsSteps().contains(QString("SID_AUTH_ACCOUNTCREATE %1 %2").arg(status, name)));
        QVERIFY(!server->hasAccount(name));
        QCOMPARE(client->state(), ChatClient::State::Disconnected);
    }

    void war3RefusesAServerThatFailsItsChecks_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("text");
        QTest::newRow("server key 0")
            << int(TestServer::NlsFault::ZeroServerKey) << "server key of 0";
        QTest::newRow("wrong server proof")
            << int(TestServer::NlsFault::WrongServerProof) << "wrong server proof";
    }

    void war3RefusesAServerThatFailsItsChecks()
    {
        QFETCH(int, fault);
        QFETCH(QString, text);
        // The fault makes the server fail one of the checks the client runs on it. The client must
        // then raise Untrusted without emitting logonResult or disconnected.
        server->setNlsFault(TestServer::NlsFault(fault));
        useWarcraft("WAR3");
        QSignalSpy results(client.get(), &ChatClient::logonResult);
        QSignalSpy errors(client.get(), &ChatClient::errorOccurred);
        QSignalSpy closed(client.get(), &ChatClient::disconnected);
        client->open();
        QTRY_COMPARE(errors.size(), 1);
        QCOMPARE(errors.at(0).at(0).toInt(), int(ChatClient::Untrusted));
        QVERIFY2(errors.at(0).at(1).toString().contains(text),
                 qPrintable(errors.at(0).at(1).toString()));
        QVERIFY(results.isEmpty()); // never "logged on"
        QVERIFY(closed.isEmpty());
        QCOMPARE(client->state(), ChatClient::State::Disconnected);
        // The wait gives the client time to send anything it still would after the error, so that
        // a late SID_ENTERCHAT would show up in the steps.
        QTest::qWait(100);
        QVERIFY(bncsSteps().filter("SID_ENTERCHAT").isEmpty());
        // A server key of 0 has to stop the client before it sends the proof, which the
        // wrong-proof row cannot check because there the proof has already gone out.
        if (fault == int(TestServer::NlsFault::ZeroServerKey))
            QVERIFY(bncsSteps().filter("SID_AUTH_ACCOUNTLOGONPROOF").isEmpty());
    }

    void war3LockedAccountShowsTheServersText()
    {
        server->setAccountLocked("Keeper", "This account has been locked by PeerAdmin for 59 "
                                           "minutes 59 seconds with a reason \"probe test\"");
        useWarcraft("WAR3");
        QSignalSpy errors(client.get(), &ChatClient::errorOccurred);
        client->open();
        QTRY_COMPARE(errors.size(), 1);
        QCOMPARE(errors.at(0).at(0).toInt(), int(ChatClient::Refused));
        // The server's lock text has to come through verbatim after the "Logon refused: " prefix.
        QCOMPARE(errors.at(0).at(1).toString(),
                 QString("Logon refused: This account has been locked by PeerAdmin for 59 "
                         "minutes 59 seconds with a reason \"probe test\""));
    }

    void war3AccountOfTheOlderLogonHasNoPasswordData()
    {
        // Created through StarCraft's logon: only the older password hash exists.
        set(*client, &ChatClient::Settings::username, "Oldie");
        QSignalSpy joined(client.get(), &ChatClient::channelJoined);
        // This first logon still uses the product from init, so the account it creates has only
        // the older password data.
        client->open();
        QTRY_COMPARE(joined.size(), 1);
        // The client closes before the product changes, so the second open starts a new logon.
        client->close();

        useWarcraft("WAR3");
        QSignalSpy errors(client.get(), &ChatClient::errorOccurred);
        client->open();
        QTRY_COMPARE(errors.size(), 1);
        QVERIFY2(errors.at(0).at(1).toString().contains("no WarCraft III password data"),
                 qPrintable(errors.at(0).at(1).toString()));
    }

private:
    // W3XP gets two keys in one comma-separated string, while WAR3 gets a single key.
    void useWarcraft(const QString& product)
    {
        set(*client, &ChatClient::Settings::product, product == "W3XP" ? "PX3W" : "3RAW");
        set(*client, &ChatClient::Settings::cdKey,
            product == "W3XP" ? "ABCDEFGHIJKLMNOPQRSTUVWXYZ, 2345-6789ABCDEFGHJKLMNPQRST"
                              : "ABCDE-FGHIJ-KLMNO-PQRST-UVWXY-Z");
    }

    // Collects the first argument of each emission, in the order the signals came.
    static QList<int> codes(const QSignalSpy& spy)
    {
        QList<int> out;
        for (const QList<QVariant>& args : spy)
            out.append(args.at(0).toInt());
        return out;
    }

    // Concatenates the steps of every BNCS connection in the server's connection order, so the
    // steps of a reconnect follow those of the earlier session.
    QStringList bncsSteps() const
    {
        QStringList steps;
        for (const testserver::ConnectionRecord& r : server->connections())
            if (r.kind == testserver::ConnectionRecord::Kind::Bncs)
                steps += r.logonSteps;
        return steps;
    }

    // BNLS is asked for the version byte, the version check and the key hashes: nothing that
    // the password goes into.
    void bnlsSawNothingOfThePassword() const
    {
        // A failing QVERIFY2 here returns from this helper only, which marks the test failed while
        // the caller keeps running.
        for (const testserver::ConnectionRecord& r : server->connections()) {
            if (r.kind != testserver::ConnectionRecord::Kind::Bnls)
                continue;
            for (const QString& step : r.logonSteps) {
                // Only the first space-separated word of a step is checked, so any detail after
                // the message name is ignored.
                const QString message = step.section(u' ', 0, 0);
                QVERIFY2(
                    QStringList({"BNLS_AUTHORIZE", "BNLS_AUTHORIZEPROOF", "BNLS_REQUESTVERSIONBYTE",
                                 "BNLS_VERSIONCHECKEX2", "BNLS_CDKEY", "BNLS_CDKEY_EX"})
                        .contains(message),
                    qPrintable(step));
            }
        }
    }

    // Both objects are recreated by init and released by cleanup, the client before the server.
    std::unique_ptr<TestServer> server;
    std::unique_ptr<ChatClient> client;
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, which gives them an event loop
// without widgets.
QTEST_GUILESS_MAIN(ClientInteropTest)
#include "tst_clientinterop.moc"
