#include "FakePeer.h"

#include "bnet/ChatClient.h"
#include "bnet/XSha1.h"
#include "session/NetworkClient.h"

#include <QMetaMethod>
#include <QSignalSpy>
#include <QTest>

class TestNetworkClient : public QObject
{
    Q_OBJECT
private slots:
    void everyContractEventIsForwarded();
    void propertiesAndOperationsReachTheSession();
};

// Each event of the contract exists on the component with the same signature, and raising it
// there raises it on the adapter once, arguments unchanged.
void TestNetworkClient::everyContractEventIsForwarded()
{
    NetworkClient adapter;
    bnet::ChatClient* inner = adapter.chatClient();
    const QMetaObject& contract = BnetClient::staticMetaObject;
    int checked = 0;
    for (int i = contract.methodOffset(); i < contract.methodCount(); ++i) {
        const QMetaMethod signal = contract.method(i);
        if (signal.methodType() != QMetaMethod::Signal)
            continue;
        const int innerIndex = inner->metaObject()->indexOfSignal(signal.methodSignature());
        QVERIFY2(innerIndex >= 0, signal.methodSignature().constData());
        const QMetaMethod innerSignal = inner->metaObject()->method(innerIndex);

        // Arguments: 7 for ints, a marker text for strings.
        QList<QVariant> values;
        std::array<QGenericArgument, 10> args{};
        for (int p = 0; p < signal.parameterCount(); ++p) {
            const QMetaType type = signal.parameterMetaType(p);
            values.append(type.id() == QMetaType::QString ? QVariant(QStringLiteral("arg%1").arg(p))
                                                          : QVariant(7).value<qint32>());
        }
        for (int p = 0; p < values.size(); ++p)
            args[p] = QGenericArgument(signal.parameterMetaType(p).name(), values[p].data());

        QSignalSpy spy(&adapter, signal);
        QVERIFY(innerSignal.invoke(inner, Qt::DirectConnection, args[0], args[1], args[2], args[3],
                                   args[4], args[5], args[6], args[7], args[8], args[9]));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.first(), values);
        ++checked;
    }
    // 23 events and the flood notice; OnVersionCheckResult counts twice, with and without its
    // optional info.
    QCOMPARE(checked, 25);
}

void TestNetworkClient::propertiesAndOperationsReachTheSession()
{
    FakePeer peer;
    peer.accounts.insert("testuser", bnet::passwordHash(QStringLiteral("password")));
    NetworkClient client;
    client.setBnlsBotId(QStringLiteral("zuzcjmr"));
    client.setBnlsBotPassword(QStringLiteral("tamber"));
    client.setCDKey(QStringLiteral("1234567890123"));
    client.setProduct(QStringLiteral("RATS"));
    client.setHomeChannel(QStringLiteral("Op Test"));
    client.setPassword(QStringLiteral("password"));
    client.setUsername(QStringLiteral("testuser"));
    client.setReservedFlag(true);
    client.setServer(peer.bncsAddress());
    client.setReservedNumber(579728);
    client.setPlugOption(true);
    client.setBnlsServer(peer.bnlsAddress());

    QSignalSpy joined(&client, &BnetClient::OnChannelJoined);
    QSignalSpy auth(&client, &BnetClient::OnBnlsAuthResult);
    QSignalSpy closed(&client, &BnetClient::OnBnetDisconnected);
    client.Connect();
    QTRY_COMPARE(joined.count(), 1);
    QCOMPARE(joined.first().first().toString(), QStringLiteral("Op Test"));
    QCOMPARE(auth.first().first().toInt(), -1); // bot id and password went through
    QCOMPARE(peer.bncsFrames(bnet::sid::UdpPingResponse).size(), 1);
    QVERIFY(client.chatClient()->reservedFlag());
    QCOMPARE(client.chatClient()->reservedNumber(), 579728);

    client.Send(QStringLiteral("hello"));
    QTRY_COMPARE(peer.bncsFrames(bnet::sid::ChatCommand).size(), 1);
    QCOMPARE(peer.bncsFrames(bnet::sid::ChatCommand).first().payload, QByteArray("hello\0", 6));
    client.Disconnect();
    QCOMPARE(closed.count(), 1);
}

QTEST_GUILESS_MAIN(TestNetworkClient)
#include "tst_networkclient.moc"
