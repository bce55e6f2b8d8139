/*
 * Qt Test suite that drives ChatClient against FakePeer, a local BNLS and Battle.net server pair,
 * through the STAR, two-key and WarCraft III logons, chat, refusals, malformed input, timeouts and
 * keep-alives. init builds a fresh peer with the account "testuser", a client with a 5 s step
 * timeout, and a Recorder that flattens every client signal into a "Name|arg|arg" string;
 * configure points the client at the peer. A test sets peer knobs or hooks, calls open(), waits
 * with the QTRY macros, and compares the recorded event list and the frames the peer received. The
 * session end reasons are kept apart in Recorder::ends.
 */
#include "FakePeer.h"

#include "bnet/BnlsChecksum.h"
#include "bnet/ChatClient.h"
#include "bnet/Nls.h"
#include "bnet/Packet.h"
#include "bnet/Protocol.h"
#include "bnet/XSha1.h"

#include <QMetaEnum>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

using namespace bnet;
using State = ChatClient::State;

namespace {

// Changes one setting of the client.
template <typename T, typename V> void set(ChatClient& c, T ChatClient::Settings::*field, V&& value)
{
    // Copies the whole settings, changes one member through the pointer to member and writes the
    // copy back, so every other setting stays as configured.
    ChatClient::Settings settings = c.settings();
    settings.*field = std::forward<V>(value);
    c.setSettings(settings);
}

// Every event of the client as one line: name, then the arguments separated by "|".
class Recorder : public QObject
{
public:
    explicit Recorder(ChatClient& c)
    {
        // An event with no arguments is its bare name; one with arguments becomes, for example,
        // "BnlsError|-1|No BNLS server".
        auto add = [this](const QString& name, const QStringList& args = {}) {
            events.append(args.isEmpty() ? name : name + u'|' + args.join(u'|'));
        };
        auto n = [](qint64 v) { return QString::number(v); };
        // A user in the positions the bot's events have always given them.
        auto who = [=](const ChatUser& u) { return QStringList{u.name, n(u.flags)}; };
        // The user fields in the order the expected strings list them: name, flags, statstring,
        // ping, product.
        auto described = [=](const ChatUser& u) {
            return QStringList{u.name, n(u.flags), u.statstring, n(u.ping), u.product};
        };
        // Each connection uses the recorder as context, so it goes away when the recorder is
        // deleted in cleanup.
        connect(&c, &ChatClient::bnlsConnecting, this, [=] { add("BnlsConnecting"); });
        connect(&c, &ChatClient::bnlsConnected, this, [=] { add("BnlsConnected"); });
        // Enum results are recorded as their integer values, so expectations read like
        // "BnlsAuthResult|-1".
        connect(&c, &ChatClient::bnlsAuthResult, this,
                [=](BnlsAuthResult v) { add("BnlsAuthResult", {n(int(v))}); });
        connect(&c, &ChatClient::bnlsRejected, this,
                [=](BnlsRejection v) { add("BnlsRejected", {n(int(v))}); });
        connect(&c, &ChatClient::bnlsError, this, [=](int v, const QString& d) {
            add("BnlsError", {n(v), d});
        });
        connect(&c, &ChatClient::connecting, this, [=] { add("BnetConnecting"); });
        connect(&c, &ChatClient::connected, this, [=] { add("BnetConnected"); });
        connect(&c, &ChatClient::disconnected, this, [=] { add("BnetDisconnected"); });
        connect(&c, &ChatClient::errorOccurred, this, [=](int v, const QString& d) {
            add("BnetError", {n(v), d});
        });
        connect(&c, &ChatClient::versionCheckResult, this,
                [=](VersionCheckResult v, const QString& info) {
                    // The info is appended only when present: "VersionCheckResult|0" for a plain
                    // code, "VersionCheckResult|6|SomeoneElse" when the server names something.
                    add("VersionCheckResult",
                        info.isEmpty() ? QStringList{n(int(v))} : QStringList{n(int(v)), info});
                });
        connect(&c, &ChatClient::logonResult, this,
                [=](LogonResult v) { add("LoginResult", {n(int(v))}); });
        connect(&c, &ChatClient::loggedOn, this, [=](const QString& a, const QString& b) {
            add("LoggedOnAs", {a, b});
        });
        connect(&c, &ChatClient::channelJoined, this,
                [=](const QString& a, qint32 f, const QString& t) {
                    add("ChannelJoined", {a, n(f), t});
                });
        connect(&c, &ChatClient::userPresent, this, [=](const ChatUser& u) {
            // UserPresent alone also records the account number, after the IP address.
            add("UserPresent", described(u) << n(u.ipAddress) << n(u.accountNumber));
        });
        connect(&c, &ChatClient::userFlagsChanged, this,
                [=](const ChatUser& u) { add("UserFlagsChanged", described(u)); });
        connect(&c, &ChatClient::userJoined, this,
                [=](const ChatUser& u) { add("UserJoined", described(u) << n(u.ipAddress)); });
        connect(&c, &ChatClient::userLeft, this,
                [=](const ChatUser& u) { add("UserLeft", who(u) << n(u.ping)); });
        connect(&c, &ChatClient::userTalked, this, [=](const ChatUser& u, const QString& t) {
            add("UserTalk", who(u) << t << n(u.ping) << n(u.ipAddress));
        });
        connect(&c, &ChatClient::userEmoted, this, [=](const ChatUser& u, const QString& t) {
            add("UserEmote", who(u) << t << n(u.ping));
        });
        connect(&c, &ChatClient::whisperReceived, this, [=](const ChatUser& u, const QString& t) {
            add("WhisperFrom", who(u) << t << n(u.ping));
        });
        connect(&c, &ChatClient::whisperSent, this, [=](const ChatUser& u, const QString& t) {
            add("WhisperTo", who(u) << t << n(u.ping) << n(u.ipAddress));
        });
        connect(&c, &ChatClient::serverInfo, this, [=](const QString& t, qint32 id) {
            add("ServerInfo", {t, n(id)});
        });
        connect(&c, &ChatClient::serverError, this, [=](const QString& t, qint32 id) {
            add("ServerError", {t, n(id)});
        });
        // Kept apart from the other events, whose lists the tests compare in full.
        connect(&c, &ChatClient::sessionEnded, this, [this](SessionEnd reason, const QString& t) {
            // Records the enum key name, not its number, with the text after "|", for example
            // "Refused|the server refused the password".
            ends.append(
                QString::fromLatin1(QMetaEnum::fromType<SessionEnd>().valueToKey(int(reason))) +
                u'|' + t);
        });
    }

    // The reason of the only end so far; fails the test when there was not exactly one.
    QString end() const
    {
        // With zero or several ends the returned text starts with the count, so it can never equal
        // a reason name and the QCOMPARE that called it fails with every end shown.
        if (ends.size() != 1)
            return QStringLiteral("%1 ends: ").arg(ends.size()) + ends.join(u',');
        // Only the reason name, without the text, so tests compare against "Lost", "Refused" and
        // so on.
        return ends.first().section(u'|', 0, 0);
    }

    QStringList names() const
    {
        // Names without arguments, for comparing the order of events.
        QStringList out;
        for (const QString& e : events)
            out.append(e.section(u'|', 0, 0));
        return out;
    }
    int count(const QString& name) const { return int(names().count(name)); }
    // The full line of the earliest event with that name, or an empty string when there is none.
    QString first(const QString& name) const
    {
        for (const QString& e : events)
            if (e.section(u'|', 0, 0) == name)
                return e;
        return {};
    }

    QStringList events;
    QStringList ends; // "Reason|text" for each sessionEnded
};

// The event names of a complete STAR logon, up to the first user shown in the channel.
const QStringList logonEvents = {
    "BnlsConnecting",     "BnlsConnected", "BnlsAuthResult", "BnetConnecting", "BnetConnected",
    "VersionCheckResult", "LoginResult",   "LoggedOnAs",     "ChannelJoined",  "UserPresent",
};

} // namespace

class TestChatClient : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void starLogonToChat();
    void createsMissingAccount();
    void accountCreationRefused();
    void wrongPassword();
    void versionCheckCodes_data();
    void versionCheckCodes();
    void bnlsRefusals_data();
    void bnlsRefusals();
    void bnlsAbsent();
    void bnlsClosesWithoutRefusing_data();
    void bnlsClosesWithoutRefusing();
    void bnetUnreachable();
    void homeChannelJoin_data();
    void homeChannelJoin();
    void settingsRefusedBeforeAnyConnection_data();
    void settingsRefusedBeforeAnyConnection();
    void twoKeyProduct();
    void plugOption_data();
    void plugOption();
    void serverClosesInChat();
    void disconnectSemantics();
    void handlerMayDisconnectOrReconnect();
    void malformedInput_data();
    void malformedInput();
    void bnlsChallengeOnlyOnce();
    void floodNoticeStopsSending();
    void unknownMessagesIgnored();
    void stepTimeout_data();
    void stepTimeout();
    void bnlsKeepAliveDuringSlowLogon();
    void unreadWritesEndTheSession();
    void keepAliveAndPing();
    void silentConnectionEnds();
    void answeredKeepAlivesKeepAQuietConnection();
    void sendByteRules_data();
    void sendByteRules();
    void chatEventMapping();
    void randomServerTrafficInChat();
    void nlsLogonToChat();
    void nlsServerAnswers_data();
    void nlsServerAnswers();
    void nlsStepTimeout();

