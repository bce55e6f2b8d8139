/*
 * Checks that NetworkClient carries the BnetClient contract over to an inner bnet::ChatClient in
 * both directions. The first test emits each ChatClient signal on the adapter's inner client and
 * checks the matching contract signal fires once with the expected arguments. It then walks
 * BnetClient's meta-object so that no contract signal is left out. The second test sets every
 * property, runs a real logon against a FakePeer over its BNLS and BNCS addresses, then sends a
 * line and disconnects. The helper shown() turns each argument into text so that values of
 * different variant types can be compared.
 */
#include "FakePeer.h"

#include "bnet/ChatClient.h"
#include "bnet/XSha1.h"
#include "session/NetworkClient.h"

#include <QMetaMethod>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <functional>

namespace {

// A value as text, a ChatUser field by field.
QString shown(const QVariant& value)
{
    // Anything that is not a ChatUser, such as an int, a QString or a contract enum, is compared
    // through QVariant::toString.
    if (value.metaType() != QMetaType::fromType<ChatUser>())
        return value.toString();
    // The user from the first test becomes "name|1|2|stat|prod|3|4", so a dropped or swapped field
    // changes the text.
    const ChatUser u = value.value<ChatUser>();
    return QStringList{
        u.name,    QString::number(u.flags),     QString::number(u.ping),         u.statstring,
        u.product, QString::number(u.ipAddress), QString::number(u.accountNumber)}
        .join(u'|');
}

} // namespace

// Each private slot runs as one QtTest case, in the order declared.
class TestNetworkClient : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void everyContractEventIsForwarded();
    void propertiesAndOperationsReachTheSession();
};

