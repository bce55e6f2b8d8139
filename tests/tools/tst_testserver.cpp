// The local server, driven through its sockets by a client written from the protocol notes.

#include "RawClient.h"
#include "SimScript.h"
#include "TestServer.h"

#include "bnet/BnlsChecksum.h"
#include "bnet/Nls.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using testserver::TestServer;
using Protocol = bnet::FrameSplitter::Protocol;

namespace {

// Drives TestServer through its real sockets with RawClient. A Bot holds one BNCS and one BNLS
// connection and walks the logon in protocol order: the selector byte and SID_AUTH_INFO, the ping
// echo, the BNLS version check and key encoding, SID_AUTH_CHECK, then account logon or creation,
// entering chat and joining a channel. It keeps the tokens each step hands out for the steps after
// it. init builds a fresh server for every test function and data row, and cleanup drops it. The
// slots check logon results, WarCraft III logon, BNLS authorization, channel moderation, the chat
// quota, simulated users and scripts, and that bad or random input closes only the connection that
// sent it. Many checks read server state through accessors such as connection(), channelMembers()
// and log().
constexpr quint32 OpFlag = 0x02;
// The plug bit is what a client shows when it never answered the UDP test, as
// fullLogonCreatesTheAccountAndEntersTheChannel checks; OpFlag beside it marks the channel
// operator.
constexpr quint32 PlugFlag = 0x10;
// A 13-digit key, which BNLS can encode. authCheckResults sets statuses under the dashed form
// "1234-56789-0123", and the server applies them to this key.
const QByteArray GoodKey = "1234567890123";

// Builds SID_AUTH_INFO: platform "68XI", the product's wire bytes, the version byte, zero fields,
// locale ids 1033 and the country strings. versionByte lets a test send an outdated byte; 0xD2 is
// answered with code 0xD2.
QByteArray authInfoFrame(const QByteArray& productWire = "RATS", quint32 versionByte = 0xD3)
{
    return bnet::PacketWriter()
        .u32(0)
        .bytes("68XI")
        .bytes(productWire)
        .u32(versionByte)
        .u32(0)
        .u32(0)
        .u32(0)
        .u32(1033)
        .u32(1033)
        .cstring("USA")
        .cstring("United States")
        .bncsFrame(bnet::sid::AuthInfo);
}

// One bot's pair of connections and what the logon handed out.
struct Bot
{
    // Each socket gets its own framing: BNCS frames on the chat port and BNLS frames on the key
    // and version port.
    Bot() : bncs(Protocol::Bncs), bnls(Protocol::Bnls) {}

    RawClient bncs;
    RawClient bnls;
    // serverToken comes from SID_AUTH_INFO and clientToken from BNLS_CDKEY. Both go into
    // SID_AUTH_CHECK and into the password proof in logon().
    quint32 serverToken = 0;
    quint32 clientToken = 0;
    // The name the server assigns in SID_ENTERCHAT. It can differ from the account, for example
    // "Twin#2".
    QByteArray uniqueName;

    bool connect(const TestServer& server)
    {
        // The BNLS connection is attempted only if the BNCS one succeeded.
        return bncs.connectTo(server.bncsPort()) && bnls.connectTo(server.bnlsPort());
    }

    // SID_AUTH_INFO through SID_AUTH_CHECK with the version check and key from BNLS.
    // Returns the SID_AUTH_CHECK result, or -1 when a step got no well-formed answer.
    qint64 authenticate(const QByteArray& key = GoodKey, quint32 versionByte = 0xD3,
                        bool breakHash = false, QByteArray* info = nullptr)
    {
        // Only the very first BNCS send carries the protocol selector byte in front of the frame.
        bncs.send(QByteArray(1, bnet::ProtocolSelector) + authInfoFrame("RATS", versionByte));
        const auto ping = bncs.take(bnet::sid::Ping);
        if (!ping)
            return fail("no SID_PING");
        // The server's ping payload is echoed back unchanged before the SID_AUTH_INFO reply is
        // read.
        bncs.send(bnet::PacketWriter().bytes(ping->payload).bncsFrame(bnet::sid::Ping));
        const auto authInfo = bncs.take(bnet::sid::AuthInfo);
        if (!authInfo)
            return fail("no SID_AUTH_INFO");
        bnet::PacketReader r(authInfo->payload);
        quint32 logonType = 0, udp = 0;
        QByteArray fileTime, mpq, formula;
        r.u32(logonType);
        r.u32(serverToken);
        r.u32(udp);
        r.bytes(8, fileTime);
        r.cstring(mpq);
        r.cstring(formula);
        // Logon type 0 is the only kind this bot can continue with.
        if (!r.ok() || logonType != 0)
            return fail("bad SID_AUTH_INFO");

        // BNLS_VERSIONCHECKEX2 with product 1, flags 0 and cookie 77, followed by the file time,
        // archive name and formula copied from SID_AUTH_INFO. The cookie must come back unchanged,
        // which is checked below.
        bnls.send(bnet::PacketWriter()
                      .u32(1)
                      .u32(0)
                      .u32(77)
                      .bytes(fileTime)
                      .cstring(mpq)
                      .cstring(formula)
                      .bnlsFrame(bnet::bnls::VersionCheckEx2));
        const auto check = bnls.take(bnet::bnls::VersionCheckEx2);
        if (!check)
            return fail("no BNLS_VERSIONCHECKEX2");
        bnet::PacketReader vr(check->payload);
        quint32 success = 0, exeVersion = 0, exeHash = 0, cookie = 0;
        QByteArray exeInfo;
        vr.u32(success);
        vr.u32(exeVersion);
        vr.u32(exeHash);
        vr.cstring(exeInfo);
        vr.u32(cookie);
        if (!vr.ok() || !success || cookie != 77)
            return fail("failed BNLS_VERSIONCHECKEX2");

        // BNLS_CDKEY sends the server token with the key. The reply carries the client token and
        // the 36-byte key block that SID_AUTH_CHECK needs.
        bnls.send(bnet::PacketWriter().u32(serverToken).cstring(key).bnlsFrame(bnet::bnls::CdKey));
        const auto cdkey = bnls.take(bnet::bnls::CdKey);
        if (!cdkey)
            return fail("no BNLS_CDKEY");
        bnet::PacketReader kr(cdkey->payload);
        quint32 keyOk = 0;
        QByteArray block;
        kr.u32(keyOk);
        kr.u32(clientToken);
        kr.bytes(36, block);
        // atEnd rejects trailing bytes, so a reply with extra data counts as malformed.
        if (!kr.ok() || !kr.atEnd())
            return fail("malformed BNLS_CDKEY reply");
        if (!keyOk)
            return fail("BNLS could not encode the key");

        // SID_AUTH_CHECK: client token, exe version and hash, key count 1, a zero field, the key
        // block, the exe info and an owner name. breakHash adds 1 to the hash, which the server
        // answers with 0x101.
        bncs.send(bnet::PacketWriter()
                      .u32(clientToken)
                      .u32(exeVersion)
                      .u32(breakHash ? exeHash + 1 : exeHash)
                      .u32(1)
                      .u32(0)
                      .bytes(block)
                      .cstring(exeInfo)
                      .cstring("Owner")
                      .bncsFrame(bnet::sid::AuthCheck));
        const auto result = bncs.take(bnet::sid::AuthCheck);
        if (!result)
            return fail("no SID_AUTH_CHECK");
        quint32 code = 0;
        QByteArray text;
        bnet::PacketReader ar(result->payload);
        ar.u32(code);
        ar.cstring(text);
        if (!ar.ok())
            return fail("malformed SID_AUTH_CHECK");
        if (info)
            *info = text;
        // The server's code is passed through unchanged: 0 when accepted, refusal codes such as
        // 0x200 otherwise. Only fail() produces -1, and it does so for missing or malformed
        // replies.
        return code;
    }