private:
    void serveNls(bool answerProof = true);
    void configure(const QByteArray& product = "RATS");
    void logOn();
    QList<QByteArray> chatLines() const;

    FakePeer* peer = nullptr;
    ChatClient* client = nullptr;
    Recorder* rec = nullptr;
};

void TestChatClient::init()
{
    // The account's stored hash is of lower-case "password" while configure sets "Password", so a
    // logon passes only when the client lower-cases the password.
    peer = new FakePeer;
    peer->accounts.insert("testuser", passwordHash(QStringLiteral("password")));
    client = new ChatClient;
    set(*client, &ChatClient::Settings::stepTimeout, 5000);
    rec = new Recorder(*client);
    configure();
}

void TestChatClient::cleanup()
{
    delete rec;
    delete client;
    delete peer;
}

void TestChatClient::configure(const QByteArray& product)
{
    ChatClient::Settings settings = client->settings();
    // With a bot id set, the BNLS authorization step runs.
    settings.bnlsBotId = QStringLiteral("zuzcjmr");
    settings.bnlsBotPassword = QStringLiteral("tamber");
    // A key with dashes: starLogonToChat checks that BNLS receives it without them.
    settings.cdKey = QStringLiteral("1234-56789-0123");
    settings.product = QString::fromLatin1(product);
    settings.homeChannel = QStringLiteral("Op Test");
    settings.password = QStringLiteral("Password");
    settings.username = QStringLiteral("testuser");
    // The addresses of the peer's own listening servers.
    settings.server = peer->bncsAddress();
    // No UDP test answer by default; plugOption covers both choices.
    settings.answerUdpTest = false;
    settings.bnlsServer = peer->bnlsAddress();
    client->setSettings(settings);
}

void TestChatClient::logOn()
{
    // Precondition: the peer answers every logon step. The wait ends at the first UserPresent,
    // which the peer sends after the channel, and the client must then be in chat.
    client->open();
    QTRY_VERIFY_WITH_TIMEOUT(rec->count("UserPresent") >= 1, 5000);
    QCOMPARE(client->state(), State::InChat);
}

QList<QByteArray> TestChatClient::chatLines() const
{
    QList<QByteArray> lines;
    // Decodes each chat command the peer received; a frame with bytes after the line's terminator
    // becomes "<trailing bytes>", so any comparison with it fails visibly.
    for (const FakePeer::Frame& f : peer->bncsFrames(sid::ChatCommand)) {
        PacketReader r(f.payload);
        QByteArray s;
        r.cstring(s);
        lines.append(r.atEnd() ? s : QByteArray("<trailing bytes>"));
    }
    return lines;
}

void TestChatClient::starLogonToChat()
{
    logOn();
    QCOMPARE(rec->names(), logonEvents);
    // With the peer's default proof status 0 the client reports -1; the anonymous row of
    // bnlsRefusals shows 0 for status 1.
    QCOMPARE(rec->events.value(2), QStringLiteral("BnlsAuthResult|-1"));
    QCOMPARE(rec->events.value(5), QStringLiteral("VersionCheckResult|0"));
    // LoginResult 2 is the value every successful logon in these tests reports.
    QCOMPARE(rec->events.value(6), QStringLiteral("LoginResult|2"));
    QCOMPARE(rec->events.value(7), QStringLiteral("LoggedOnAs|testuser|RATS 0 0 0 0 0 0 0 0 RATS"));
    QCOMPARE(rec->events.value(8), QStringLiteral("ChannelJoined|Op Test|1|testuser"));
    QVERIFY(peer->bncsStreamError.isEmpty());
    // The first byte ever sent to Battle.net is the protocol selector, ahead of any frame.
    QCOMPARE(peer->bncsRaw.left(1), QByteArray(1, ProtocolSelector));

    // BNLS: authorized with the checksum of the bot password, asked for STAR's version byte,
    // and never shown the account password.
    const auto proof = peer->bnlsFrames(bnls::AuthorizeProof);
    QCOMPARE(proof.size(), 1);
    PacketWriter expectedProof;
    // The proof is the BNLS checksum of the bot password "tamber" over the peer's serverCode
    // challenge.
    expectedProof.u32(bnlsChecksum("tamber", peer->serverCode));
    QCOMPARE(proof.first().payload, expectedProof.payload());
    // The requested product id is 1 for STAR; twoKeyProduct expects 5 for D2XP and nlsLogonToChat
    // 7 for WAR3.
    QCOMPARE(peer->bnlsFrames(bnls::RequestVersionByte).value(0).payload,
             QByteArray("\1\0\0\0", 4));
    // After the leading dword, the key goes without dashes and with a terminator:
    // "1234-56789-0123" becomes 13 digits plus NUL, 14 bytes.
    QCOMPARE(peer->bnlsFrames(bnls::CdKey).value(0).payload.mid(4),
             QByteArray("1234567890123\0", 14));
    // "assword" matches both "Password" and "password", so neither spelling reached BNLS.
    QVERIFY(!peer->bnlsRaw.contains("assword"));
    QTRY_VERIFY(peer->bnlsClosedByPeer); // closed once the logon is done

    // Battle.net saw the logon in order, with the product bytes verbatim, BNLS's version byte,
    // BNLS's client token and key block, and the proof over the lower-cased password.
    QCOMPARE(peer->bncsIds(),
             (QList<quint8>{sid::AuthInfo, sid::Ping, sid::AuthCheck, sid::LogonResponse2,
                            sid::EnterChat, sid::JoinChannel}));
    // Bytes 4 to 11 of SID_AUTH_INFO are "68XI" and the product code, each as written; bytes 12 to
    // 15 hold the version byte 0xD3 that BNLS returned, little-endian.
    const QByteArray info = peer->bncsFrames(sid::AuthInfo).first().payload;
    QCOMPARE(info.mid(4, 8), QByteArray("68XIRATS"));
    QCOMPARE(info.mid(12, 4), QByteArray("\xD3\0\0\0", 4));
    PacketWriter pong;
    // The client echoes the server's ping value unchanged.
    pong.u32(peer->pingValue);
    QCOMPARE(peer->bncsFrames(sid::Ping).first().payload, pong.payload());
    const QByteArray check = peer->bncsFrames(sid::AuthCheck).first().payload;
    PacketReader c(check);
    quint32 token = 0, exeVersion = 0, exeHash = 0, keys = 0, spawn = 0;
    QByteArray block, exeInfo, owner;
    // SID_AUTH_CHECK is read field by field; ok() and atEnd() together mean the payload has
    // exactly this layout, no more and no less.
    c.u32(token), c.u32(exeVersion), c.u32(exeHash), c.u32(keys), c.u32(spawn);
    c.bytes(36, block), c.cstring(exeInfo), c.cstring(owner);
    QVERIFY(c.ok() && c.atEnd());
    QCOMPARE(token, peer->clientToken);
    // Version and hash are expected as the fake peer's BNLS reply gives them, passed through
    // untouched.
    QCOMPARE(exeVersion, 0x01100101u);
    QCOMPARE(exeHash, 0xC0FFEE01u);
    QCOMPARE(keys, 1u);
    // The key block is the one BNLS returned, filled with 0x11; the two-key test expects 0x21 and
    // 0x22.
    QCOMPARE(block, FakePeer::keyBlock(0x11));
    QCOMPARE(exeInfo, QByteArray("StarCraft.exe 01/09/09 22:57:43 1220608"));
    QCOMPARE(owner, QByteArray("testuser"));
    const QByteArray logon = peer->bncsFrames(sid::LogonResponse2).first().payload;
    // Bytes 8 to 27 of SID_LOGONRESPONSE2 are the 20-byte double hash of the lower-cased password
    // under both tokens.
    QCOMPARE(logon.mid(8, 20),
             doubleHashPassword(peer->clientToken, peer->serverToken, QStringLiteral("password")));
    // Flags 2, then the home channel: 4 + 7 + 1 = 12 bytes.
    QCOMPARE(peer->bncsFrames(sid::JoinChannel).first().payload,
             QByteArray("\2\0\0\0Op Test\0", 12));
}

void TestChatClient::createsMissingAccount()
{
    // With no account on the peer, the first logon is refused, the client creates the account and
    // logs on again.
    peer->accounts.clear();
    logOn();
    // Three logon results in a row: 3 for the missing account, 4 for the creation, 2 for the final
    // success.
    QCOMPARE(rec->names().mid(5, 4),
             (QStringList{"VersionCheckResult", "LoginResult", "LoginResult", "LoginResult"}));
    QCOMPARE(rec->events.mid(6, 3),
             (QStringList{"LoginResult|3", "LoginResult|4", "LoginResult|2"}));
    const auto create = peer->bncsFrames(sid::CreateAccount2);
    QCOMPARE(create.size(), 1);
    // The creation request carries the password hash, then the name with its terminator.
    QCOMPARE(create.first().payload, passwordHash(QStringLiteral("password")) + "testuser" + '\0');
    // Two password logons: one before the creation and one after.
    QCOMPARE(peer->bncsFrames(sid::LogonResponse2).size(), 2);
}