// Every event of the contract is raised by the adapter when the component raises its
// counterpart, once, with the component's values in the contract's positions.
void TestNetworkClient::everyContractEventIsForwarded()
{
    using bnet::ChatClient;
    // Every field gets a distinct value, so a field copied into the wrong place is caught by the
    // text comparison.
    const bnet::ChatUser u{QStringLiteral("name"), 1, 2, QStringLiteral("stat"),
                           QStringLiteral("prod"), 3, 4};
    // The lambdas below capture t and u by reference; they run only inside this function, while
    // both still exist.
    const QString t = QStringLiteral("text");
    // The same user in the contract's own value, every field carried over.
    const QVariant user = QVariant::fromValue(
        ChatUser{u.name, u.flags, u.ping, u.statstring, u.product, u.ipAddress, u.accountNumber});
    // One table row per contract event: how to raise it on the component, and what the adapter's
    // signal must carry.
    struct Row
    {
        // Written as a signal signature and normalized before lookup, so spacing in the table does
        // not matter.
        const char* event; // the contract's signal
        // Emits the counterpart signal on the adapter's inner ChatClient, never on the adapter
        // itself.
        std::function<void(ChatClient&)> raise;
        // Arguments are in the contract's types: bnet enums map to the BnetClient enum of the same
        // name, and bnet::ChatUser maps to ChatUser.
        QVariantList expected;
    };
    // clang-format off
    const QList<Row> rows{
        {"OnBnlsConnecting()", [](ChatClient& c) { Q_EMIT c.bnlsConnecting(); }, {}},
        {"OnBnlsConnected()", [](ChatClient& c) { Q_EMIT c.bnlsConnected(); }, {}},
        {"OnBnlsAuthResult(BnetClient::BnlsAuthResult)", [](ChatClient& c) { Q_EMIT c.bnlsAuthResult(bnet::BnlsAuthResult::Authorized); }, {QVariant::fromValue(BnetClient::BnlsAuthResult::Authorized)}},
        {"OnBnlsRejected(BnetClient::BnlsRejection)", [](ChatClient& c) { Q_EMIT c.bnlsRejected(bnet::BnlsRejection::VersionUnchecked); }, {QVariant::fromValue(BnetClient::BnlsRejection::VersionUnchecked)}},
        {"OnBnlsError(int,QString)", [&](ChatClient& c) { Q_EMIT c.bnlsError(5, t); }, {5, t}},
        {"OnBnetConnecting()", [](ChatClient& c) { Q_EMIT c.connecting(); }, {}},
        {"OnBnetConnected()", [](ChatClient& c) { Q_EMIT c.connected(); }, {}},
        {"OnBnetDisconnected()", [](ChatClient& c) { Q_EMIT c.disconnected(); }, {}},
        {"OnBnetError(int,QString)", [&](ChatClient& c) { Q_EMIT c.errorOccurred(-2, t); }, {-2, t}},
        {"OnVersionCheckResult(BnetClient::VersionCheckResult,QString)", [&](ChatClient& c) { Q_EMIT c.versionCheckResult(bnet::VersionCheckResult::KeyInUse, t); }, {QVariant::fromValue(BnetClient::VersionCheckResult::KeyInUse), t}},
        {"OnLoginResult(BnetClient::LogonResult)", [](ChatClient& c) { Q_EMIT c.logonResult(bnet::LogonResult::CreatingAccount); }, {QVariant::fromValue(BnetClient::LogonResult::CreatingAccount)}},
        {"OnSessionEnded(BnetClient::SessionEnd,QString)", [&](ChatClient& c) { Q_EMIT c.sessionEnded(bnet::SessionEnd::Flooded, t); }, {QVariant::fromValue(BnetClient::SessionEnd::Flooded), t}},
        {"OnLoggedOnAs(QString,QString)", [&](ChatClient& c) { Q_EMIT c.loggedOn(t, u.statstring); }, {t, u.statstring}},
        {"OnChannelJoined(QString,qint32,QString)", [&](ChatClient& c) { Q_EMIT c.channelJoined(t, 9, u.name); }, {t, 9, u.name}},
        {"OnUserPresent(ChatUser)", [&](ChatClient& c) { Q_EMIT c.userPresent(u); }, {user}},
        {"OnUserFlagsChanged(ChatUser)", [&](ChatClient& c) { Q_EMIT c.userFlagsChanged(u); }, {user}},
        {"OnUserJoined(ChatUser)", [&](ChatClient& c) { Q_EMIT c.userJoined(u); }, {user}},
        {"OnUserLeft(ChatUser)", [&](ChatClient& c) { Q_EMIT c.userLeft(u); }, {user}},
        {"OnUserTalk(ChatUser,QString)", [&](ChatClient& c) { Q_EMIT c.userTalked(u, t); }, {user, t}},
        {"OnUserEmote(ChatUser,QString)", [&](ChatClient& c) { Q_EMIT c.userEmoted(u, t); }, {user, t}},
        {"OnWhisperFrom(ChatUser,QString)", [&](ChatClient& c) { Q_EMIT c.whisperReceived(u, t); }, {user, t}},
        {"OnWhisperTo(ChatUser,QString)", [&](ChatClient& c) { Q_EMIT c.whisperSent(u, t); }, {user, t}},
        {"OnServerInfo(QString,qint32)", [&](ChatClient& c) { Q_EMIT c.serverInfo(t, 0x12); }, {t, 0x12}},
        {"OnServerError(QString,qint32)", [&](ChatClient& c) { Q_EMIT c.serverError(t, 0); }, {t, 0}},
        {"OnFloodDetected()", [](ChatClient& c) { Q_EMIT c.floodDetected(); }, {}},
    };
    // clang-format on

    NetworkClient adapter;
    // Collects the contract signatures the rows reached, for the completeness sweep below.
    QSet<QByteArray> covered;
    for (const Row& row : rows) {
        const QByteArray signature = QMetaObject::normalizedSignature(row.event);
        const int index = adapter.metaObject()->indexOfSignal(signature);
        // A failure names the event the adapter does not declare.
        QVERIFY2(index >= 0, row.event);
        // The spy is built from a QMetaMethod because the event is known only as text.
        QSignalSpy spy(&adapter, adapter.metaObject()->method(index));
        // No event loop runs between this emit and the count below, so forwarding has to happen
        // during the emit.
        row.raise(*adapter.chatClient());
        // Exactly one: a forward connected twice would be counted twice.
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.first().size(), row.expected.size());
        for (qsizetype a = 0; a < row.expected.size(); ++a)
            QCOMPARE(shown(spy.first().at(a)), shown(row.expected.at(a)));
        // The stored signature is the contract's own form, the same text the sweep below reads
        // from BnetClient's meta-object.
        covered.insert(adapter.metaObject()->method(index).methodSignature());
    }
    // No event of the contract is left out (the form of OnVersionCheckResult without its
    // optional info is the same signal).
    const QMetaObject& contract = BnetClient::staticMetaObject;
    // methodOffset() skips the methods inherited from QObject, so only signals declared by
    // BnetClient itself are checked.
    for (int i = contract.methodOffset(); i < contract.methodCount(); ++i) {
        const QMetaMethod signal = contract.method(i);
        // A default argument makes moc emit a second method entry without that argument; that
        // entry is skipped because the full form covers it.
        if (signal.methodType() != QMetaMethod::Signal ||
            signal.methodSignature() == "OnVersionCheckResult(BnetClient::VersionCheckResult)")
            continue;
        QVERIFY2(covered.contains(signal.methodSignature()), signal.methodSignature().constData());
    }
}