    qint64 logon(const QByteArray& account, const QString& password)
    {
        // The password is proven by a double hash over both tokens. A changed clientToken
        // therefore makes a correct password fail, as logonWithAnotherClientTokenFails shows.
        bncs.send(bnet::PacketWriter()
                      .u32(clientToken)
                      .u32(serverToken)
                      .bytes(bnet::doubleHashPassword(clientToken, serverToken, password))
                      .cstring(account)
                      .bncsFrame(bnet::sid::LogonResponse2));
        const auto reply = bncs.take(bnet::sid::LogonResponse2);
        quint32 status = 0;
        // A missing reply and a payload too short for the status both count as failure.
        if (!reply || !bnet::PacketReader(reply->payload).u32(status))
            return fail("no SID_LOGONRESPONSE2");
        return status;
    }

    qint64 create(const QByteArray& account, const QString& password)
    {
        // Creation sends a plain password hash and the name, with no tokens.
        bncs.send(bnet::PacketWriter()
                      .bytes(bnet::passwordHash(password))
                      .cstring(account)
                      .bncsFrame(bnet::sid::CreateAccount2));
        const auto reply = bncs.take(bnet::sid::CreateAccount2);
        quint32 status = 0;
        if (!reply || !bnet::PacketReader(reply->payload).u32(status))
            return fail("no SID_CREATEACCOUNT2");
        return status;
    }

    bool enterChat(const QByteArray& account)
    {
        // The account name may be empty; after the WarCraft III logon the server supplies the name
        // itself.
        bncs.send(
            bnet::PacketWriter().cstring(account).cstring({}).bncsFrame(bnet::sid::EnterChat));
        const auto reply = bncs.take(bnet::sid::EnterChat);
        if (!reply || !bnet::PacketReader(reply->payload).cstring(uniqueName))
            return fail("no SID_ENTERCHAT") == 0;
        return true;
    }

    std::optional<ChatEvent> join(const QByteArray& channel, quint32 flags = 0x02)
    {
        bncs.send(
            bnet::PacketWriter().u32(flags).cstring(channel).bncsFrame(bnet::sid::JoinChannel));
        // The result is the Channel event sent for the join; its text is the channel name.
        return bncs.takeEvent(bnet::eid::Channel);
    }

    void say(const QByteArray& line)
    {
        // No reply is awaited; callers take the events they expect themselves.
        bncs.send(bnet::PacketWriter().cstring(line).bncsFrame(bnet::sid::ChatCommand));
    }

    // The whole way into a channel with an existing account.
    bool logOnAndJoin(TestServer& server, const QByteArray& account, const QByteArray& channel)
    {
        // The account is created with password "secret" only when missing, so bots that log on to
        // the same account share it.
        if (!server.hasAccount(QString::fromUtf8(account)))
            server.addAccount(QString::fromUtf8(account), QStringLiteral("secret"));
        return connect(server) && authenticate() == 0 &&
               logon(account, QStringLiteral("secret")) == 0 && enterChat(account) &&
               join(channel).has_value();
    }

    // The warning names the failed step; otherwise only a bare -1 would reach the comparison.
    static qint64 fail(const char* why)
    {
        qWarning("logon step failed: %s", why);
        return -1;
    }
};

} // namespace

// Lets ChatQuota be a QTest data column in quotaCommandStatesTheQuota_data.
Q_DECLARE_METATYPE(testserver::TestServer::ChatQuota)

class TestServerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        server = std::make_unique<TestServer>();
        // A failed start aborts the test with the server's own error text.
        QVERIFY2(server->start(), qPrintable(server->errorString()));
    }
    void cleanup() { server.reset(); }

    void fullLogonCreatesTheAccountAndEntersTheChannel()
    {
        Bot bot;
        QVERIFY(bot.connect(*server));
        QCOMPARE(bot.authenticate(), 0);
        // An unknown account answers 0x01. After creation the same logon gives 0x00, and
        // hasAccount finds it in lower case, so account lookup ignores letter case.
        QCOMPARE(bot.logon("Newcomer", "Pass1"), 0x01);
        QCOMPARE(bot.create("Newcomer", "Pass1"), 0x00);
        QVERIFY(server->hasAccount("newcomer"));
        QCOMPARE(bot.logon("Newcomer", "Pass1"), 0x00);
        QVERIFY(bot.enterChat("Newcomer"));
        QCOMPARE(bot.uniqueName, QByteArray("Newcomer"));

        const auto channel = bot.join("Op Test");
        QVERIFY(channel);
        QCOMPARE(channel->text, QByteArray("Op Test"));
        const auto self = bot.bncs.takeEvent(bnet::eid::ShowUser, "Newcomer");
        QVERIFY(self);
        // First in the channel: operator. Never answered the UDP test: plug.
        QCOMPARE(self->flags, OpFlag | PlugFlag);
        QVERIFY(self->ping >= 0);
        // The user text is the stat string the server builds for the product, with no stats filled
        // in.
        QCOMPARE(self->text, QByteArray("RATS 0 0 0 0 0 0 0 0 RATS"));

        const int id = server->connectionOf("Newcomer");
        QVERIFY(id > 0);
        const QStringList steps = server->connection(id).logonSteps;
        // The server records each logon message in arrival order. startsWith is used because
        // entries may carry detail after the expected prefix.
        const QStringList expected = {"SID_AUTH_INFO",           "SID_PING",
                                      "SID_AUTH_CHECK 0x000",    "SID_LOGONRESPONSE2 0x01",
                                      "SID_CREATEACCOUNT2 0x00", "SID_LOGONRESPONSE2 0x00",
                                      "SID_ENTERCHAT Newcomer",  "SID_JOINCHANNEL Op Test"};
        QCOMPARE(steps.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i)
            QVERIFY2(steps[i].startsWith(expected[i]), qPrintable(steps.join(" | ")));
        // The channel is looked up in lower case, so channel names ignore letter case.
        QCOMPARE(server->operatorOf("op test"), QString("Newcomer"));
    }

    void udpTestAnswerClearsThePlug()
    {
        server->addAccount("Udp", "secret");
        Bot bot;
        QVERIFY(bot.connect(*server));
        QCOMPARE(bot.authenticate(), 0);
        // Answering the UDP test before the logon is what removes the plug bit, leaving only
        // OpFlag.
        bot.bncs.send(bnet::PacketWriter().u32(0x626E6574).bncsFrame(bnet::sid::UdpPingResponse));
        QCOMPARE(bot.logon("Udp", "secret"), 0);
        QVERIFY(bot.enterChat("Udp"));
        QVERIFY(bot.join("Here"));
        const auto self = bot.bncs.takeEvent(bnet::eid::ShowUser, "Udp");
        QVERIFY(self);
        QCOMPARE(self->flags, OpFlag);
    }

    void logonResults_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<bool>("creation");
        QTest::addColumn<QByteArray>("account");
        QTest::addColumn<qint64>("logon");
        QTest::addColumn<qint64>("create");
        // A create value of -2 means the row makes no creation attempt. Passwords match without
        // case, a wrong one gives 2, a locked account 6 and a missing one 1.
        QTest::newRow("right password")
            << "secret" << false << true << QByteArray("Known") << 0ll << -2ll;
        QTest::newRow("password in other case")
            << "SeCrEt" << false << true << QByteArray("known") << 0ll << -2ll;
        QTest::newRow("wrong password")
            << "secreT1" << false << true << QByteArray("Known") << 2ll << -2ll;
        QTest::newRow("locked") << "secret" << true << true << QByteArray("Known") << 6ll << -2ll;
        QTest::newRow("no account, creation off")
            << "x1" << false << false << QByteArray("Other") << 1ll << 4ll;
        // Creating a name that already exists gives 4. A one-letter name is refused with 1 and a
        // name with a space with 2.
        QTest::newRow("existing account")
            << "x1" << false << true << QByteArray("Known") << 2ll << 4ll;
        QTest::newRow("name too short") << "x1" << false << true << QByteArray("A") << 1ll << 1ll;
        QTest::newRow("bad characters") << "x1" << false << true << QByteArray("a b") << 1ll << 2ll;
    }

    void logonResults()
    {
        QFETCH(QString, password);
        QFETCH(bool, locked);
        QFETCH(bool, creation);
        QFETCH(QByteArray, account);
        QFETCH(qint64, logon);
        QFETCH(qint64, create);
        // "Known" exists in every row, so rows using other names exercise the missing-account
        // path.
        server->addAccount("Known", "secret");
        if (locked)
            server->setAccountLocked("Known", "This account has been locked.");
        server->setAccountCreationEnabled(creation);
        Bot bot;
        QVERIFY(bot.connect(*server));
        QCOMPARE(bot.authenticate(), 0);
        QCOMPARE(bot.logon(account, password), logon);
        if (create != -2)
            QCOMPARE(bot.create(account, password), create);
    }

    // The WarCraft III logon messages, answered byte for byte as PvPGN answers them. Like
    // PvPGN, the server takes them after SID_AUTH_CHECK whatever the product.
    void nlsAnswersAsPvPGN()
    {
        // Keeper is used at the end of this test as the locked account.
        server->addAccount("Keeper", "secret"); // made with the older logon's data as well
        QByteArray salt;
        // The salt is simply the bytes 0 to 31, so its place in replies can be compared exactly.
        for (int i = 0; i < 32; ++i)
            salt.append(char(i));
        const QByteArray a = bnet::nls::randomSecret();
        const QByteArray A = bnet::nls::publicKey(a);
        // The verifier is computed for NlsUser with password nlsPass1 and sent at creation. The
        // successful logon below uses nlsuser and NLSPASS1, so letter case does not matter for
        // either.
        const QByteArray v = bnet::nls::verifier(
            bnet::nls::privateKeyDigest(salt, "NlsUser", QByteArray("nlsPass1")));
        Bot bot;
        QVERIFY(bot.connect(*server));
        QCOMPARE(bot.authenticate(), 0);
        // Sends one frame and returns the payload of the reply with the same id, or the text "no
        // reply", which fails any comparison.
        auto exchange = [&](quint8 id, const QByteArray& payload) {
            bot.bncs.send(bnet::PacketWriter().bytes(payload).bncsFrame(id));
            const auto reply = bot.bncs.take(id);
            return reply ? reply->payload : QByteArray("no reply");
        };
        const QByteArray status0 = QByteArray(4, '\0');
        // A 4-byte little-endian status whose low byte is s.
        auto status = [](quint8 s) { return QByteArray(1, char(s)) + QByteArray(3, '\0'); };

        // Unknown name: 0x01, salt and key zero; a proof without an accepted logon: 0x02.
        QCOMPARE(exchange(bnet::sid::AuthAccountLogon, A + "NlsUser" + '\0'),
                 status(0x01) + QByteArray(64, '\0'));
        QCOMPARE(exchange(bnet::sid::AuthAccountLogonProof, QByteArray(20, 'x')),
                 status(0x02) + QByteArray(20, '\0'));
        // Creation: the status alone; a taken name in other letters 0x04; bad names 0x08.
        QCOMPARE(exchange(bnet::sid::AuthAccountCreate, salt + v + "NlsUser" + '\0'), status0);
        QCOMPARE(exchange(bnet::sid::AuthAccountCreate, salt + v + "NLSUSER" + '\0'), status(0x04));
        QCOMPARE(exchange(bnet::sid::AuthAccountCreate, salt + v + "Nls#bad" + '\0'), status(0x08));
        QCOMPARE(exchange(bnet::sid::AuthAccountCreate, salt + v + "N" + '\0'), status(0x08));
        QCOMPARE(exchange(bnet::sid::AuthAccountCreate, salt + v + QByteArray(16, 'n') + '\0'),
                 status(0x08));

        // A wrong proof: 0x02 with a zero M2, and the connection stays open; the pending
        // logon is gone, so the right proof afterwards fails too.
        QByteArray reply = exchange(bnet::sid::AuthAccountLogon, A + "nlsuser" + '\0');
        // 4 status bytes plus the 32-byte salt stored at creation; B follows.
        QCOMPARE(reply.left(36), status0 + salt);
        QByteArray B = reply.mid(36);
        QCOMPARE(exchange(bnet::sid::AuthAccountLogonProof, QByteArray(20, '\0')),
                 status(0x02) + QByteArray(20, '\0'));
        QVERIFY(bot.bncs.isOpen());

        // The right proof: 0x0E (version byte 0x0D or later, no e-mail address) and a server
        // proof that the client's arithmetic expects.
        reply = exchange(bnet::sid::AuthAccountLogon, A + "nlsuser" + '\0');
        B = reply.mid(36);
        // 68 is 4 status bytes, 32 bytes of salt and 32 bytes of B.
        QCOMPARE(reply.size(), 68);
        QVERIFY(!bnet::nls::isZeroModN(B));
        bnet::nls::ClientLogon client("nlsuser", "NLSPASS1");
        QCOMPARE(client.startWith(a), A);
        // The client derives its proof from the salt and B the server just sent; a zero B would be
        // refused.
        QCOMPARE(client.answer(salt, B), bnet::nls::ClientLogon::Result::Ok);
        reply = exchange(bnet::sid::AuthAccountLogonProof, client.clientProof());
        QCOMPARE(reply.size(), 24);
        QCOMPARE(reply.left(4), status(0x0E));
        QVERIFY(client.serverProofMatches(reply.mid(4)));
        // The server fills in the name from the account, spelled as it was created.
        QVERIFY(bot.enterChat({}));
        QCOMPARE(bot.uniqueName, QByteArray("NlsUser"));

        // An account of the older logon: accepted with salt and key zero, as PvPGN does.
        Bot old;
        QVERIFY(old.connect(*server));
        QCOMPARE(old.authenticate(), 0);
        // Oldie is created through SID_CREATEACCOUNT2, so it has no salt or verifier for this
        // logon.
        QCOMPARE(old.create("Oldie", "secret"), 0);
        old.bncs.send(
            bnet::PacketWriter().bytes(A).cstring("Oldie").bncsFrame(bnet::sid::AuthAccountLogon));
        const auto oldReply = old.bncs.take(bnet::sid::AuthAccountLogon);
        QVERIFY(oldReply);
        QCOMPARE(oldReply->payload, status0 + QByteArray(64, '\0'));

        // A locked account: 0x0F, zero M2 and the reason, whatever the proof.
        server->setAccountLocked("Keeper", "This account has been locked.");
        Bot locked;
        QVERIFY(locked.connect(*server));
        QCOMPARE(locked.authenticate(), 0);
        locked.bncs.send(
            bnet::PacketWriter().bytes(A).cstring("Keeper").bncsFrame(bnet::sid::AuthAccountLogon));
        // The proof is refused whatever its content; the reply carries the lock reason after the
        // zero M2.
        QVERIFY(locked.bncs.take(bnet::sid::AuthAccountLogon));
        locked.bncs.send(bnet::PacketWriter()
                             .bytes(QByteArray(20, '\1'))
                             .bncsFrame(bnet::sid::AuthAccountLogonProof));
        const auto lockedReply = locked.bncs.take(bnet::sid::AuthAccountLogonProof);
        QVERIFY(lockedReply);
        QCOMPARE(lockedReply->payload,
                 status(0x0F) + QByteArray(20, '\0') + "This account has been locked." + '\0');
    }

    void logonWithAnotherClientTokenFails()
    {
        server->addAccount("Known", "secret");
        Bot bot;
        QVERIFY(bot.connect(*server));
        QCOMPARE(bot.authenticate(), 0);
        // Flipping one bit of the client token breaks the double hash, so the result is 2, the
        // same as a wrong password.
        bot.clientToken ^= 1;
        QCOMPARE(bot.logon("Known", "secret"), 2);
    }

    void authCheckResults_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<quint32>("versionByte");
        QTest::addColumn<bool>("breakHash");
        QTest::addColumn<qint64>("expected");
        QTest::addColumn<QByteArray>("info");
        using KS = TestServer::KeyStatus;
        // Key statuses map to codes 0x200 through 0x203, and only "in use" returns the holder's
        // name as info. An old version byte is answered with that byte, and a wrong exe hash with
        // 0x101.
        QTest::newRow("good") << int(KS::Good) << 0xD3u << false << 0ll << QByteArray();
        QTest::newRow("invalid") << int(KS::Invalid) << 0xD3u << false << 0x200ll << QByteArray();
        QTest::newRow("in use") << int(KS::InUse) << 0xD3u << false << 0x201ll
                                << QByteArray("Holder");
        QTest::newRow("banned") << int(KS::Banned) << 0xD3u << false << 0x202ll << QByteArray();
        QTest::newRow("other product")
            << int(KS::WrongProduct) << 0xD3u << false << 0x203ll << QByteArray();
        QTest::newRow("old version byte")
            << int(KS::Good) << 0xD2u << false << 0xD2ll << QByteArray();
        QTest::newRow("wrong exe hash")
            << int(KS::Good) << 0xD3u << true << 0x101ll << QByteArray();
    }

    void authCheckResults()
    {
        QFETCH(int, status);
        QFETCH(quint32, versionByte);
        QFETCH(bool, breakHash);
        QFETCH(qint64, expected);
        QFETCH(QByteArray, info);
        server->setKeyStatus("1234-56789-0123", TestServer::KeyStatus(status), "Holder");
        Bot bot;
        QVERIFY(bot.connect(*server));
        QByteArray got;
        QCOMPARE(bot.authenticate(GoodKey, versionByte, breakHash, &got), expected);
        QCOMPARE(got, info);
        // After a refusal the next message gets no answer: the server closes the connection.
        if (expected != 0) { // a refused client gets no further
            bot.bncs.send(bnet::PacketWriter()
                              .u32(bot.clientToken)
                              .u32(bot.serverToken)
                              .bytes(QByteArray(20, 'x'))
                              .cstring("Known")
                              .bncsFrame(bnet::sid::LogonResponse2));
            QVERIFY(bot.bncs.waitClosed());
        }
    }

    void bnlsRefusesUndecodableKeys_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<bool>("ok");
        // Keys of 13, 16 and 26 characters can be decoded. The listed row uses the same 13-digit
        // key but marks it Undecodable on the server.
        QTest::newRow("13 digits") << QByteArray("1234567890123") << false << true;
        QTest::newRow("listed as undecodable") << QByteArray("1234567890123") << true << false;
        QTest::newRow("16 characters") << QByteArray("ABCDEFGH12345678") << false << true;
        QTest::newRow("26 characters") << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZ") << false << true;
        QTest::newRow("letters in a 13-digit key") << QByteArray("123456789012A") << false << false;
        QTest::newRow("wrong length") << QByteArray("12345") << false << false;
    }

    void bnlsRefusesUndecodableKeys()
    {
        QFETCH(QByteArray, key);
        QFETCH(bool, listed);
        QFETCH(bool, ok);
        if (listed)
            server->setKeyStatus(QString::fromLatin1(key), TestServer::KeyStatus::Undecodable);
        RawClient bnls(Protocol::Bnls);
        QVERIFY(bnls.connectTo(server->bnlsPort()));
        // Two keys in one BNLS_CDKEY_EX, sharing a client token: the good one and this one.
        bnls.send(bnet::PacketWriter()
                      .u32(9)
                      .u8(2)
                      .u32(0x01)
                      .u32(0xABCD)
                      .cstring("9999999999999")
                      .cstring(key)
                      .bnlsFrame(bnet::bnls::CdKeyEx));
        const auto reply = bnls.take(bnet::bnls::CdKeyEx);
        QVERIFY(reply);
        bnet::PacketReader r(reply->payload);
        quint32 cookie = 0, mask = 0, token1 = 0, token2 = 0;
        quint8 requested = 0, encoded = 0;
        r.u32(cookie);
        r.u8(requested);
        r.u8(encoded);
        r.u32(mask);
        r.u32(token1);
        // Each encoded key contributes its token and a 36-byte block. A refused second key
        // contributes nothing, leaving one entry and mask 1, one bit per key.
        r.skip(36);
        if (ok) {
            r.u32(token2);
            r.skip(36);
        }
        QVERIFY(r.ok() && r.atEnd());
        QCOMPARE(cookie, 9u);
        QCOMPARE(requested, quint8(2));
        QCOMPARE(encoded, quint8(ok ? 2 : 1));
        QCOMPARE(mask, ok ? 3u : 1u);
        if (ok)
            QCOMPARE(token2, token1);
    }

    void bnlsAuthorization_data()
    {
        QTest::addColumn<QByteArray>("botId");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<bool>("refuse");
        QTest::addColumn<int>("expected"); // -1: connection closed
        // Bot ids match without case. A wrong password or a refusing server closes the connection,
        // while an unknown bot gets status 1 and stays connected.
        QTest::newRow("known bot") << QByteArray("zuzcjmr") << QByteArray("tamber") << false << 0;
        QTest::newRow("known bot, id in capitals")
            << QByteArray("ZUZCJMR") << QByteArray("tamber") << false << 0;
        QTest::newRow("wrong password")
            << QByteArray("zuzcjmr") << QByteArray("Tamber") << false << -1;
        QTest::newRow("unknown bot") << QByteArray("stranger") << QByteArray("x") << false << 1;
        QTest::newRow("refusing server")
            << QByteArray("zuzcjmr") << QByteArray("tamber") << true << -1;
    }

    void bnlsAuthorization()
    {
        QFETCH(QByteArray, botId);
        QFETCH(QByteArray, password);
        QFETCH(bool, refuse);
        QFETCH(int, expected);
        if (refuse)
            server->setBnlsMode(TestServer::BnlsMode::RefuseAuthorization);
        RawClient bnls(Protocol::Bnls);
        QVERIFY(bnls.connectTo(server->bnlsPort()));
        bnls.send(bnet::PacketWriter().cstring(botId).bnlsFrame(bnet::bnls::Authorize));
        const auto code = bnls.take(bnet::bnls::Authorize);
        QVERIFY(code);
        quint32 serverCode = 0;
        QVERIFY(bnet::PacketReader(code->payload).u32(serverCode));
        bnls.send(bnet::PacketWriter()
                      .u32(bnet::bnlsChecksum(password, serverCode))
                      .bnlsFrame(bnet::bnls::AuthorizeProof));
        if (expected < 0) {
            QVERIFY(bnls.waitClosed());
            return;
        }
        const auto proof = bnls.take(bnet::bnls::AuthorizeProof);
        QVERIFY(proof);
        bnet::PacketReader r(proof->payload);
        quint32 status = 0;
        QByteArray ip;
        r.u32(status);
        r.bytes(4, ip);
        QVERIFY(r.ok());
        QCOMPARE(int(status), expected);
        // The client reached the server over loopback, so the reported address is 127.0.0.1.
        QCOMPARE(ip, QByteArray("\x7f\x00\x00\x01", 4));
        // The link stays usable.
        bnls.send(bnet::PacketWriter().u32(1).bnlsFrame(bnet::bnls::RequestVersionByte));
        const auto version = bnls.take(bnet::bnls::RequestVersionByte);
        QVERIFY(version);
        // The reply echoes product 1 followed by the version byte 0xD3.
        QCOMPARE(version->payload, bnet::PacketWriter().u32(1).u32(0xD3).payload());
    }

    void bnlsIpBanSendsTheTextAndCloses()
    {
        server->setBnlsMode(TestServer::BnlsMode::IpBan, "Go away.");
        RawClient bnls(Protocol::Bnls);
        QVERIFY(bnls.connectTo(server->bnlsPort()));
        // The ban arrives unasked, right after connecting, and is followed by the close.
        const auto ban = bnls.take(bnet::bnls::IpBan);
        QVERIFY(ban);
        QCOMPARE(ban->payload, QByteArray("Go away."));
        QVERIFY(bnls.waitClosed());
    }

    void secondLogonOfAnAccountGetsANumberedName()
    {
        Bot first, second;
        QVERIFY(first.logOnAndJoin(*server, "Twin", "Room"));
        QVERIFY(second.logOnAndJoin(*server, "Twin", "Room"));
        QCOMPARE(second.uniqueName, QByteArray("Twin#2"));
        const auto joined = first.bncs.takeEvent(bnet::eid::Join, "Twin#2");
        QVERIFY(joined);
        // The second logon of the account joins after the first, so it is not the operator.
        QCOMPARE(joined->flags & OpFlag, 0u);
    }

    void talkWhisperAndEmote()
    {
        Bot a, b;
        QVERIFY(a.logOnAndJoin(*server, "Alpha", "Room"));
        QVERIFY(b.logOnAndJoin(*server, "Beta", "Room"));
        // Attached after both logons, so it counts only the lines below: three from Alpha and one
        // from Beta.
        QSignalSpy spy(server.get(), &TestServer::chatCommandReceived);

        a.say("hello room");
        const auto talk = b.bncs.takeEvent(bnet::eid::Talk, "Alpha");
        QVERIFY(talk);
        QCOMPARE(talk->text, QByteArray("hello room"));

        a.say("/W beta psst there");
        const auto whisper = b.bncs.takeEvent(bnet::eid::Whisper, "Alpha");
        QVERIFY(whisper);
        QCOMPARE(whisper->text, QByteArray("psst there"));
        // The sender's confirmation spells the recipient as "Beta" although "beta" was typed, so
        // recipients are matched without case.
        const auto sent = a.bncs.takeEvent(bnet::eid::WhisperSent, "Beta");
        QVERIFY(sent);
        QCOMPARE(sent->text, QByteArray("psst there"));

        a.say("/w Nobody hi");
        // An unknown recipient produces an Error event for the sender only.
        const auto offline = a.bncs.takeEvent(bnet::eid::Error);
        QVERIFY(offline);
        QCOMPARE(offline->text, QByteArray("That user is not logged on."));

        b.say("/me waves");
        QVERIFY(a.bncs.takeEvent(bnet::eid::Emote, "Beta"));
        QVERIFY(b.bncs.takeEvent(bnet::eid::Emote, "Beta"));

        // Plain talk is never echoed to the speaker.
        QVERIFY(!a.bncs.takeEvent(bnet::eid::Talk, "Alpha", 100));
        QCOMPARE(server->chatCommandsFrom("alpha"),
                 QStringList({"hello room", "/W beta psst there", "/w Nobody hi"}));
        QCOMPARE(spy.size(), 4);
        // Signal arguments: index 1 is the sender's name and index 2 the line.
        QCOMPARE(spy.at(3).at(1).toString(), QString("Beta"));
        QCOMPARE(spy.at(3).at(2).toString(), QString("/me waves"));
    }

    // "/quota" states the quota in PvPGN's three info lines; the defaults are PvPGN's.
    void quotaCommandStatesTheQuota_data()
    {
        QTest::addColumn<TestServer::ChatQuota>("quota");
        // A default ChatQuota holds the shipped values. The "set" row gives enabled, lines, timeS,
        // wrapLine and maxLine in that order, plus one more field.
        QTest::newRow("shipped") << TestServer::ChatQuota{};
        QTest::newRow("set") << TestServer::ChatQuota{true, 7, 3, 64, 150, 12};
    }
    void quotaCommandStatesTheQuota()
    {
        QFETCH(TestServer::ChatQuota, quota);
        server->setChatQuota(quota);
        Bot a;
        QVERIFY(a.logOnAndJoin(*server, "Asker", "Room"));
        a.say("/quota");
        QStringList lines;
        for (int i = 0; i < 3; ++i) {
            // The three info lines arrive in order; all three are taken before any is compared.
            const auto line = a.bncs.takeEvent(bnet::eid::Info);
            QVERIFY(line);
            lines << QString::fromUtf8(line->text);
        }
        QCOMPARE(lines,
                 QStringList({QStringLiteral("Your quota allows you to write %1 line(s) per %2 "
                                             "second(s).")
                                  .arg(quota.lines)
                                  .arg(quota.timeS),
                              QStringLiteral("Long lines will be wrapped every %1 characters.")
                                  .arg(quota.wrapLine),
                              QStringLiteral("You are not allowed to send lines with more than "
                                             "%1 characters.")
                                  .arg(quota.maxLine)}));
    }

    // Under the shipped quota: four short lines go; the fifth is refused and counted; a
    // line over 200 bytes is refused uncounted; at a count of 10 the connection is closed.
    void chatQuotaRefusesCountsAndDisconnects()
    {
        Bot a, b;
        QVERIFY(a.logOnAndJoin(*server, "Flood", "Room"));
        QVERIFY(b.logOnAndJoin(*server, "Watch", "Room"));
        QSignalSpy refused(server.get(), &TestServer::chatLineRefused);
        // Each short line counts 1, as the comment above describes.
        for (int i = 1; i <= 4; ++i)
            a.say("line " + QByteArray::number(i));
        // QTRY waits because the lines are handled asynchronously.
        QTRY_COMPARE(server->chatCommandsFrom("Flood").size(), 4);
        QVERIFY(b.bncs.takeEvent(bnet::eid::Talk, "Flood"));
        QCOMPARE(refused.size(), 0);

        // 201 bytes is one over the shipped maximum of 200.
        a.say(QByteArray(201, 'x'));
        const auto tooLong = a.bncs.takeEvent(bnet::eid::Error);
        QVERIFY(tooLong);
        QCOMPARE(tooLong->text, QByteArray("Your line length quota has been exceeded!"));
        a.say("/ban Watch"); // counts 1: refused, not acted on
        const auto over = a.bncs.takeEvent(bnet::eid::Error);
        QVERIFY(over);
        QCOMPARE(over->text, QByteArray("Your message quota has been exceeded!"));
        QVERIFY(!server->isBanned("Room", "Watch"));
        QCOMPARE(refused.size(), 2);
        // refusedLines keeps every refused line in the order refused.
        QCOMPARE(server->connection(server->connectionOf("Flood")).refusedLines,
                 QStringList({QString(201, u'x'), QStringLiteral("/ban Watch")}));

        // 4 + 1 so far; a line of 41 to 80 bytes counts 2, so two of them make 9, a third 11.
        const int id = server->connectionOf("Flood");
        // With the shipped quota, lines of 41 to 80 bytes count 2. This line and the next bring
        // the count to 9; the third reaches 11, at or above 10, and closes the connection.
        a.say(QByteArray(80, 'y'));
        a.say(QByteArray(41, 'y'));
        QVERIFY(a.bncs.isOpen());
        a.say(QByteArray(41, 'z'));
        QVERIFY(a.bncs.waitClosed());
        QVERIFY(server->connection(id).closeReason.contains(QLatin1String("chat quota")));
        // Three more refusals: each long line past the quota is refused and counted.
        QCOMPARE(refused.size(), 5);
    }

    // An emote counts twice, as PvPGN checks the quota for the command and again for the
    // emote: two emotes fill four of the five, so a third line is refused.
    void emoteCountsTwice()
    {
        Bot a, b;
        QVERIFY(a.logOnAndJoin(*server, "Mime", "Room"));
        QVERIFY(b.logOnAndJoin(*server, "Seer", "Room"));
        QSignalSpy refused(server.get(), &TestServer::chatLineRefused);
        a.say("/me bows");
        // Extra spaces after /emote still make it an emote.
        a.say("/emote   waves");
        QVERIFY(b.bncs.takeEvent(bnet::eid::Emote, "Mime"));
        QVERIFY(b.bncs.takeEvent(bnet::eid::Emote, "Mime"));
        a.say("third");
        QTRY_COMPARE(refused.size(), 1);
        // The refused line is the third signal argument.
        QCOMPARE(refused.at(0).at(2).toString(), QStringLiteral("third"));
    }

    // A line counts one per started wrap length; a quota of 3 refuses a 21-byte line at
    // once when lines wrap every 10 bytes, and nothing counts when the quota is off.
    void chatQuotaIsConfigurable()
    {
        // 3 lines per 5 seconds, wrapping every 10 bytes, a 200-byte maximum, and a last value of
        // 10.
        server->setChatQuota({true, 3, 5, 10, 200, 10});
        Bot a;
        QVERIFY(a.logOnAndJoin(*server, "Wordy", "Room"));
        QSignalSpy refused(server.get(), &TestServer::chatLineRefused);
        // 20 bytes is two wrap units of 10.
        a.say(QByteArray(20, 'a')); // 2
        QTRY_COMPARE(server->chatCommandsFrom("Wordy").size(), 1);
        QCOMPARE(refused.size(), 0);
        a.say("b"); // 3: refused
        QTRY_COMPARE(refused.size(), 1);

        // With the quota off, twenty 60-byte lines, six units each, all go through. The refusal
        // count stays at the one from before, and the connection stays open.
        server->setChatQuota({false, 3, 5, 10, 200, 10});
        Bot b;
        QVERIFY(b.logOnAndJoin(*server, "Free", "Room"));
        for (int i = 0; i < 20; ++i)
            b.say(QByteArray(60, 'c'));
        QTRY_COMPARE(server->chatCommandsFrom("Free").size(), 20);
        QCOMPARE(refused.size(), 1);
        QVERIFY(b.bncs.isOpen());
    }

    void banByOperator()
    {
        Bot op, user;
        QVERIFY(op.logOnAndJoin(*server, "Chief", "Room"));
        QVERIFY(user.logOnAndJoin(*server, "Pest", "Room"));
        // "Ping Ban" is the reason, shown in parentheses in the notice.
        op.say("/ban Pest Ping Ban");
        // Waits until the server has handled the command before checking its effects.
        QVERIFY(server->waitForChatCommand("/ban Pest Ping Ban"));

        const auto notice = op.bncs.takeEvent(bnet::eid::Info);
        QVERIFY(notice);
        QCOMPARE(notice->text, QByteArray("Pest was banned by Chief (Ping Ban)."));
        QVERIFY(op.bncs.takeEvent(bnet::eid::Leave, "Pest"));
        const auto moved = user.bncs.takeEvent(bnet::eid::Channel);
        QVERIFY(moved);
        // A banned user is moved to "The Void".
        QCOMPARE(moved->text, QByteArray("The Void"));
        // The ban matches the name without case.
        QVERIFY(server->isBanned("Room", "pest"));
        QCOMPARE(server->channelMembers("Room"), QStringList({"Chief"}));

        // Rejoining is refused while banned, and the user stays in The Void.
        user.say("/join Room");
        const auto refused = user.bncs.takeEvent(bnet::eid::Error);
        QVERIFY(refused);
        QCOMPARE(refused->text, QByteArray("You are banned from that channel."));
        QCOMPARE(server->channelOf("Pest"), QString("The Void"));

        op.say("/unban pest");
        // Unbanning by a lower-case name lifts the ban.
        QTRY_VERIFY(!server->isBanned("Room", "Pest"));
        user.say("/join Room");
        QTRY_COMPARE(server->channelOf("Pest"), QString("Room"));
    }

    void banByNonOperatorIsRefused()
    {
        noChatQuota(); // five commands in a row; the quota has tests of its own
        Bot op, user;
        QVERIFY(op.logOnAndJoin(*server, "Chief", "Room"));
        QVERIFY(user.logOnAndJoin(*server, "Pest", "Room"));
        // Each of the five operator commands from a non-operator gets the same error and changes
        // nothing.
        for (const char* line :
             {"/ban Chief", "/kick Chief", "/unban Chief", "/designate Chief", "/resign"}) {
            user.say(line);
            const auto refused = user.bncs.takeEvent(bnet::eid::Error);
            QVERIFY2(refused, line);
            QCOMPARE(refused->text, QByteArray("You are not a channel operator."));
        }
        QCOMPARE(server->channelMembers("Room"), QStringList({"Chief", "Pest"}));
        QVERIFY(!server->isBanned("Room", "Chief"));
        QCOMPARE(server->operatorOf("Room"), QString("Chief"));
    }

    void kickMovesTheUserOutWithoutBarring()
    {
        Bot op, user;
        QVERIFY(op.logOnAndJoin(*server, "Chief", "Room"));
        QVERIFY(user.logOnAndJoin(*server, "Pest", "Room"));
        // A kick moves the user to The Void without a ban, so the rejoin below succeeds.
        op.say("/kick Pest go");
        const auto notice = user.bncs.takeEvent(bnet::eid::Info);
        QVERIFY(notice);
        QCOMPARE(notice->text, QByteArray("Pest was kicked out of the channel by Chief (go)."));
        QTRY_COMPARE(server->channelOf("Pest"), QString("The Void"));
        user.say("/join Room");
        QTRY_COMPARE(server->channelOf("Pest"), QString("Room"));
    }

    void designatedHeirTakesOver_data()
    {
        QTest::addColumn<bool>("resign");
        QTest::newRow("operator resigns") << true;
        QTest::newRow("operator leaves") << false;
    }

    void designatedHeirTakesOver()
    {
        QFETCH(bool, resign);
        // Kept on the heap so reset() can disconnect the operator mid-test.
        auto op = std::make_unique<Bot>();
        Bot heir, other;
        QVERIFY(op->logOnAndJoin(*server, "Chief", "Room"));
        QVERIFY(heir.logOnAndJoin(*server, "Heir", "Room"));
        QVERIFY(other.logOnAndJoin(*server, "Other", "Room"));
        op->say("/designate Heir");
        const auto confirmed = op->bncs.takeEvent(bnet::eid::Info);
        QVERIFY(confirmed);
        QCOMPARE(confirmed->text, QByteArray("Heir is your new designated heir."));
        if (resign) {
            op->say("/resign");
            // After /resign, others see a UserFlags event for Chief without the operator bit.
            const auto lost = other.bncs.takeEvent(bnet::eid::UserFlags, "Chief");
            QVERIFY(lost);
            QCOMPARE(lost->flags & OpFlag, 0u);
        } else {
            // Destroying the Bot closes its sockets, which the server handles as leaving the
            // channel.
            op.reset();
            QVERIFY(other.bncs.takeEvent(bnet::eid::Leave, "Chief"));
        }
        // In both rows the heir gains the operator bit.
        const auto gained = other.bncs.takeEvent(bnet::eid::UserFlags, "Heir");
        QVERIFY(gained);
        QCOMPARE(gained->flags & OpFlag, OpFlag);
        QCOMPARE(server->operatorOf("Room"), QString("Heir"));
        // Other is still not operator, so its ban is refused while the heir's succeeds.
        other.say("/ban Heir");
        QVERIFY(other.bncs.takeEvent(bnet::eid::Error));
        heir.say("/ban Other");
        QTRY_VERIFY(server->isBanned("Room", "Other"));
    }

    void operatorLeavingWithoutHeirLeavesNoOperator()
    {
        auto op = std::make_unique<Bot>();
        Bot other;
        QVERIFY(op->logOnAndJoin(*server, "Chief", "Room"));
        QVERIFY(other.logOnAndJoin(*server, "Other", "Room"));
        op.reset();
        QVERIFY(other.bncs.takeEvent(bnet::eid::Leave, "Chief"));
        // Without a designated heir nobody takes over, and the channel reports no operator.
        QCOMPARE(server->operatorOf("Room"), QString());
    }

    void emptiedChannelForgetsItsBans()
    {
        auto op = std::make_unique<Bot>();
        QVERIFY(op->logOnAndJoin(*server, "Chief", "Room"));
        // Banning a name that is not in the channel still records the ban.
        op->say("/ban Ghost");
        QTRY_VERIFY(server->isBanned("Room", "Ghost"));
        op.reset();
        // Once the last member has gone the channel is dropped along with its bans.
        QTRY_VERIFY(server->channelMembers("Room").isEmpty());
        QVERIFY(!server->isBanned("Room", "Ghost"));
    }

    void simulatedUsersAreSeenAndCanBeBanned()
    {
        Bot bot;
        QVERIFY(bot.logOnAndJoin(*server, "Keeper", "Room"));
        // Arguments are name, channel, ping and flags, and the name actually used is returned.
        // Others see those values and the same stat string a real RATS client gets.
        QCOMPARE(server->addSimulatedUser("Lagger", "Room", -1, 0x14), QString("Lagger"));
        const auto joined = bot.bncs.takeEvent(bnet::eid::Join, "Lagger");
        QVERIFY(joined);
        QCOMPARE(joined->ping, -1);
        QCOMPARE(joined->flags, 0x14u);
        QCOMPARE(joined->text, QByteArray("RATS 0 0 0 0 0 0 0 0 RATS"));

        // The line is handled as a chat command from the simulated user, so /w reaches the bot as
        // a whisper.
        QVERIFY(server->simulatedSay("Lagger", "/w Keeper hi bot"));
        const auto whisper = bot.bncs.takeEvent(bnet::eid::Whisper, "Lagger");
        QVERIFY(whisper);
        QCOMPARE(whisper->text, QByteArray("hi bot"));

        QSignalSpy spy(server.get(), &TestServer::chatCommandReceived);
        bot.say("/ban Lagger Ping Ban");
        QVERIFY(spy.wait());
        QCOMPARE(spy.at(0).at(2).toString(), QString("/ban Lagger Ping Ban"));
        QVERIFY(bot.bncs.takeEvent(bnet::eid::Leave, "Lagger"));
        // A banned simulated user is removed entirely: it is in no channel.
        QCOMPARE(server->channelOf("Lagger"), QString());
        // Re-adding the name in other letter case returns an empty name. A name held by a real
        // client is numbered instead: "Keeper#2".
        QCOMPARE(server->addSimulatedUser("lagger", "Room"), QString());
        QCOMPARE(server->addSimulatedUser("Keeper", "Room", 10), QString("Keeper#2"));
    }

    void scriptPlaysWhenAClientEnters()
    {
        QString error;
        // %r is replaced by the round number: Spam1 in the first round, Spam2 in the next. The
        // loop restarts after 0.2 seconds.
        const auto script = testserver::SimScript::parse("channel Room\n"
                                                         "loop 0.2\n"
                                                         "enter Spam%r ping=-1 flags=16\n"
                                                         "repeat 3 Spam%r buy gold\n"
                                                         "whisper Spam%r hi bot\n"
                                                         "emote Spam%r waves\n"
                                                         "leave Spam%r\n",
                                                         &error);
        QVERIFY2(script, qPrintable(error));
        // The script starts playing once a client enters.
        server->loadScript(*script);
        Bot bot;
        QVERIFY(bot.logOnAndJoin(*server, "Keeper", "Room"));

        const auto joined = bot.bncs.takeEvent(bnet::eid::Join, "Spam1");
        QVERIFY(joined);
        QCOMPARE(joined->ping, -1);
        QCOMPARE(joined->flags, 16u);
        for (int i = 0; i < 3; ++i) {
            const auto talk = bot.bncs.takeEvent(bnet::eid::Talk, "Spam1");
            QVERIFY(talk);
            QCOMPARE(talk->text, QByteArray("buy gold"));
        }
        QVERIFY(bot.bncs.takeEvent(bnet::eid::Whisper, "Spam1"));
        QVERIFY(bot.bncs.takeEvent(bnet::eid::Emote, "Spam1"));
        QVERIFY(bot.bncs.takeEvent(bnet::eid::Leave, "Spam1"));
        // The second round, under the round's name.
        QVERIFY(bot.bncs.takeEvent(bnet::eid::Join, "Spam2"));
        QVERIFY(server->scriptRound() >= 2);
    }

    void scriptSkipsAUserBannedMidway()
    {
        QString error;
        // pace 0.05 spaces out the steps, so the ban lands while repeats are still pending.
        const auto script = testserver::SimScript::parse(
            "channel Room\npace 0.05\nenter Spammer\nrepeat 6 Spammer same line\nenter After\n",
            &error);
        QVERIFY2(script, qPrintable(error));
        server->loadScript(*script);
        Bot bot;
        QVERIFY(bot.logOnAndJoin(*server, "Keeper", "Room"));
        for (int i = 0; i < 2; ++i)
            QVERIFY(bot.bncs.takeEvent(bnet::eid::Talk, "Spammer"));
        bot.say("/ban Spammer Spamming");
        QVERIFY(bot.bncs.takeEvent(bnet::eid::Join, "After"));
        int talks = 2;
        // A zero timeout drains only events already received.
        while (bot.bncs.takeEvent(bnet::eid::Talk, "Spammer", 0))
            ++talks;
        QVERIFY(talks < 6);
        // Each step whose user has left the channel is logged as skipped.
        QVERIFY(server->log().join('\n').contains("Spammer is not in Room; skipped"));
    }

    void hostileInputClosesOnlyThatConnection_data()
    {
        QTest::addColumn<bool>("bnls");
        QTest::addColumn<bool>("loggedOn");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        const QByteArray sel(1, bnet::ProtocolSelector);
        // Each row gives the bytes sent and a word the close reason must contain. Rows with
        // loggedOn set are sent after a full logon, so they carry no selector.
        QTest::newRow("bad selector")
            << false << false << QByteArray("\x02\xff\x50\x04\x00", 5) << "selector";
        QTest::newRow("bad header byte")
            << false << false << sel + QByteArray("\xfe\x50\x04\x00", 4) << "header";
        // A length field of 2 is below the 4-byte header.
        QTest::newRow("length below header")
            << false << false << sel + QByteArray("\xff\x50\x02\x00", 4) << "below";
        // A length of 0xFFFF is over the server's frame limit.
        QTest::newRow("huge frame")
            << false << false << sel + QByteArray("\xff\x50\xff\xff", 4) + QByteArray(100, 'x')
            << "exceeds";
        // SID_AUTH_INFO with only 4 payload bytes is too short to read.
        QTest::newRow("short SID_AUTH_INFO")
            << false << false << sel + QByteArray("\xff\x50\x08\x00\x00\x00\x00\x00", 8)
            << "SID_AUTH_INFO";
        // SID_ENTERCHAT before any authentication is out of order.
        QTest::newRow("logon out of order")
            << false << false
            << sel + bnet::PacketWriter().cstring("x").cstring("").bncsFrame(bnet::sid::EnterChat)
            << "not expected";
        // A 7-byte frame whose "abc" has no null terminator.
        QTest::newRow("chat line without terminator") << false << true
                                                      << QByteArray("\xff\x0e\x07\x00"
                                                                    "abc",
                                                                    7)
                                                      << "SID_CHATCOMMAND";
        QTest::newRow("CR in a chat line")
            << false << true
            << bnet::PacketWriter().cstring("hi\rthere").bncsFrame(bnet::sid::ChatCommand)
            << "control byte";
        // A BNLS header is a 2-byte length and an id byte; a length of 2 is below those 3 bytes.
        QTest::newRow("BNLS length below header")
            << true << false << QByteArray("\x02\x00\x10", 3) << "below";
        QTest::newRow("BNLS huge frame")
            << true << false << QByteArray("\xff\xff\x10", 3) + QByteArray(100, 'x') << "exceeds";
        // Length 10 and id 0x01, a 4-byte token, then "123" with no terminator.
        QTest::newRow("BNLS key without terminator") << true << false
                                                     << QByteArray("\x0a\x00\x01\x01\x02\x03\x04"
                                                                   "123",
                                                                   10)
                                                     << "BNLS_CDKEY";
    }

    void hostileInputClosesOnlyThatConnection()
    {
        QFETCH(bool, bnls);
        QFETCH(bool, loggedOn);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        Bot witness;
        QVERIFY(witness.logOnAndJoin(*server, "Witness", "Room"));

        std::unique_ptr<Bot> hostileBot;
        std::unique_ptr<RawClient> raw;
        // Whichever connection gets the hostile bytes: the logged-on bot's BNCS socket or a bare
        // client.
        RawClient* target = nullptr;
        if (loggedOn) {
            hostileBot = std::make_unique<Bot>();
            QVERIFY(hostileBot->logOnAndJoin(*server, "Hostile", "Room"));
            target = &hostileBot->bncs;
        } else {
            raw = std::make_unique<RawClient>(bnls ? Protocol::Bnls : Protocol::Bncs);
            QVERIFY(raw->connectTo(bnls ? server->bnlsPort() : server->bncsPort()));
            target = raw.get();
        }
        // Attached after the witness logon, so only the hostile close is recorded. Argument 0 is
        // the connection id and argument 1 the reason.
        QSignalSpy closed(server.get(), &TestServer::connectionClosed);
        target->send(bytes);
        QVERIFY(target->waitClosed());
        QTRY_COMPARE(closed.size(), 1);
        const QString why = closed.at(0).at(1).toString();
        QVERIFY2(why.contains(reason), qPrintable(why));
        // The connection record outlives the close, with open set to false.
        QVERIFY(!server->connection(closed.at(0).at(0).toInt()).open);

        if (loggedOn)
            QVERIFY(witness.bncs.takeEvent(bnet::eid::Leave, "Hostile"));
        QVERIFY(witness.bncs.isOpen());
        // A whisper to oneself proves the server still serves the witness.
        witness.say("/w Witness still here");
        const auto echo = witness.bncs.takeEvent(bnet::eid::Whisper, "Witness");
        QVERIFY(echo);
        QCOMPARE(echo->text, QByteArray("still here"));
    }

    // Random frames (well-framed, random ids and payloads) and random bytes: whatever
    // happens to each sender, the server and its other clients carry on.
    void randomInputNeverHurtsTheServer()
    {
        // A fixed seed makes the same inputs every run.
        QRandomGenerator random(99);
        Bot witness;
        QVERIFY(witness.logOnAndJoin(*server, "Witness", "Room"));
        std::vector<std::unique_ptr<RawClient>> clients;
        for (int i = 0; i < 60; ++i) {
            // Odd-numbered clients use BNLS, even-numbered ones BNCS.
            const bool bnls = i % 2;
            auto client = std::make_unique<RawClient>(bnls ? Protocol::Bnls : Protocol::Bncs);
            QVERIFY(client->connectTo(bnls ? server->bnlsPort() : server->bncsPort()));
            QByteArray bytes;
            // About three in four BNCS clients start with the selector byte.
            if (!bnls && random.bounded(4) != 0)
                bytes.append(bnet::ProtocolSelector);
            for (int f = random.bounded(1, 6); f > 0; --f) {
                QByteArray payload(random.bounded(0, 80), '\0');
                for (char& ch : payload)
                    ch = char(random.bounded(256));
                if (random.bounded(3) == 0)
                    payload.append(char(0)); // give string readers a terminator now and then
                // Ids are drawn below 0x20 for BNLS and below 0x60 for BNCS.
                const quint8 id = quint8(random.bounded(bnls ? 0x20 : 0x60));
                bnet::PacketWriter w;
                w.bytes(payload);
                // About one chunk in eight is the raw payload with no frame around it.
                bytes += random.bounded(8) == 0 ? payload
                         : bnls                 ? w.bnlsFrame(id)
                                                : w.bncsFrame(id);
            }
            client->send(bytes);
            clients.push_back(std::move(client));
        }
        // Gives the server time to process every client before the check.
        QTest::qWait(200);
        witness.say("/w Witness still here");
        QVERIFY(witness.bncs.takeEvent(bnet::eid::Whisper, "Witness"));
        // None of the random clients ended up in the channel.
        QCOMPARE(server->channelMembers("Room"), QStringList({"Witness"}));
    }

    // Random lines from three clients and simulated users, mixing every command with names
    // present, absent and banned: the server must stay consistent and never crash.
    void randomChatKeepsChannelsConsistent()
    {
        QRandomGenerator random(1234);
        noChatQuota(); // a flood on purpose: this is about the channels
        Bot a, b, c;
        QVERIFY(a.logOnAndJoin(*server, "Ann", "Room"));
        QVERIFY(b.logOnAndJoin(*server, "Bob", "Room"));
        QVERIFY(c.logOnAndJoin(*server, "Cid", "Room"));
        Bot* bots[] = {&a, &b, &c};
        // Includes absent names and "ann", which differs from "Ann" only in case.
        const QStringList names = {"Ann", "Bob", "Cid", "Sim1", "Sim2", "Nobody", "ann"};
        const QStringList lines = {"/ban %1 x", "/unban %1",  "/kick %1",    "/designate %1",
                                   "/resign",   "/join Room", "/join Other", "/join The Void",
                                   "/w %1 hi",  "/me waves",  "hello",       "/J room",
                                   "/ban",      "/unknown",   "/w %1",       "/leave"};
        for (int i = 0; i < 600; ++i) {
            QString line = lines[random.bounded(int(lines.size()))];
            line.replace("%1", names[random.bounded(int(names.size()))]);
            // Values 0 to 2 pick a bot to speak. Value 3 adds Sim1 or Sim2 to Room or Other, and
            // value 4 has one of them speak or removes it.
            const int who = random.bounded(5);
            if (who < 3) {
                bots[who]->say(line.toUtf8());
            } else if (who == 3) {
                server->addSimulatedUser(QStringLiteral("Sim%1").arg(random.bounded(1, 3)),
                                         random.bounded(2) ? "Room" : "Other");
            } else {
                const QString sim = QStringLiteral("Sim%1").arg(random.bounded(1, 3));
                // The simulated user is removed when its line could not be said, and otherwise one
                // time in four.
                if (!server->simulatedSay(sim, line) || random.bounded(4) == 0)
                    server->removeSimulatedUser(sim);
            }
            // Every 20 lines the event loop runs briefly so socket traffic keeps moving.
            if (i % 20 == 0)
                QTest::qWait(1);
        }
        a.say("/w Ann done");
        // Waits up to 10 seconds; once the whisper returns, the server has handled all of Ann's
        // earlier lines.
        QVERIFY(a.bncs.takeEvent(bnet::eid::Whisper, "Ann", 10000));

        // Every listed channel has members, each member's channel matches, at most one member is
        // operator, and nobody in The Void is.
        for (const QString& channel : server->channels()) {
            const QStringList members = server->channelMembers(channel);
            QVERIFY2(!members.isEmpty(), qPrintable(channel));
            int operators = 0;
            for (const QString& m : members) {
                QCOMPARE(server->channelOf(m), channel);
                operators += (server->userFlags(m) & OpFlag) ? 1 : 0;
            }
            QVERIFY2(operators <= (channel == "The Void" ? 0 : 1), qPrintable(channel));
        }
        for (Bot* bot : bots)
            QVERIFY(bot->bncs.isOpen());
    }

private:
    std::unique_ptr<TestServer> server;

    void noChatQuota()
    {
        // Only enabled is cleared; the other fields keep their defaults.
        TestServer::ChatQuota off;
        off.enabled = false;
        server->setChatQuota(off);
    }
};

QTEST_GUILESS_MAIN(TestServerTest)
#include "tst_testserver.moc"