void TestChatClient::accountCreationRefused()
{
    peer->accounts.clear();
    // Status 2 refuses the creation; the error text must name invalid characters.
    peer->createStatus = 0x02;
    client->open();
    QTRY_COMPARE(rec->count("BnetError"), 1);
    QCOMPARE(rec->events.mid(6, 2), (QStringList{"LoginResult|3", "LoginResult|0"}));
    QVERIFY2(rec->first("BnetError").contains("invalid characters"),
             qPrintable(rec->first("BnetError")));
    // A refused creation ends with BnetError and no BnetDisconnected: the two are alternative end
    // events, and each end raises one of them.
    QCOMPARE(rec->count("BnetDisconnected"), 0);
    QCOMPARE(client->state(), State::Disconnected);
}

void TestChatClient::wrongPassword()
{
    set(*client, &ChatClient::Settings::password, QStringLiteral("wrong"));
    client->open();
    QTRY_COMPARE(rec->count("BnetDisconnected"), 1);
    // After LoginResult 1 only the disconnect follows, the session ends as refused, nothing is
    // sent to enter chat, and the client closes the socket.
    QCOMPARE(rec->events.mid(6), (QStringList{"LoginResult|1", "BnetDisconnected"}));
    QCOMPARE(rec->ends, QStringList{"Refused|the server refused the password"});
    QVERIFY(peer->bncsFrames(sid::EnterChat).isEmpty());
    QTRY_VERIFY(peer->bncsClosedByPeer);
    QCOMPARE(client->state(), State::Disconnected);
}

void TestChatClient::versionCheckCodes_data()
{
    QTest::addColumn<quint32>("status");
    QTest::addColumn<QByteArray>("info"); // null: the peer's default
    QTest::addColumn<QString>("result");
    // A null info lets the peer use its default: "SomeoneElse" for a key in use, otherwise empty.
    const QByteArray peerDefault;
    QTest::newRow("version byte refused") << 0x0D3u << peerDefault << "1";
    QTest::newRow("too old, names the patch")
        << 0x100u << QByteArray("patch-1.mpq") << "1|patch-1.mpq";
    QTest::newRow("invalid version") << 0x101u << peerDefault << "1";
    QTest::newRow("downgrade") << 0x102u << peerDefault << "1";
    QTest::newRow("key invalid") << 0x200u << peerDefault << "2";
    QTest::newRow("key in use names the holder") << 0x201u << peerDefault << "6|SomeoneElse";
    QTest::newRow("key banned") << 0x202u << peerDefault << "5";
    QTest::newRow("key for another game") << 0x203u << peerDefault << "4";
    QTest::newRow("second key invalid") << 0x210u << peerDefault << "2";
    QTest::newRow("second key in use") << 0x211u << QByteArray("Other") << "6|Other";
    QTest::newRow("second key banned") << 0x212u << peerDefault << "5";
    QTest::newRow("second key for another game") << 0x213u << peerDefault << "4";
    // An unknown status is not treated as a refusal: it reports 0 and the logon goes on to chat.
    QTest::newRow("unknown code goes on") << 0x300u << peerDefault << "0";
    // Control bytes and blanks are dropped everywhere, not only at the ends: "\x01 Some\r\nOne\x07
    // " becomes "SomeOne".
    QTest::newRow("control characters and blanks dropped from the info")
        << 0x201u << QByteArray("\x01 Some\r\nOne\x07 ") << "6|SomeOne";
    // Info over the limit is cut to its first 200 characters followed by "...": 250 'n' become 200
    // 'n' and "...".
    QTest::newRow("long info cut")
        << 0x201u << QByteArray(250, 'n') << "6|" + QString(200, u'n') + "...";
}

void TestChatClient::versionCheckCodes()
{
    QFETCH(quint32, status);
    QFETCH(QByteArray, info);
    QFETCH(QString, result);
    peer->authCheckStatus = status;
    peer->authCheckInfo = info;
    client->open();
    // Either outcome may be right for a row, so the wait accepts the end of the session or the
    // first user in chat.
    QTRY_VERIFY(rec->count("BnetDisconnected") == 1 || rec->count("UserPresent") == 1);
    QCOMPARE(rec->first("VersionCheckResult"), QStringLiteral("VersionCheckResult|%1").arg(result));
    if (result == "0") {
        QCOMPARE(client->state(), State::InChat);
    } else {
        // After a refusing code only the disconnect follows, and no password logon is sent.
        QCOMPARE(rec->names().mid(5), (QStringList{"VersionCheckResult", "BnetDisconnected"}));
        QVERIFY(peer->bncsFrames(sid::LogonResponse2).isEmpty());
    }
}

void TestChatClient::bnlsRefusals_data()
{
    QTest::addColumn<QString>("knob");
    // tail holds the last events expected, bncsContacted whether Battle.net got a connection, and
    // end the session's end reason.
    QTest::addColumn<QStringList>("tail");
    QTest::addColumn<bool>("bncsContacted");
    QTest::addColumn<QString>("end"); // how the session ends
    QTest::newRow("bad CD key") << "keys" << QStringList{"BnlsRejected|1", "BnetDisconnected"}
                                << true << "Refused";
    QTest::newRow("cannot check version")
        << "versioncheck"
        << QStringList{"BnlsRejected|3", "VersionCheckResult|3", "BnetDisconnected"} << true
        << "Refused";
    QTest::newRow("unknown product")
        << "product" << QStringList{"BnlsRejected|2"} << false << "Refused";
    // The end column is unused for this row: the test returns before checking it.
    QTest::newRow("unknown bot id") << "anonymous" << QStringList{} << true << "";
    // A BNLS server that closes the connection gives no reason: it may be restarting, so the
    // end is a loss that another try may mend.
    QTest::newRow("wrong bot password") << "proof" << QStringList{} << false << "Lost";
    QTest::newRow("ip ban") << "ipban" << QStringList{} << false << "Refused";
}

void TestChatClient::bnlsRefusals()
{
    QFETCH(QString, knob);
    QFETCH(QStringList, tail);
    QFETCH(bool, bncsContacted);
    QFETCH(QString, end);
    if (knob == "keys")
        peer->keysOk = false;
    else if (knob == "versioncheck")
        peer->versionCheckOk = false;
    else if (knob == "product")
        peer->knowsProduct = false;
    else if (knob == "anonymous")
        peer->proofStatus = 1;
    else if (knob == "proof")
        peer->botPassword = "other";
    else if (knob == "ipban")
        peer->bnlsHook = [this](const FakePeer::Frame&) {
            // A raw BNLS frame: length 0x0010 = 16, its 3-byte header plus the 13 characters of
            // "Banned 1 hour", then the connection closes.
            peer->sendBnls(QByteArray("\x10\x00\xFF", 3) + "Banned 1 hour");
            peer->closeBnls();
            return true;
        };
    client->open();

    if (knob == "anonymous") {
        // Served anonymously: reported, and the logon goes on.
        QTRY_COMPARE(rec->count("UserPresent"), 1);
        QCOMPARE(rec->first("BnlsAuthResult"), QStringLiteral("BnlsAuthResult|0"));
        QVERIFY(rec->ends.isEmpty());
        return;
    }
    if (knob == "proof" || knob == "ipban") {
        QTRY_COMPARE(rec->count("BnlsError"), 1);
        const QString error = rec->first("BnlsError");
        QVERIFY2(error.contains(knob == "proof" ? "authorization" : "Banned 1 hour"),
                 qPrintable(error));
        // The BnlsError ends the event list: nothing of the session follows it.
        QCOMPARE(rec->names().last(), QStringLiteral("BnlsError"));
    } else {
        QTRY_COMPARE(rec->events.mid(rec->events.size() - tail.size()), tail);
        // The tail must still be the last events after 50 ms, so nothing was raised after the end.
        QTest::qWait(50);
        QCOMPARE(rec->events.mid(rec->events.size() - tail.size()), tail);
    }
    QCOMPARE(client->state(), State::Disconnected);
    QCOMPARE(rec->end(), end);
    // An unknown product is refused before any Battle.net connection; key and version-check
    // refusals come after one.
    QCOMPARE(peer->bncsConnections, bncsContacted ? 1 : 0);
    QVERIFY(peer->bncsFrames(sid::LogonResponse2).isEmpty());
    QVERIFY(peer->bncsFrames(sid::AuthCheck).isEmpty());
}

// A BNLS server that accepts and closes the connection at once (a restart, a load balancer)
// has refused nothing: the session is lost, and another try may succeed. Only a close that
// follows BNLS's explicit refusal of the bot's authorization ends it as refused.
void TestChatClient::bnlsClosesWithoutRefusing_data()
{
    QTest::addColumn<bool>("refuseAuthorization");
    QTest::addColumn<QString>("end");
    QTest::newRow("accepts and closes at once") << false << "Lost";
    QTest::newRow("refuses the authorization, then closes") << true << "Refused";
}

void TestChatClient::bnlsClosesWithoutRefusing()
{
    QFETCH(bool, refuseAuthorization);
    QFETCH(QString, end);
    // Without a refusal the hook closes on the first frame the client sends; with one, frames
    // before the proof get the default answers.
    peer->bnlsHook = [this, refuseAuthorization](const FakePeer::Frame& frame) {
        if (refuseAuthorization && frame.id != bnls::AuthorizeProof)
            return false;
        if (refuseAuthorization) // status 1: the bot id is not known
            peer->sendBnls(QByteArray("\x07\x00\x0F\x01\x00\x00\x00", 7));
        peer->closeBnls();
        return true;
    };
    client->open();
    QTRY_COMPARE(rec->ends.size(), 1);
    QCOMPARE(rec->end(), end);
    // Both ways raise one BnlsError; only an explicit refusal also yields a BnlsAuthResult.
    QCOMPARE(rec->count("BnlsError"), 1);
    QCOMPARE(rec->count("BnlsAuthResult"), refuseAuthorization ? 1 : 0);
    QCOMPARE(client->state(), State::Disconnected);
    QCOMPARE(peer->bncsConnections, 0);
}