// Runs the whole session against a local FakePeer: BNLS authorization, chat logon, a channel join,
// one chat line and a disconnect.
void TestNetworkClient::propertiesAndOperationsReachTheSession()
{
    FakePeer peer;
    // The peer accepts testuser only with the hash of this exact password, so the logon succeeds
    // only if setPassword reaches the session.
    peer.accounts.insert("testuser", bnet::passwordHash(QStringLiteral("password")));
    NetworkClient client;
    client.setBnlsBotId(QStringLiteral("zuzcjmr"));
    client.setBnlsBotPassword(QStringLiteral("tamber"));
    client.setCDKey(QStringLiteral("1234567890123"));
    // The product is stored reversed: "STAR" becomes "RATS", as the check on the settings shows.
    client.setProduct(QStringLiteral("STAR")); // as users type it
    client.setHomeChannel(QStringLiteral("Op Test"));
    client.setPassword(QStringLiteral("password"));
    client.setUsername(QStringLiteral("testuser"));
    client.setServer(peer.bncsAddress());
    client.setPlugOption(true);
    client.setBnlsServer(peer.bnlsAddress());

    // The spies are attached before Connect() so they see the first emission.
    QSignalSpy joined(&client, &BnetClient::OnChannelJoined);
    QSignalSpy auth(&client, &BnetClient::OnBnlsAuthResult);
    QSignalSpy closed(&client, &BnetClient::OnBnetDisconnected);
    QSignalSpy ended(&client, &BnetClient::OnSessionEnded);
    // Checks that the typed product reached the component's settings in its reversed form.
    QCOMPARE(client.chatClient()->settings().product, QStringLiteral("RATS"));
    QVERIFY(client.products().contains(QStringLiteral("W3XP")));
    QVERIFY(!client.products().contains(QStringLiteral("JSTR"))); // no chat logon for it
    // The adapter reports the component's own limit on line length.
    QCOMPARE(client.maxLineBytes(), bnet::ChatClient::MaxLineBytes);

    // Outside a channel the line is not sent, and the result says so.
    const BnetClient::SendResult early = client.Send(QStringLiteral("too soon"));
    // Before Connect() there is no channel, so Send refuses at once with a status and a reason.
    QCOMPARE(early.status, BnetClient::SendResult::Status::NotInChannel);
    QVERIFY(early.reason.contains(QStringLiteral("not sent")));
    client.Connect();
    // QTRY_COMPARE keeps the event loop running until the join arrives or the default timeout
    // ends.
    QTRY_COMPARE(joined.count(), 1);
    QCOMPARE(joined.first().first().toString(), QStringLiteral("Op Test"));
    QCOMPARE(auth.first().first().toInt(), -1); // bot id and password went through
    // The peer received exactly one UDP ping response frame during the logon.
    QCOMPARE(peer.bncsFrames(bnet::sid::UdpPingResponse).size(), 1);

    QVERIFY(client.Send(QStringLiteral("hello")).sent());
    // The frame leaves asynchronously, so the peer's record is polled until it appears.
    QTRY_COMPARE(peer.bncsFrames(bnet::sid::ChatCommand).size(), 1);
    // The chat command payload is the text plus its NUL terminator: "hello" is 5 bytes, and the
    // payload is 6.
    QCOMPARE(peer.bncsFrames(bnet::sid::ChatCommand).first().payload, QByteArray("hello\0", 6));
    // Disconnect() emits both signals before it returns, which is why the counts are read right
    // after it without QTRY.
    client.Disconnect();
    QCOMPARE(closed.count(), 1);
    QCOMPARE(ended.count(), 1);
    QCOMPARE(ended.first().first().value<BnetClient::SessionEnd>(), BnetClient::SessionEnd::Closed);
}

// Builds a main() that runs TestNetworkClient without a GUI application object.
QTEST_GUILESS_MAIN(TestNetworkClient)
#include "tst_networkclient.moc"