void TestChatClient::bnlsAbsent()
{
    // Listening on port 0 takes a free port; closing the server at once leaves a port that refuses
    // connections.
    QTcpServer gone;
    gone.listen(QHostAddress::LocalHost, 0);
    const quint16 port = gone.serverPort();
    gone.close();
    set(*client, &ChatClient::Settings::bnlsServer, QStringLiteral("127.0.0.1:%1").arg(port));
    client->open();
    QTRY_COMPARE(rec->count("BnlsError"), 1);
    // Only two events: the BNLS connection fails before anything else starts.
    QCOMPARE(rec->names(), (QStringList{"BnlsConnecting", "BnlsError"}));
    QCOMPARE(rec->end(), QStringLiteral("Lost"));
    // The error carries the socket error number and a non-empty description.
    QCOMPARE(rec->first("BnlsError").section(u'|', 1, 1).toInt(),
             int(QAbstractSocket::ConnectionRefusedError));
    QVERIFY(!rec->first("BnlsError").section(u'|', 2).isEmpty());
    QCOMPARE(peer->bncsConnections, 0);
    QCOMPARE(client->state(), State::Disconnected);
}

void TestChatClient::bnetUnreachable()
{
    QTcpServer gone;
    gone.listen(QHostAddress::LocalHost, 0);
    const quint16 port = gone.serverPort();
    gone.close();
    set(*client, &ChatClient::Settings::server, QStringLiteral("127.0.0.1:%1").arg(port));
    client->open();
    QTRY_COMPARE(rec->count("BnetError"), 1);
    QCOMPARE(rec->names().mid(3), (QStringList{"BnetConnecting", "BnetError"}));
    const QString error = rec->first("BnetError");
    QCOMPARE(error.section(u'|', 1, 1).toInt(), int(QAbstractSocket::ConnectionRefusedError));
    QVERIFY(!error.section(u'|', 2).isEmpty());
    // The BNLS connection is closed once Battle.net cannot be reached.
    QTRY_VERIFY(peer->bnlsClosedByPeer);
    QCOMPARE(client->state(), State::Disconnected);
    QTest::qWait(50);
    // Five events: BnlsConnecting, BnlsConnected, BnlsAuthResult, BnetConnecting and BnetError.
    QCOMPARE(rec->events.size(), 5); // never tries again by itself
}

void TestChatClient::homeChannelJoin_data()
{
    QTest::addColumn<QByteArray>("product");
    QTest::addColumn<QString>("home");
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("forced join") << QByteArray("RATS") << "Clan Test"
                                 << QByteArray("\2\0\0\0Clan Test\0", 14);
    // 40 characters are cut to 31 plus a terminator: 4 + 31 + 1 = 36 bytes.
    QTest::newRow("long name cut at 31 bytes")
        << QByteArray("RATS") << QString(40, u'c')
        << QByteArray("\2\0\0\0", 4) + QByteArray(31, 'c') + '\0';
    // The first join asks for the product's public channel by the game's name, not its code.
    QTest::newRow("no home: product channel")
        << QByteArray("RATS") << "" << QByteArray("\1\0\0\0StarCraft\0", 14);
    QTest::newRow("no home, Brood War")
        << QByteArray("PXES") << "" << QByteArray("\1\0\0\0Brood War\0", 14);
    QTest::newRow("no home, WarCraft II")
        << QByteArray("NB2W") << "" << QByteArray("\1\0\0\0WarCraft II\0", 16);
    // The Diablo II rows use flags 5 instead of 1 for the product channel.
    QTest::newRow("no home, Diablo II")
        << QByteArray("VD2D") << "" << QByteArray("\5\0\0\0Diablo II\0", 14);
}

void TestChatClient::homeChannelJoin()
{
    QFETCH(QByteArray, product);
    QFETCH(QString, home);
    QFETCH(QByteArray, payload);
    // configure resets every setting for the row's product before the key and the home channel are
    // set.
    configure(product);
    set(*client, &ChatClient::Settings::cdKey, QStringLiteral("ABCDEFGHIJKLMNOP"));
    set(*client, &ChatClient::Settings::homeChannel, home);
    logOn();
    QCOMPARE(peer->bncsFrames(sid::JoinChannel).value(0).payload, payload);
}

void TestChatClient::settingsRefusedBeforeAnyConnection_data()
{
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("fault");
    // Each row breaks one setting; event is the start the only event must have and fault a phrase
    // its text must contain.
    QTest::newRow("no BNLS server") << "bnls"
                                    << ""
                                    << "BnlsError|-1"
                                    << "No BNLS server";
    QTest::newRow("bad BNLS port") << "bnls"
                                   << "127.0.0.1:99999"
                                   << "BnlsError|-1"
                                   << "port";
    QTest::newRow("W3XP with one key") << "product"
                                       << "PX3W"
                                       << "BnetError|-1"
                                       << "W3XP needs two CD keys";
    QTest::newRow("WAR3 password beyond ISO-8859-1")
        << "war3password" << QString::fromUtf8("pass\u20ac") << "BnetError|-1"
        << "WarCraft III logon cannot carry";
    QTest::newRow("unknown product") << "product"
                                     << "XXXX"
                                     << "BnetError|-1"
                                     << "Unknown product";
    QTest::newRow("no product") << "product"
                                << ""
                                << "BnetError|-1"
                                << "No product";
    QTest::newRow("no server") << "server"
                               << ""
                               << "BnetError|-1"
                               << "No Battle.net server";
    QTest::newRow("no password") << "password"
                                 << ""
                                 << "BnetError|-1"
                                 << "No password";
    QTest::newRow("no account") << "username"
                                << ""
                                << "BnetError|-1"
                                << "No account";
    // Sixteen characters, one over the 15 allowed.
    QTest::newRow("long account") << "username"
                                  << "sixteencharacter"
                                  << "BnetError|-1"
                                  << "15";
    // STAR sends UTF-8: eight characters, sixteen bytes.
    QTest::newRow("account long in bytes, short in characters")
        << "username" << QString::fromUtf8("\xC3\xAB").repeated(8) << "BnetError|-1"
        << "15 bytes";
    // A key of only a dash and blanks is empty once they are removed.
    QTest::newRow("no key") << "cdkey"
                            << " - "
                            << "BnetError|-1"
                            << "No CD key";
    QTest::newRow("two keys for STAR") << "cdkey"
                                       << "1111,2222"
                                       << "BnetError|-1"
                                       << "one CD key";
}

void TestChatClient::settingsRefusedBeforeAnyConnection()
{
    QFETCH(QString, property);
    QFETCH(QString, value);
    QFETCH(QString, event);
    QFETCH(QString, fault);
    if (property == "bnls")
        set(*client, &ChatClient::Settings::bnlsServer, value);
    else if (property == "product")
        set(*client, &ChatClient::Settings::product, value);
    else if (property == "server")
        set(*client, &ChatClient::Settings::server, value);
    else if (property == "password")
        set(*client, &ChatClient::Settings::password, value);
    else if (property == "username")
        set(*client, &ChatClient::Settings::username, value);
    else if (property == "cdkey")
        set(*client, &ChatClient::Settings::cdKey, value);
    else if (property == "war3password")
        set(*client, &ChatClient::Settings::product, QStringLiteral("3RAW")),
            set(*client, &ChatClient::Settings::password, value);
    client->open();
    // Refused at open: exactly one event, and the end is counted as refused.
    QCOMPARE(rec->events.size(), 1);
    QCOMPARE(rec->end(), QStringLiteral("Refused"));
    QVERIFY2(rec->events.first().startsWith(event + u'|'), qPrintable(rec->events.first()));
    QVERIFY2(rec->events.first().contains(fault), qPrintable(rec->events.first()));
    QCOMPARE(client->state(), State::Disconnected);
    // The 50 ms wait lets any late connection attempt reach the peer's counters.
    QTest::qWait(50);
    QCOMPARE(peer->bnlsConnections, 0);
    QCOMPARE(peer->bncsConnections, 0);
    client->close(); // nothing open: no event
    QCOMPARE(rec->events.size(), 1);
}

void TestChatClient::twoKeyProduct()
{
    configure("PX2D");
    set(*client, &ChatClient::Settings::cdKey,
        QStringLiteral("AAAA-BBBB-CCCC-DDDD, EEEE-FFFF-GGGG-HHHH"));
    peer->statstring = "PX2D";
    logOn();
    QCOMPARE(peer->bnlsFrames(bnls::RequestVersionByte).value(0).payload,
             QByteArray("\5\0\0\0", 4));
    const auto ex = peer->bnlsFrames(bnls::CdKeyEx);
    QCOMPARE(ex.size(), 1);
    QVERIFY(peer->bnlsFrames(bnls::CdKey).isEmpty());
    PacketReader r(ex.first().payload);
    quint32 cookie = 0, flags = 0, token = 0;
    quint8 count = 0;
    QByteArray k1, k2;
    // SID_CDKEYEX request as read here: cookie, key count, flags, server token, then the two keys.
    r.u32(cookie), r.u8(count), r.u32(flags), r.u32(token), r.cstring(k1), r.cstring(k2);
    QVERIFY(r.ok() && r.atEnd());
    QCOMPARE(count, quint8(2));
    QCOMPARE(flags, 0x01u);
    QCOMPARE(token, peer->serverToken);
    QCOMPARE(k1, QByteArray("AAAABBBBCCCCDDDD"));
    QCOMPARE(k2, QByteArray("EEEEFFFFGGGGHHHH"));
    const QByteArray check = peer->bncsFrames(sid::AuthCheck).first().payload;
    // In SID_AUTH_CHECK the key count at offset 12 is 2, and from offset 20 come both 36-byte
    // blocks BNLS returned: 2 × 36 = 72 bytes.
    QCOMPARE(check.mid(12, 4), QByteArray("\2\0\0\0", 4));
    QCOMPARE(check.mid(20, 72), FakePeer::keyBlock(0x21) + FakePeer::keyBlock(0x22));
    QCOMPARE(peer->bncsFrames(sid::AuthInfo).first().payload.mid(8, 4), QByteArray("PX2D"));

    // One key is not enough for D2XP.
    client->close();
    rec->events.clear();
    set(*client, &ChatClient::Settings::cdKey, QStringLiteral("AAAABBBBCCCCDDDD"));
    client->open();
    QCOMPARE(rec->events.size(), 1);
    QVERIFY(rec->events.first().contains("two CD keys"));
}

void TestChatClient::plugOption_data()
{
    QTest::addColumn<bool>("answer");
    QTest::newRow("answers the UDP test") << true;
    QTest::newRow("carries the plug") << false;
}

void TestChatClient::plugOption()
{
    QFETCH(bool, answer);
    set(*client, &ChatClient::Settings::answerUdpTest, answer);
    logOn();
    const auto udp = peer->bncsFrames(sid::UdpPingResponse);
    QCOMPARE(udp.size(), answer ? 1 : 0);
    if (answer)
        QCOMPARE(udp.first().payload, QByteArray("tenb")); // 'bnet' as a DWORD
}

void TestChatClient::serverClosesInChat()
{
    logOn();
    // The server ends the session while the bot is in chat: the end is a loss.
    peer->closeBncs();
    QTRY_COMPARE(rec->count("BnetDisconnected"), 1);
    QCOMPARE(rec->names().last(), QStringLiteral("BnetDisconnected"));
    QCOMPARE(rec->end(), QStringLiteral("Lost"));
    QCOMPARE(client->state(), State::Disconnected);
    // close() after the end raises nothing, and sendLine reports that the bot is not in a channel.
    client->close();
    QCOMPARE(client->sendLine(QStringLiteral("hello?")).status, SendResult::Status::NotInChannel);
    QTest::qWait(100);
    QCOMPARE(rec->count("BnetDisconnected"), 1);
    QCOMPARE(rec->count("BnetError"), 0);
    QCOMPARE(rec->ends.size(), 1);
    // One connection only: the client never reconnects by itself.
    QCOMPARE(peer->bncsConnections, 1); // never reconnects by itself
}

void TestChatClient::disconnectSemantics()
{
    client->close(); // nothing open
    QVERIFY(rec->events.isEmpty());

    // Mid-logon: both sockets close, one closing event.
    peer->answerAuthInfo = false;
    client->open();
    QTRY_COMPARE(client->state(), State::AwaitAuthInfo);
    client->close();
    // A second close() raises nothing more; the single end is "Closed" with empty text.
    client->close();
    QCOMPARE(rec->count("BnetDisconnected"), 1);
    QCOMPARE(rec->ends, QStringList{"Closed|"});
    QTRY_VERIFY(peer->bncsClosedByPeer && peer->bnlsClosedByPeer);

    // In chat.
    peer->answerAuthInfo = true;
    rec->events.clear();
    logOn();
    client->close();
    QCOMPARE(rec->names().last(), QStringLiteral("BnetDisconnected"));
    QCOMPARE(rec->count("BnetDisconnected"), 1);

    // Connect while in chat closes the old session first.
    rec->events.clear();
    logOn();
    rec->events.clear();
    // open() while in chat ends the old session at once, inside the call, so its disconnect is the
    // first event recorded before the new logon.
    client->open();
    QCOMPARE(rec->names().first(), QStringLiteral("BnetDisconnected"));
    QTRY_COMPARE(rec->count("UserPresent"), 1);
    QCOMPARE(rec->count("BnetDisconnected"), 1);
}

void TestChatClient::handlerMayDisconnectOrReconnect()
{
    // Disconnect from inside an event: no further event of the old session.
    auto c1 = connect(client, &ChatClient::logonResult, client, [this] { client->close(); });
    client->open();
    QTRY_COMPARE(rec->count("BnetDisconnected"), 1);
    QTest::qWait(100);
    QCOMPARE(rec->names().mid(6), (QStringList{"LoginResult", "BnetDisconnected"}));
    disconnect(c1);

    // Connect again from inside the closing event: the new session runs to chat.
    rec->events.clear();
    // Status 0x200 makes the key invalid, so the first session ends; the handler then clears it
    // and opens once more from inside the disconnected signal.
    peer->authCheckStatus = 0x200;
    bool again = true;
    auto c2 = connect(client, &ChatClient::disconnected, client, [&] {
        if (again) {
            again = false;
            peer->authCheckStatus = 0;
            client->open();
        }
    });
    client->open();
    QTRY_COMPARE(rec->count("UserPresent"), 1);
    QCOMPARE(client->state(), State::InChat);
    QCOMPARE(rec->count("BnetDisconnected"), 1);
    const qsizetype closed = rec->events.indexOf("BnetDisconnected");
    // The disconnect follows the refusing version check result (2), and the new session starts
    // with BnlsConnecting right after it.
    QCOMPARE(rec->events.value(closed - 1), QStringLiteral("VersionCheckResult|2"));
    QCOMPARE(rec->events.value(closed + 1), QStringLiteral("BnlsConnecting"));
    disconnect(c2);
}

void TestChatClient::malformedInput_data()
{
    QTest::addColumn<bool>("bnlsSide");
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("fault");
    // The first byte of a Battle.net frame must be 0xFF.
    QTest::newRow("bad header byte")
        << false << QByteArray("\xFE\x0F\x04\x00", 4) << "header byte 0xFE";
    // A length of 2 is below the 4-byte header.
    QTest::newRow("length below header") << false << QByteArray("\xFF\x0F\x02\x00", 4) << "below";
    QTest::newRow("chat event without terminator") << false
                                                   << PacketWriter()
                                                          .u32(eid::Talk)
                                                          .u32(0)
                                                          .u32(0)
                                                          .u32(0)
                                                          .u32(0)
                                                          .u32(0)
                                                          .cstring("bob")
                                                          .bytes("hi")
                                                          .bncsFrame(sid::ChatEvent)
                                                   << "string without terminator";
    // Length 6 is the 4-byte header and two bytes, too few for the ping dword.
    QTest::newRow("short ping") << false << QByteArray("\xFF\x25\x06\x00\x01\x02", 6)
                                << "too short";
    // A SID_LOGONRESPONSE2 answer while already in chat is out of turn.
    QTest::newRow("logon reply out of turn")
        << false << QByteArray("\xFF\x3A\x08\x00\x00\x00\x00\x00", 8) << "unexpected";
    // A BNLS length of 1 is below its 3-byte header.
    QTest::newRow("bnls length below header") << true << QByteArray("\x01\x00\x01", 3) << "below";
}

void TestChatClient::malformedInput()
{
    QFETCH(bool, bnlsSide);
    QFETCH(QByteArray, raw);
    QFETCH(QString, fault);
    if (bnlsSide) {
        // The hook answers the version byte request with the row's raw bytes, so the BNLS fault
        // arrives mid-logon.
        peer->bnlsHook = [&](const FakePeer::Frame& f) {
            if (f.id != bnls::RequestVersionByte)
                return false;
            peer->sendBnls(raw);
            return true;
        };
        client->open();
    } else {
        logOn();
        peer->sendBncs(raw);
    }
    QTRY_COMPARE(rec->count("BnetError"), 1);
    const QString error = rec->first("BnetError");
    // Malformed input, on either socket, ends the session with error number -3 and no
    // BnetDisconnected.
    QVERIFY2(error.startsWith("BnetError|-3|"), qPrintable(error));
    QVERIFY2(error.contains(fault), qPrintable(error));
    QCOMPARE(rec->count("BnetDisconnected"), 0);
    QCOMPARE(client->state(), State::Disconnected);
    if (!bnlsSide)
        QTRY_VERIFY(peer->bncsClosedByPeer);
}

// A BNLS server that answers every proof with a new challenge would hold the logon forever.
void TestChatClient::bnlsChallengeOnlyOnce()
{
    peer->bnlsHook = [&](const FakePeer::Frame& f) {
        if (f.id != bnls::AuthorizeProof)
            return false;
        // The hook answers the proof with a new challenge in place of a verdict.
        peer->sendBnls(PacketWriter().u32(peer->serverCode).bnlsFrame(bnls::Authorize));
        return true;
    };
    client->open();
    QTRY_COMPARE(rec->count("BnetError"), 1);
    QVERIFY2(rec->first("BnetError").contains("unexpected"), qPrintable(rec->first("BnetError")));
    // The client sent one proof only, then ended the session with an error naming the unexpected
    // message.
    QCOMPARE(peer->bnlsFrames(bnls::AuthorizeProof).size(), 1);
    QCOMPARE(client->state(), State::Disconnected);
}

// After SID_FLOODDETECTED the server is about to drop the bot: nothing more is said.
void TestChatClient::floodNoticeStopsSending()
{
    logOn();
    QSignalSpy notice(client, &ChatClient::floodDetected);
    // The recorder was connected first, so the console report is already recorded when
    // floodDetected reaches this slot.
    connect(client, &ChatClient::floodDetected, this,
            [this] { QCOMPARE(rec->count("ServerError"), 1); }); // after its console report
    peer->sendBncs(PacketWriter().bncsFrame(sid::FloodDetected));
    QTRY_COMPARE(rec->count("ServerError"), 1);
    QCOMPARE(notice.count(), 1);
    // After the flood notice sendLine refuses, says so in its result and raises no event.
    const SendResult refused = client->sendLine(QStringLiteral("one more line"));
    QCOMPARE(refused.status, SendResult::Status::Refused);
    QVERIFY(refused.reason.contains("not sent"));
    QCOMPARE(rec->count("ServerError"), 1); // the result says it, not an event
    QTest::qWait(50);
    QVERIFY(peer->bncsFrames(sid::ChatCommand).isEmpty());
    // The server then drops the bot: the end says it was flooding.
    peer->closeBncs();
    QTRY_COMPARE(rec->ends.size(), 1);
    // The server's close after the notice ends the session as flooded, not as lost.
    QCOMPARE(rec->end(), QStringLiteral("Flooded"));

    // Nothing of that session leaks into the next: after a new logon the bot speaks again.
    rec->events.clear();
    rec->ends.clear();
    // A new logon clears the refusal: the next line goes out.
    logOn();
    QVERIFY(client->sendLine(QStringLiteral("fresh start")).sent());
    QTRY_COMPARE(chatLines(), QList<QByteArray>{"fresh start"});
}

void TestChatClient::unknownMessagesIgnored()
{
    logOn();
    PacketWriter w;
    w.u32(7).cstring("news");
    // Ids 0x46 and 0x15 and the event id 0x55 are unknown to the client; the Talk event that
    // follows shows input is still handled afterwards.
    peer->sendBncs(w.bncsFrame(0x46));
    peer->sendBncs(PacketWriter().bncsFrame(0x15));
    peer->sendBncs(FakePeer::chatEvent(0x55, 0, 0, "x", "y")); // unknown event id
    peer->sendBncs(FakePeer::chatEvent(eid::Talk, 0, 0, "bob", "still here"));
    QTRY_COMPARE(rec->count("UserTalk"), 1);
    QCOMPARE(rec->count("BnetError"), 0);
    QCOMPARE(client->state(), State::InChat);
}

void TestChatClient::stepTimeout_data()
{
    QTest::addColumn<QString>("silent");
    QTest::addColumn<QString>("step");
    QTest::newRow("BNLS version byte") << "bnls"
                                       << "BNLS version byte request timed out";
    QTest::newRow("SID_AUTH_INFO") << "authinfo"
                                   << "SID_AUTH_INFO timed out";
    QTest::newRow("password logon") << "logon"
                                    << "Password logon timed out";
}

void TestChatClient::stepTimeout()
{
    QFETCH(QString, silent);
    QFETCH(QString, step);
    set(*client, &ChatClient::Settings::stepTimeout, 300);
    // Each row silences one step: a hook that returns true swallows the frame and nothing answers
    // it.
    if (silent == "bnls")
        peer->bnlsHook = [](const FakePeer::Frame& f) { return f.id == bnls::RequestVersionByte; };
    else if (silent == "authinfo")
        peer->answerAuthInfo = false;
    else
        peer->bncsHook = [](const FakePeer::Frame& f) { return f.id == sid::LogonResponse2; };
    client->open();
    QTRY_COMPARE_WITH_TIMEOUT(rec->count("BnetError"), 1, 3000);
    const QString error = rec->first("BnetError");
    // A timeout ends the session with error number -2 and a message that names the step.
    QVERIFY2(error.startsWith("BnetError|-2|") && error.endsWith(step), qPrintable(error));
    QCOMPARE(client->state(), State::Disconnected);
    QCOMPARE(rec->names().last(), QStringLiteral("BnetError"));
}

void TestChatClient::bnlsKeepAliveDuringSlowLogon()
{
    set(*client, &ChatClient::Settings::bnlsKeepAliveInterval, 30);
    QList<Frame> held;
    peer->bncsHook = [&](const Frame& f) {
        if (f.id != sid::AuthCheck)
            return false;
        held.append(f); // a slow server: no answer yet
        return true;
    };
    client->open();
    QTRY_COMPARE(held.size(), 1);
    // At least three empty BNLS keep-alives go out while the logon waits, and BNLS stays open
    // during the wait.
    QTRY_VERIFY(peer->bnlsFrames(bnls::Null).size() >= 3);
    QCOMPARE(client->state(), State::AwaitAuthCheck);
    QCOMPARE(peer->bnlsFrames(bnls::Null).first().payload, QByteArray());
    QVERIFY(!peer->bnlsClosedByPeer);
}

void TestChatClient::unreadWritesEndTheSession()
{
    logOn();
    set(*client, &ChatClient::Settings::writeBufferLimit, 64 * 1024);
    // The server stops reading and floods pings, each of which the client answers.
    peer->bncsConn->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    disconnect(peer->bncsConn, &QTcpSocket::readyRead, nullptr, nullptr);
    PacketWriter ping;
    ping.u32(7);
    // 8192 pings of 8 bytes each, 64 KiB per burst; the client answers each with a ping of its
    // own, so its unread backlog grows past the limit.
    const QByteArray burst = ping.bncsFrame(sid::Ping).repeated(8192);
    for (int i = 0; i < 4000 && rec->count("BnetError") == 0; ++i) {
        // The peer's own backlog is kept below four bursts so that it does not grow without bound.
        if (peer->bncsConn && peer->bncsConn->bytesToWrite() < 4 * burst.size())
            peer->sendBncs(burst);
        QTest::qWait(1);
    }
    QCOMPARE(rec->count("BnetError"), 1);
    QVERIFY2(rec->first("BnetError").contains("does not read"),
             qPrintable(rec->first("BnetError")));
    QCOMPARE(client->state(), State::Disconnected);
}

void TestChatClient::keepAliveAndPing()
{
    set(*client, &ChatClient::Settings::keepAliveInterval, 50);
    logOn();
    QTRY_VERIFY(peer->bncsFrames(sid::Null).size() >= 2);
    // Keep-alives are empty SID_NULL frames, at least two in the wait.
    QCOMPARE(peer->bncsFrames(sid::Null).first().payload, QByteArray());
    PacketWriter ping;
    ping.u32(0xFFFFFFFE);
    peer->sendBncs(ping.bncsFrame(sid::Ping));
    // The logon ping makes the first answer; the second echoes the new value 0xFFFFFFFE unchanged.
    QTRY_COMPARE(peer->bncsFrames(sid::Ping).size(), 2);
    QCOMPARE(peer->bncsFrames(sid::Ping).last().payload, ping.payload());
}

// A server that takes the logon and then sends nothing: a keep-alive goes out, and when
// nothing comes back either, the session ends as timed out.
void TestChatClient::silentConnectionEnds()
{
    set(*client, &ChatClient::Settings::silenceTimeout, 400);
    // -1 until the error; the slot notes how many keep-alives the peer had got when the session
    // ended.
    qsizetype keepAlivesBefore = -1;
    connect(client, &ChatClient::errorOccurred, this,
            [&] { keepAlivesBefore = peer->bncsFrames(sid::Null).size(); });
    logOn();
    QTRY_COMPARE_WITH_TIMEOUT(rec->count("BnetError"), 1, 5000);
    QCOMPARE(rec->first("BnetError"),
             QStringLiteral("BnetError|-2|Nothing came from Battle.net for 400 ms although "
                            "keep-alives were sent"));
    QVERIFY(keepAlivesBefore >= 1);
    QCOMPARE(client->state(), State::Disconnected);
    QCOMPARE(rec->names().last(), QStringLiteral("BnetError"));
    QTRY_VERIFY(peer->bncsClosedByPeer);
}

// A server that answers keep-alives (as PvPGN does) keeps a channel where nobody talks.
void TestChatClient::answeredKeepAlivesKeepAQuietConnection()
{
    set(*client, &ChatClient::Settings::silenceTimeout, 400);
    peer->bncsHook = [this](const FakePeer::Frame& f) {
        // The hook answers every keep-alive with one and swallows it; that answer alone keeps the
        // connection.
        if (f.id == sid::Null)
            peer->sendBncs(PacketWriter().bncsFrame(sid::Null));
        return f.id == sid::Null;
    };
    logOn();
    // 2 s is five times the 400 ms silence timeout.
    QTest::qWait(2000);
    QCOMPARE(rec->count("BnetError"), 0);
    QCOMPARE(client->state(), State::InChat);
    QVERIFY(peer->bncsFrames(sid::Null).size() >= 3);
}

void TestChatClient::sendByteRules_data()
{
    QTest::addColumn<QByteArray>("product");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QByteArray>("wire");
    const QString e = QString::fromUtf8("\xC3\xA9"); // é
    QTest::newRow("plain") << QByteArray("RATS") << "/w Someone hi" << QByteArray("/w Someone hi");
    // \r, \n, \t and NUL each become a blank: "a\r\nb\tc\0d" goes out as "a  b c d".
    QTest::newRow("control bytes become blanks")
        << QByteArray("RATS") << "a\r\nb\tc" + QString(QChar(0)) + "d" << QByteArray("a  b c d");
    QTest::newRow("cut at 223") << QByteArray("RATS") << QString(300, u'x') << QByteArray(223, 'x');
    QTest::newRow("223 kept whole")
        << QByteArray("RATS") << QString(223, u'y') << QByteArray(223, 'y');
    // é takes 2 bytes in UTF-8; 111 of them fill 222 bytes, and the client stops there instead of
    // splitting the 112th character at byte 223.
    QTest::newRow("utf8 for STAR, no half character at the cut")
        << QByteArray("RATS") << e.repeated(150) << QByteArray("\xC3\xA9").repeated(111);
    // W2BN is sent in Latin-1, where é is the single byte 0xE9.
    QTest::newRow("latin1 for W2BN")
        << QByteArray("NB2W") << e.repeated(3) << QByteArray("\xE9\xE9\xE9");
    // An empty line still counts as sent but puts no frame on the wire, so only the marker
    // arrives.
    QTest::newRow("empty line is not sent") << QByteArray("RATS") << "" << QByteArray();
}

void TestChatClient::sendByteRules()
{
    QFETCH(QByteArray, product);
    QFETCH(QString, line);
    QFETCH(QByteArray, wire);
    configure(product);
    // Not in chat: never reaches the wire, and the result says so.
    const SendResult early = client->sendLine(QStringLiteral("too early"));
    QCOMPARE(early.status, SendResult::Status::NotInChannel);
    QVERIFY(!early.reason.isEmpty());
    logOn();
    const SendResult result = client->sendLine(line);
    QVERIFY(result.sent());
    // The result says what went out, as the wire has it.
    QCOMPARE(result.text, product == "NB2W" ? QString::fromLatin1(wire) : QString::fromUtf8(wire));
    // The marker follows the line, so once it arrives any frame for the line has arrived too.
    client->sendLine(QStringLiteral("marker"));
    QTRY_COMPARE(chatLines().size(), wire.isEmpty() ? 1 : 2);
    if (!wire.isEmpty())
        QCOMPARE(chatLines().first(), wire);
    QCOMPARE(chatLines().last(), QByteArray("marker"));
}

void TestChatClient::chatEventMapping()
{
    using P = FakePeer;
    peer->afterJoin = {
        P::chatEvent(eid::Join, 0x10, 0xFFFFFFFF, "plugged", "PXES 0 0 0"),
        P::chatEvent(eid::ShowUser, 0x02, 120, "op", "RATS 1 2"),
        P::chatEvent(eid::UserFlags, 0xFFFFFFFF, 5, "c*acc", "VD2D"),
        P::chatEvent(eid::Talk, 0, 33, "bob", "hello"),
        P::chatEvent(eid::Emote, 0, 33, "bob", "waves"),
        P::chatEvent(eid::Whisper, 0, 44, "amy", "psst"),
        P::chatEvent(eid::WhisperSent, 0, 55, "amy", "hi back"),
        P::chatEvent(eid::Leave, 0, 33, "bob", ""),
        P::chatEvent(eid::Info, 0, 0, "", "Welcome"),
        P::chatEvent(eid::Broadcast, 0, 0, "Battle.net", "Maintenance soon"),
        P::chatEvent(eid::Error, 0, 0, "", "That user is not logged on."),
        P::chatEvent(eid::ChannelFull, 0, 0, "", "Full Channel"),
        P::chatEvent(eid::ChannelDoesNotExist, 0, 0, "testuser", "Empty"),
        P::chatEvent(eid::ChannelRestricted, 0, 0, "", ""),
        P::chatEvent(eid::Join, 0, 0, "x", "ab"),
    };
    logOn();
    // The second UserJoined is the last event the peer sends, so the whole list has been handled.
    QTRY_COMPARE(rec->count("UserJoined"), 2);
    const QStringList tail = rec->events.mid(rec->events.size() - 15);
    // Ping and flags of 0xFFFFFFFF show as -1; products appear reversed from the statstring (PXES
    // to SEXP, RATS to STAR); the number after server texts is the id the signal carries; channel
    // errors are worded from the event's text; a statstring too short for a product gives an empty
    // one.
    QCOMPARE(tail, (QStringList{
                       "UserJoined|plugged|16|PXES 0 0 0|-1|SEXP|0",
                       "UserPresent|op|2|RATS 1 2|120|STAR|0|-1163005939",
                       "UserFlagsChanged|c*acc|-1|VD2D|5|D2DV",
                       "UserTalk|bob|0|hello|33|0",
                       "UserEmote|bob|0|waves|33",
                       "WhisperFrom|amy|0|psst|44",
                       "WhisperTo|amy|0|hi back|55|0",
                       "UserLeft|bob|0|33",
                       "ServerInfo|Welcome|18",
                       "ServerInfo|Maintenance soon|6",
                       "ServerError|That user is not logged on.|19",
                       "ServerError|Channel Full Channel is full.|13",
                       "ServerError|Channel Empty does not exist.|14",
                       "ServerError|That channel is restricted.|15",
                       "UserJoined|x|0|ab|0||0",
                   }));
}

// Random but well-framed server traffic in chat: every batch either leaves the session in chat
// (the marker line that follows arrives) or ends it with exactly one OnBnetError that names a
// fault; nothing crashes and nothing is raised after the end.
void TestChatClient::randomServerTrafficInChat()
{
    // A fixed seed makes every run send the same batches.
    QRandomGenerator rng(7001);
    const quint8 ids[] = {sid::Null,
                          sid::EnterChat,
                          sid::ChatEvent,
                          sid::MessageBox,
                          sid::Ping,
                          sid::AuthInfo,
                          sid::LogonResponse2,
                          sid::CreateAccount2,
                          sid::AuthCheck,
                          sid::AuthAccountCreate,
                          sid::AuthAccountLogon,
                          sid::AuthAccountLogonProof,
                          0x46,
                          0x4C,
                          0xFF};
    int ended = 0;
    for (int round = 0; round < 25; ++round) {
        rec->events.clear();
        logOn();
        QByteArray batch;
        for (int i = 0; i < 1 + rng.bounded(8); ++i) {
            PacketWriter w;
            const quint8 id = ids[rng.bounded(int(std::size(ids)))];
            // About half the chat events are plausible, with terminators in place; every other
            // frame gets up to 59 random bytes.
            if (id == sid::ChatEvent && rng.bounded(2)) {
                // A plausible event with random fields, terminators kept.
                w.u32(rng.bounded(0x20)).u32(rng.generate()).u32(rng.generate());
                w.u32(0).u32(0).u32(0).cstring("u" + QByteArray::number(rng.bounded(99)));
                w.cstring(QByteArray(rng.bounded(300), char('a' + rng.bounded(26))));
            } else {
                for (int k = 0; k < rng.bounded(60); ++k)
                    w.u8(quint8(rng.bounded(256)));
            }
            batch += w.bncsFrame(id);
        }
        // A Talk event from "marker" closes each batch: when it is reported, everything before it
        // was handled without ending the session.
        batch += FakePeer::chatEvent(eid::Talk, 0, 0, "marker", "end of batch");
        peer->sendBncs(batch);
        QTRY_VERIFY(rec->count("BnetError") == 1 ||
                    rec->events.last().startsWith("UserTalk|marker"));
        if (rec->count("BnetError") == 1) {
            ++ended;
            const QString error = rec->first("BnetError");
            // An ending batch gives one error that names what Battle.net sent, and nothing is
            // raised after it.
            QVERIFY2(error.startsWith("BnetError|-3|Battle.net sent"), qPrintable(error));
            QCOMPARE(rec->names().last(), QStringLiteral("BnetError"));
            QCOMPARE(client->state(), State::Disconnected);
        } else {
            QCOMPARE(client->state(), State::InChat);
            QCOMPARE(rec->count("BnetDisconnected"), 0);
            // Closing between rounds lets the next logOn start a fresh session.
            client->close();
        }
    }
    // With this seed both outcomes occur, so the batches exercise both the ending and the
    // surviving path.
    QVERIFY(ended > 0 && ended < 25);
}

// A WarCraft III logon server on the fake peer: account "testuser" with the password the
// client is configured with, the salt of the published test vectors, and a fresh b.
void TestChatClient::serveNls(bool answerProof)
{
    configure("3RAW");
    set(*client, &ChatClient::Settings::cdKey, QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    // Logon type 2 leads the client to the SID_AUTH_ACCOUNTLOGON exchange.
    peer->logonType = 2;
    QByteArray salt;
    // The salt is the 32 bytes 0, 1, ..., 31.
    for (int i = 0; i < 32; ++i)
        salt.append(char(i));
    const QByteArray v =
        nls::verifier(nls::privateKeyDigest(salt, "testuser", QByteArray("Password")));
    // Shared because the hook is copied, here and by nlsServerAnswers' wrapper: the logon answer
    // stores A, B and b, and the proof answer reads them.
    auto state = std::make_shared<QList<QByteArray>>(); // A, B, b
    peer->bncsHook = [=, this](const FakePeer::Frame& f) {
        if (f.id == sid::AuthAccountLogon) {
            // Each logon gets a fresh secret b and server key B; A is the first 32 bytes of the
            // client's payload.
            const QByteArray b = nls::randomSecret();
            const QByteArray B = nls::serverKey(v, b);
            *state = {f.payload.left(32), B, b};
            // Answer: status 0, the salt, then B.
            peer->sendBncs(PacketWriter().u32(0).bytes(salt).bytes(B).bncsFrame(f.id));
            return true;
        }
        if (f.id == sid::AuthAccountLogonProof) {
            // With answerProof false the proof is swallowed, so the client waits for it;
            // nlsStepTimeout relies on this.
            if (!answerProof)
                return true;
            const QByteArray &A = state->at(0), &B = state->at(1), &b = state->at(2);
            // The fake computes the session key and checks the client's proof: a right one gets
            // status 0x0E and the server proof, a wrong one status 0x02 and 20 zero bytes.
            const QByteArray K = nls::sessionKey(nls::serverSecret(A, v, nls::scrambler(B), b));
            const bool right = f.payload == nls::clientProof("testuser", salt, A, B, K);
            peer->sendBncs(
                PacketWriter()
                    .u32(right ? 0x0E : 0x02)
                    .bytes(right ? nls::serverProof(A, f.payload, K) : QByteArray(20, '\0'))
                    .bncsFrame(f.id));
            return true;
        }
        return false;
    };
}

void TestChatClient::nlsLogonToChat()
{
    serveNls();
    logOn();
    QCOMPARE(rec->events.mid(5, 2), (QStringList{"VersionCheckResult|0", "LoginResult|2"}));
    QCOMPARE(peer->bncsIds(),
             (QList<quint8>{sid::AuthInfo, sid::Ping, sid::AuthCheck, sid::AuthAccountLogon,
                            sid::AuthAccountLogonProof, sid::EnterChat, sid::JoinChannel}));
    QCOMPARE(peer->bncsFrames(sid::AuthInfo).first().payload.mid(8, 4), QByteArray("3RAW"));
    QCOMPARE(peer->bnlsFrames(bnls::RequestVersionByte).value(0).payload,
             QByteArray("\7\0\0\0", 4));
    QCOMPARE(peer->bnlsFrames(bnls::CdKey).value(0).payload.mid(4),
             QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZ\0", 27));
    // No HashData request: the password is never handed to BNLS for hashing.
    QVERIFY(peer->bnlsFrames(bnls::HashData).isEmpty());
    // Neither stream ever holds the password in either case.
    QVERIFY(!peer->bnlsRaw.contains("assword") && !peer->bnlsRaw.contains("ASSWORD"));
    QVERIFY(!peer->bncsRaw.contains("assword") && !peer->bncsRaw.contains("ASSWORD"));
    const QByteArray logon = peer->bncsFrames(sid::AuthAccountLogon).first().payload;
    // 32 bytes of A, then "testuser" and its terminator: 32 + 9 = 41.
    QCOMPARE(logon.size(), 32 + 9);
    QCOMPARE(logon.mid(32), QByteArray("testuser\0", 9));
    QCOMPARE(peer->bncsFrames(sid::AuthAccountLogonProof).first().payload.size(), 20);
    // WarCraft III enters chat without a name: the server gives the unique one.
    QCOMPARE(peer->bncsFrames(sid::EnterChat).first().payload, QByteArray("\0\0", 2));
    QCOMPARE(peer->bncsFrames(sid::JoinChannel).first().payload,
             QByteArray("\2\0\0\0Op Test\0", 12));

    // Each logon picks a fresh secret.
    rec->events.clear();
    logOn();
    const auto logons = peer->bncsFrames(sid::AuthAccountLogon);
    QCOMPARE(logons.size(), 2);
    // Each logon uses a new A, since the client picks a fresh secret every time.
    QVERIFY(logons.at(0).payload.left(32) != logons.at(1).payload.left(32));

    // And a wrong password is told as such.
    client->close();
    rec->events.clear();
    set(*client, &ChatClient::Settings::password, QStringLiteral("wrong"));
    client->open();
    QTRY_COMPARE(rec->count("BnetDisconnected"), 1);
    // A wrong proof ends as a refused password, as with the older logon.
    QCOMPARE(rec->events.mid(6), (QStringList{"LoginResult|1", "BnetDisconnected"}));
    QCOMPARE(rec->ends.last(), QStringLiteral("Refused|the server refused the password"));
}

void TestChatClient::nlsServerAnswers_data()
{
    // answered is the client message whose answer the row replaces; 0 selects the logon type row
    // instead.
    QTest::addColumn<quint8>("answered");   // the client message the fake answers
    QTest::addColumn<QByteArray>("answer"); // raw frame, in place of the right answer
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("text");
    const QByteArray zeros(64, '\0');
    auto frame = [](quint8 id, const QByteArray& payload) {
        return PacketWriter().bytes(payload).bncsFrame(id);
    };
    const quint8 logon = sid::AuthAccountLogon;
    const quint8 proof = sid::AuthAccountLogonProof;
    QTest::newRow("0x53 cut short")
        << logon << frame(logon, QByteArray(4, '\0') + zeros.left(40))
        << int(ChatClient::MalformedInput) << "malformed SID_AUTH_ACCOUNTLOGON";
    QTest::newRow("0x53 upgrade") << logon << frame(logon, QByteArray("\5\0\0\0", 4) + zeros)
                                  << int(ChatClient::Refused) << "must be upgraded";
    QTest::newRow("0x53 unknown status") << logon << frame(logon, QByteArray("\7\0\0\0", 4))
                                         << int(ChatClient::Refused) << "status 0x07";
    // Status 0 with 64 zero bytes gives a server key of 0, which the client does not trust.
    QTest::newRow("0x53 accepted, B = 0") << logon << frame(logon, QByteArray(4, '\0') + zeros)
                                          << int(ChatClient::Untrusted) << "server key of 0";
    QTest::newRow("0x54 in place of 0x53")
        << logon << frame(proof, QByteArray(24, '\0')) << int(ChatClient::MalformedInput)
        << "unexpected SID_AUTH_ACCOUNTLOGONPROOF";
    QTest::newRow("0x52 unasked") << logon << frame(sid::AuthAccountCreate, QByteArray(4, '\0'))
                                  << int(ChatClient::MalformedInput)
                                  << "unexpected SID_AUTH_ACCOUNTCREATE";
    QTest::newRow("0x54 all-zero proof") << proof << frame(proof, QByteArray(24, '\0'))
                                         << int(ChatClient::Untrusted) << "wrong server proof";
    // Status 0x0E is a success and needs the 20-byte proof; without it the reply is malformed.
    QTest::newRow("0x54 success without proof")
        << proof << frame(proof, QByteArray("\x0E\0\0\0", 4)) << int(ChatClient::MalformedInput)
        << "malformed SID_AUTH_ACCOUNTLOGONPROOF";
    QTest::newRow("0x54 unknown status")
        << proof << frame(proof, QByteArray("\6\0\0\0", 4) + QByteArray(20, '\0'))
        << int(ChatClient::Refused) << "status 0x06";
    // Status 0x0F with no text after the proof: the client says that no reason was given.
    QTest::newRow("0x54 locked, no text")
        << proof << frame(proof, QByteArray("\x0F\0\0\0", 4) + QByteArray(20, '\0'))
        << int(ChatClient::Refused) << "no reason given";
    QTest::newRow("logon type 1") << quint8(0) << QByteArray() << int(ChatClient::NotSupported)
                                  << "logon type 1";
}

void TestChatClient::nlsServerAnswers()
{
    QFETCH(quint8, answered);
    QFETCH(QByteArray, answer);
    QFETCH(int, number);
    QFETCH(QString, text);
    serveNls();
    if (answered == 0) {
        // Logon type 1 is refused as not supported before any NLS exchange.
        peer->logonType = 1;
    } else {
        // The wrapper replaces only the row's answer; every other frame goes to the NLS server
        // from serveNls.
        auto nlsServer = peer->bncsHook;
        peer->bncsHook = [=, this](const FakePeer::Frame& f) {
            if (f.id != answered)
                return nlsServer(f);
            peer->sendBncs(answer);
            return true;
        };
    }
    client->open();
    QTRY_COMPARE(rec->count("BnetError"), 1);
    const QString error = rec->first("BnetError");
    QVERIFY2(error.startsWith(QStringLiteral("BnetError|%1|").arg(number)), qPrintable(error));
    QVERIFY2(error.contains(text), qPrintable(error));
    QCOMPARE(rec->names().last(), QStringLiteral("BnetError"));
    // Each of these errors ends the session before any logon result is reported.
    QCOMPARE(rec->count("LoginResult"), 0);
    QCOMPARE(client->state(), State::Disconnected);
    QTRY_VERIFY(peer->bncsClosedByPeer);
    QVERIFY(peer->bncsFrames(sid::EnterChat).isEmpty());
}

void TestChatClient::nlsStepTimeout()
{
    // The proof goes unanswered, so the 300 ms step timeout ends the session with a message naming
    // the proof step.
    serveNls(false);
    set(*client, &ChatClient::Settings::stepTimeout, 300);
    client->open();
    QTRY_COMPARE_WITH_TIMEOUT(rec->count("BnetError"), 1, 3000);
    const QString error = rec->first("BnetError");
    QVERIFY2(error.startsWith("BnetError|-2|") &&
                 error.endsWith("Password proof (SID_AUTH_ACCOUNTLOGONPROOF) timed out"),
             qPrintable(error));
    QCOMPARE(client->state(), State::Disconnected);
}

// Runs the suite on a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestChatClient)
#include "tst_chatclient.moc"
