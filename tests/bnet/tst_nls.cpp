// The WarCraft III logon's arithmetic against published vectors (every intermediate value),
// its byte-order and padding traps, client and server halves meeting on random inputs, and
// the frames and parsers of SID_AUTH_ACCOUNTCREATE / ACCOUNTLOGON / ACCOUNTLOGONPROOF.

#include "bnet/Incoming.h"
#include "bnet/Messages.h"
#include "bnet/Nls.h"
#include "bnet/Packet.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QTest>

using namespace bnet;

namespace {

// Spaces and newlines are removed before decoding, so "00 e5\n1c" gives the three bytes 00 e5 1c.
QByteArray hex(const char* spaced)
{
    return QByteArray::fromHex(QByteArray(spaced).replace(' ', "").replace('\n', ""));
}

// A number written most significant digit first, as its 32 little-endian wire bytes.
QByteArray wireOf(const char* numberHex)
{
    // The hex is most significant byte first; reversing it puts it in the little-endian order used
    // on the wire.
    QByteArray be = QByteArray::fromHex(numberHex);
    std::reverse(be.begin(), be.end());
    // Zeros are added at the high end up to nls::NumberBytes, so "0102" becomes 02 01 followed by
    // zeros.
    be.append(QByteArray(nls::NumberBytes - be.size(), '\0'));
    return be;
}

// The bytes 0, 1, …, 31: a 32-byte salt whose first byte is zero.
QByteArray testSalt()
{
    QByteArray s;
    for (int i = 0; i < 32; ++i)
        s.append(char(i));
    return s;
}

// One complete logon: numbers such as a, b, v, A, B and S are held in little-endian wire order,
// digests in SHA-1 byte order, and u as an integer.
struct Vectors
{
    QByteArray a, b, credentials, xDigest, v, A, B, hashB, S, K, nameHash, M1, M2;
    quint32 u = 0;
};

// The two sets: the same account and salt; set 2 changes a and b so that A and S have a
// zero top byte and B is below v.
Vectors vectorSet(int set)
{
    Vectors t;
    t.credentials = hex("b7 95 a1 ec c4 e2 22 f9 ec 02 cc cd f9 76 76 eb 5e c6 51 b3");
    t.xDigest = hex("e6 fe a6 c6 b3 0b cc aa 9d 36 d4 d8 43 81 ed 76 96 96 b0 ef");
    t.v = hex("0f f5 6f 81 76 2e e5 3c b5 b0 cb b1 1d c7 a7 8b 5f 8a 4d f5 9c 3f 9c 82 3f ee 8c 57 "
              "e9 46 b9 58");
    t.nameHash = hex("00 e5 1c bd 2d c9 f9 bc 42 64 15 11 c3 d0 c9 4f 3f 6b cd 7f");
    if (set == 1) {
        t.a = hex("f0 e1 d2 c3 b4 a5 96 87 78 69 5a 4b 3c 2d 1e 0f 10 32 54 76 98 ba dc fe ef cd "
                  "ab 89 67 45 23 01");
        t.b = hex("0e 1d 2c 3b 4a 58 69 78 87 96 a5 b4 c3 d2 e1 f0 ef cd ab 89 67 45 23 01 e0 ac "
                  "68 24 df 9b 57 13");
        t.A = hex("e8 2f a4 45 e4 d6 d4 ce d3 a6 31 2b d1 e3 d8 42 b8 6a 21 10 5b ce 39 0b f1 52 "
                  "5b b9 7f 7a 38 53");
        t.B = hex("b5 5d 83 48 84 86 8f 70 f9 d9 49 f4 e8 4c a0 1c 7d 4c e7 9b 9b a9 81 7c b5 2f "
                  "7d f9 b7 e3 29 5b");
        t.hashB = hex("1e 7f e5 7a 08 e7 f4 2e 38 68 b3 ab b0 56 f2 48 d7 bd f6 09");
        // u is the first four bytes of hashB read big-endian: 1e 7f e5 7a gives 0x1e7fe57a.
        t.u = 0x1e7fe57a;
        t.S = hex("6b bc 3d 1e f9 66 03 04 28 1d a8 7d 96 a7 ea ee 18 af 0b 89 2c 22 04 4b 79 cf "
                  "9b a0 36 61 5d 88");
        t.K = hex("c9 dc 49 12 2c 9c 71 35 19 03 fa 4e 24 bf 95 70 ad 5e ee a9 08 94 40 98 67 4a "
                  "1f b6 bb 3e 83 59 13 22 96 f4 85 36 ef 1d");
        t.M1 = hex("00 a6 aa bb eb 6b 89 83 c0 36 63 1e 94 cd 8f 63 30 1a 7d d8");
        t.M2 = hex("d7 bb f3 c3 7d bb a7 30 cf 40 c6 3d ed 27 3e 0c 4f 37 d0 b3");
    } else {
        t.a = hex("97 e3 d2 c3 b4 a5 96 87 78 69 5a 4b 3c 2d 1e 0f 10 32 54 76 98 ba dc fe ef cd "
                  "ab 89 67 45 23 01");
        t.b = hex("bf 1d 2c 3b 4a 58 69 78 87 96 a5 b4 c3 d2 e1 f0 ef cd ab 89 67 45 23 01 e0 ac "
                  "68 24 df 9b 57 13");
        t.A = hex("52 3c 58 52 3f 84 fe 33 b4 d9 69 e2 91 e2 b7 51 f1 dd 94 8c 05 28 83 e5 51 b4 "
                  "51 c0 df 06 b9 00");
        t.B = hex("6a f8 5c 68 ed f9 5b 83 31 a4 1e 3c 6e d6 16 51 74 59 ac 73 d9 1e 51 66 ae f6 "
                  "3b cf 80 6e 2e 22");
        t.hashB = hex("c5 3e 01 27 ac ae 0a 56 f3 09 01 86 b5 c1 c0 09 9c 6b 34 0c");
        // The same rule for set 2: c5 3e 01 27 gives 0xc53e0127.
        t.u = 0xc53e0127;
        t.S = hex("19 14 98 ec 45 1a 31 fd 0b 53 03 5e a2 6b 96 66 07 e3 42 3f 94 cb c7 ef f3 d7 "
                  "b8 d4 b0 b8 2b 00");
        t.K = hex("8b 24 bb e3 32 c2 04 1c ca d2 24 13 70 89 2f b9 74 74 bf 5f 3b 91 93 7e 26 18 "
                  "03 d0 c3 72 3a 18 dd 45 43 7d 10 d9 68 78");
        t.M1 = hex("42 54 ef f1 3a 28 ab c6 11 fe 36 12 6a 35 57 b3 bf 38 92 fa");
        t.M2 = hex("d7 9d f8 93 97 34 bd 3d 47 1a 23 13 b1 3c 21 26 7c 07 99 c0");
    }
    return t;
}

// Mixed case is used on purpose, so the case folding inside nls shows in the vectors.
const QByteArray Name = "NlsUser";
const QByteArray Password = "nlsPass1";

} // namespace

// Each slot named with a _data twin runs once per row that its data function adds.
class TestNls : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void constants();
    void vectors_data();
    void vectors();
    void vectorTraps();
    void caseOfNameAndPasswordDoesNotMatter_data();
    void caseOfNameAndPasswordDoesNotMatter();
    void clientLogonFollowsVectors();
    void clientRefusesZeroServerKey_data();
    void clientRefusesZeroServerKey();
    void clientRejectsWrongServerProof();
    void randomLogonsMeet();
    void newAccountsGetFreshSalts();
    void secretsAreNeverZero();
    void badSizesGiveNothing();
    void workedFrames_data();
    void workedFrames();
    void parseAccountLogon_data();
    void parseAccountLogon();
    void parseLogonProof_data();
    void parseLogonProof();
    void authInfoSignature();
};

// The modulus is checked in two forms. In wire order its first byte is 87, which is the last pair
// of the big-endian hex number ("...C787").
void TestNls::constants()
{
    QCOMPARE(nls::modulus(), hex("87 c7 23 85 65 f6 16 12 d9 12 32 c7 78 6c 97 7e 55 b5 92 a0 8c "
                                 "b6 86 21 03 18 99 61 8b 1a ff f8"));
    QCOMPARE(nls::modulus(),
             wireOf("F8FF1A8B619918032186B68CA092B5557E976C78C73212D91216F6658523C787"));
    // The generator hash is a fixed digest compared byte for byte.
    QCOMPARE(nls::modulusGeneratorHash(),
             hex("6c 0e 97 ed 0a f9 6b ab b1 58 89 eb 8b ba 25 a4 f0 8c 01 f8"));
}

void TestNls::vectors_data()
{
    QTest::addColumn<int>("set");
    QTest::newRow("set 1") << 1;
    QTest::newRow("set 2: zero top bytes, B below v") << 2;
}

// Each step is given the published inputs of the step before it, so a wrong value points at the
// single function that produced it.
void TestNls::vectors()
{
    QFETCH(int, set);
    const Vectors t = vectorSet(set);
    const QByteArray salt = testSalt();

    QCOMPARE(nls::credentialsHash(Name, Password), t.credentials);
    // x depends on the salt, the name and the password. The verifier v and the client secret are
    // both derived from it.
    const QByteArray x = nls::privateKeyDigest(salt, Name, Password);
    QCOMPARE(x, t.xDigest);
    QCOMPARE(nls::verifier(x), t.v);
    QCOMPARE(nls::publicKey(t.a), t.A);

    // The server's half, with its b.
    QCOMPARE(nls::serverKey(t.v, t.b), t.B);
    QCOMPARE(nls::scrambler(t.B), t.u);
    // The server's S uses A, v, u and its own b.
    QCOMPARE(nls::serverSecret(t.A, t.v, t.u, t.b), t.S);

    // The client's S uses B, x and a, and must equal the server's S, which is the core of the
    // exchange.
    QCOMPARE(nls::clientSecret(t.B, x, t.a), t.S);
    // K is 40 bytes, derived from the 32-byte S.
    QCOMPARE(nls::sessionKey(t.S), t.K);
    // M1 is bound to the name, the salt, both public keys and K. M2 is bound to A, M1 and K.
    QCOMPARE(nls::clientProof(Name, salt, t.A, t.B, t.K), t.M1);
    QCOMPARE(nls::serverProof(t.A, t.M1, t.K), t.M2);
}

// What the vectors were chosen to catch: each trap has to be present, or the vectors above
// would not catch the fault it stands for.
void TestNls::vectorTraps()
{
    const Vectors one = vectorSet(1);
    const Vectors two = vectorSet(2);
    QCOMPARE(testSalt().at(0), '\0');   // the salt is no string
    QCOMPARE(one.M1.at(0), '\0');       // a proof is no string either
    QCOMPARE(one.nameHash.at(0), '\0'); // ... nor H(UPPER(name))
    QCOMPARE(two.A.at(31), '\0');       // A padded at the high end
    QCOMPARE(two.S.at(31), '\0');       // S padded before K is cut from it
    QCOMPARE(QCryptographicHash::hash(two.B, QCryptographicHash::Sha1), two.hashB);
    // B < v (compare most significant bytes first): B - v must be taken modulo N.
    QByteArray b = two.B, v = two.v;
    std::reverse(b.begin(), b.end());
    std::reverse(v.begin(), v.end());
    QVERIFY(b < v);
    // u is the digest's first bytes read big-endian, not little-endian.
    QVERIFY(one.u != 0x7ae57f1e);
    QCOMPARE(nls::scrambler(one.B), 0x1e7fe57au);
}

// The same account is written in four case forms. Every row has to reproduce the set-1 x and M1.
void TestNls::caseOfNameAndPasswordDoesNotMatter_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("password");
    QTest::newRow("as typed") << QByteArray("NlsUser") << QByteArray("nlsPass1");
    QTest::newRow("upper") << QByteArray("NLSUSER") << QByteArray("NLSPASS1");
    QTest::newRow("lower") << QByteArray("nlsuser") << QByteArray("nlspass1");
    QTest::newRow("swapped") << QByteArray("nLSuSER") << QByteArray("NLSpASS1");
}

void TestNls::caseOfNameAndPasswordDoesNotMatter()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, password);
    const Vectors t = vectorSet(1);
    const QByteArray salt = testSalt();
    const QByteArray x = nls::privateKeyDigest(salt, name, password);
    QCOMPARE(x, t.xDigest);
    // The proof also hashes the name, so the name's case has to be folded there as well, not only
    // in x.
    QCOMPARE(
        nls::clientProof(name, salt, t.A, t.B, nls::sessionKey(nls::clientSecret(t.B, x, t.a))),
        t.M1);
    // Only ASCII letters change: other bytes stay as they are.
    QCOMPARE(nls::upperAscii(QByteArray("a\xe9z[") + name), QByteArray("A\xe9Z[") + name.toUpper());
}

// The ClientLogon call order is startWith(a), which gives A, then answer(salt, B), which must
// return Ok, then clientProof(), which gives M1, then serverProofMatches(M2).
void TestNls::clientLogonFollowsVectors()
{
    for (int set : {1, 2}) {
        const Vectors t = vectorSet(set);
        nls::ClientLogon logon(Name, Password);
        QCOMPARE(logon.startWith(t.a), t.A);
        QCOMPARE(logon.answer(testSalt(), t.B), nls::ClientLogon::Result::Ok);
        QCOMPARE(logon.clientProof(), t.M1);
        QVERIFY(logon.serverProofMatches(t.M2));
    }
}

void TestNls::clientRefusesZeroServerKey_data()
{
    QTest::addColumn<QByteArray>("serverKey");
    // All zeros and N itself both reduce to zero modulo N.
    QTest::newRow("zero") << QByteArray(32, '\0');
    QTest::newRow("N itself") << nls::modulus();
}

void TestNls::clientRefusesZeroServerKey()
{
    QFETCH(QByteArray, serverKey);
    QVERIFY(nls::isZeroModN(serverKey));
    nls::ClientLogon logon(Name, Password);
    // start() still produces A; the refusal comes only when B arrives.
    QVERIFY(!logon.start().isEmpty());
    // After a refused B there is no proof to send, and no server proof is accepted.
    QCOMPARE(logon.answer(testSalt(), serverKey), nls::ClientLogon::Result::ZeroServerKey);
    QVERIFY(logon.clientProof().isEmpty());
    QVERIFY(!logon.serverProofMatches(QByteArray(20, '\0')));
    // The free function refuses the same B by returning an empty result.
    QVERIFY(nls::clientSecret(serverKey, vectorSet(1).xDigest, vectorSet(1).a).isEmpty());
}

void TestNls::clientRejectsWrongServerProof()
{
    const Vectors t = vectorSet(1);
    nls::ClientLogon logon(Name, Password);
    logon.startWith(t.a);
    QCOMPARE(logon.answer(testSalt(), t.B), nls::ClientLogon::Result::Ok);
    QVERIFY(!logon.serverProofMatches(QByteArray(20, '\0'))); // what PvPGN sends on failure
    QVERIFY(!logon.serverProofMatches({}));
    QVERIFY(!logon.serverProofMatches(t.M1));
    // A single bit flipped in any one of the 20 bytes fails.
    for (int i = 0; i < 20; ++i) {
        QByteArray m2 = t.M2;
        m2[i] = char(m2[i] ^ 0x01);
        QVERIFY(!logon.serverProofMatches(m2));
    }
    // A correct proof with one extra byte also fails, so the length is part of the match.
    QVERIFY(!logon.serverProofMatches(t.M2 + '\0'));
    // A logon without an answer expects nothing.
    nls::ClientLogon fresh(Name, Password);
    fresh.startWith(t.a);
    QVERIFY(!fresh.serverProofMatches(t.M2));
    // A 31-byte salt is the wrong size, so answer() returns Failed.
    QCOMPARE(fresh.answer(QByteArray(31, 'x'), t.B), nls::ClientLogon::Result::Failed);
}

// Property: for any account, password, salt and secrets, an honest client and server agree
// on S, the client's proof is the one the server expects, and the server's proof passes;
// a wrong password never passes.
void TestNls::randomLogonsMeet()
{
    // A fixed seed makes every run draw the same 200 rounds, so a failing round can be reproduced.
    QRandomGenerator rng(0x4E4C53);
    // The length runs from min to max inclusive, and each byte from 0x20 to 0xFE, since
    // bounded(0xDF) returns 0 to 0xDE.
    auto randomText = [&](int min, int max) {
        QByteArray s;
        const int n = min + int(rng.bounded(max - min + 1));
        for (int i = 0; i < n; ++i)
            s.append(char(0x20 + rng.bounded(0xDF)));
        return s;
    };
    auto randomBytes = [&](int n) {
        QByteArray s(n, '\0');
        for (char& c : s)
            c = char(rng.bounded(256));
        return s;
    };
    // The server side is computed with the free functions, while the client side uses ClientLogon;
    // the two must meet.
    for (int round = 0; round < 200; ++round) {
        const QByteArray name = randomText(1, 15);
        const QByteArray password = randomText(1, 30);
        const QByteArray salt = randomBytes(32);
        // Some rounds with small or high-zero secrets, where padding matters.
        QByteArray a = randomBytes(32), b = randomBytes(32);
        // In rounds 1, 6, 11, and so on, a is a one-byte number from 1 to 255, because the wire
        // order is little-endian and only a[0] is non-zero.
        if (round % 5 == 1)
            a.fill('\0'), a[0] = char(1 + rng.bounded(255));
        // In rounds 2, 9, 16, and so on, b's top two bytes are zero.
        if (round % 7 == 2)
            b[31] = '\0', b[30] = '\0';

        const QByteArray v = nls::verifier(nls::privateKeyDigest(salt, name, password));
        nls::ClientLogon client(name, password);
        const QByteArray A = client.startWith(a);
        // A stays 32 bytes even when a is tiny, which is the padding these rounds exercise.
        QCOMPARE(A.size(), 32);
        const QByteArray B = nls::serverKey(v, b);
        QCOMPARE(B.size(), 32);
        const quint32 u = nls::scrambler(B);
        QCOMPARE(client.answer(salt, B), nls::ClientLogon::Result::Ok);

        const QByteArray S = nls::serverSecret(A, v, u, b);
        const QByteArray K = nls::sessionKey(S);
        QCOMPARE(nls::clientSecret(B, nls::privateKeyDigest(salt, name, password), a), S);
        const QByteArray M1 = nls::clientProof(name, salt, A, B, K);
        QCOMPARE(client.clientProof(), M1);
        QVERIFY(client.serverProofMatches(nls::serverProof(A, M1, K)));

        // The wrong password cannot be detected at answer(), which still returns Ok. It shows only
        // as a different M1.
        nls::ClientLogon impostor(name, password + 'x');
        impostor.startWith(a);
        QCOMPARE(impostor.answer(salt, B), nls::ClientLogon::Result::Ok);
        QVERIFY(impostor.clientProof() != M1);
    }
}

void TestNls::newAccountsGetFreshSalts()
{
    // Two accounts with the same credentials must get different 32-byte salts.
    const nls::NewAccount one = nls::newAccount(Name, Password);
    const nls::NewAccount two = nls::newAccount(Name, Password);
    QCOMPARE(one.salt.size(), 32);
    QCOMPARE(one.verifier.size(), 32);
    QVERIFY(one.salt != two.salt);
    QCOMPARE(one.verifier, nls::verifier(nls::privateKeyDigest(one.salt, Name, Password)));
    // The verifier ignores case, so lower-case name and upper-case password give the same v for
    // the same salt.
    QCOMPARE(two.verifier, nls::verifier(nls::privateKeyDigest(two.salt, "nlsuser", "NLSPASS1")));
}

void TestNls::secretsAreNeverZero()
{
    QByteArray previous;
    // Only consecutive secrets are compared with each other, not every pair.
    for (int i = 0; i < 50; ++i) {
        const QByteArray s = nls::randomSecret();
        QCOMPARE(s.size(), 32);
        QVERIFY(!nls::isZeroModN(s));
        QVERIFY(s != previous);
        previous = s;
    }
    // Each start() takes a fresh secret.
    nls::ClientLogon logon(Name, Password);
    QVERIFY(logon.start() != logon.start());
}

// Every function returns an empty result on wrong input sizes, for example a 31-byte salt, a
// 19-byte x or a 33-byte a.
void TestNls::badSizesGiveNothing()
{
    const Vectors t = vectorSet(1);
    QVERIFY(nls::privateKeyDigest(QByteArray(31, 'x'), Name, Password).isEmpty());
    QVERIFY(nls::verifier(QByteArray(19, 'x')).isEmpty());
    QVERIFY(nls::publicKey(QByteArray(33, 'x')).isEmpty());
    QVERIFY(nls::clientSecret(t.B.left(31), t.xDigest, t.a).isEmpty());
    QVERIFY(nls::serverKey(t.v, t.b.left(8)).isEmpty());
    QVERIFY(nls::serverSecret(t.A, t.v.left(1), t.u, t.b).isEmpty());
    QVERIFY(nls::sessionKey(t.S.left(30)).isEmpty());
    QVERIFY(nls::clientProof(Name, testSalt(), t.A, t.B, t.K.left(20)).isEmpty());
    QVERIFY(nls::serverProof(t.A, t.M1.left(19), t.K).isEmpty());
    // Two empty proofs do not count as the same proof.
    QVERIFY(!nls::sameProof({}, {}));
}

// Each frame is FF, then the message id, then a little-endian 16-bit total length that includes
// this 4-byte header, then the payload.
void TestNls::workedFrames_data()
{
    QTest::addColumn<QByteArray>("built");
    QTest::addColumn<QByteArray>("expected");
    const Vectors t = vectorSet(1);
    // Here 0x4C is 76 bytes: a 4-byte header, a 32-byte salt, a 32-byte v and the name's 8 bytes
    // with its NUL.
    QTest::newRow("SID_AUTH_ACCOUNTCREATE")
        << msg::authAccountCreate(testSalt(), t.v, Name)
        << hex("FF 52 4C 00 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 "
               "17 18 19 1A 1B 1C 1D 1E 1F 0F F5 6F 81 76 2E E5 3C B5 B0 CB B1 1D C7 A7 8B 5F 8A "
               "4D F5 9C 3F 9C 82 3F EE 8C 57 E9 46 B9 58 4E 6C 73 55 73 65 72 00");
    // Here 0x2C is 44 bytes: a 4-byte header, the 32-byte A and the 8-byte name.
    QTest::newRow("SID_AUTH_ACCOUNTLOGON")
        << msg::authAccountLogon(t.A, Name)
        << hex("FF 53 2C 00 E8 2F A4 45 E4 D6 D4 CE D3 A6 31 2B D1 E3 D8 42 B8 6A 21 10 5B CE 39 "
               "0B F1 52 5B B9 7F 7A 38 53 4E 6C 73 55 73 65 72 00");
    // Here 0x18 is 24 bytes: a 4-byte header and the 20-byte M1.
    QTest::newRow("SID_AUTH_ACCOUNTLOGONPROOF")
        << msg::authAccountLogonProof(t.M1)
        << hex("FF 54 18 00 00 A6 AA BB EB 6B 89 83 C0 36 63 1E 94 CD 8F 63 30 1A 7D D8");
    // Only the product and the version byte are set; the frame's other fields come from
    // AuthInfoFields' defaults. The whole frame is 0x3A, or 58, bytes.
    msg::AuthInfoFields info;
    info.product = "3RAW";
    info.versionByte = 0x1C;
    QTest::newRow("SID_AUTH_INFO for WAR3")
        << msg::authInfo(info)
        << hex("FF 50 3A 00 00 00 00 00 36 38 58 49 33 52 41 57 1C 00 00 00 00 00 00 00 00 00 00 "
               "00 00 00 00 00 09 04 00 00 09 04 00 00 55 53 41 00 55 6E 69 74 65 64 20 53 74 61 "
               "74 65 73 00");
}

void TestNls::workedFrames()
{
    QFETCH(QByteArray, built);
    QFETCH(QByteArray, expected);
    // Spaced hex makes a failure show which byte differs.
    QCOMPARE(built.toHex(' '), expected.toHex(' '));
}

// A status of 0 needs the 32-byte salt and the 32-byte key. A non-zero status is read either alone
// or with both fields, but a partial field fails.
void TestNls::parseAccountLogon_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<quint32>("status");
    QTest::addColumn<QByteArray>("salt");
    QTest::addColumn<QByteArray>("serverKey");
    const Vectors t = vectorSet(1);
    const QByteArray zeros(32, '\0');
    QTest::newRow("accepted, set 1")
        << hex("00 00 00 00") + testSalt() + t.B << true << 0u << testSalt() << t.B;
    QTest::newRow("no such account, as PvPGN sends it")
        << hex("01 00 00 00") + zeros + zeros << true << 1u << zeros << zeros;
    QTest::newRow("refusal ending after the status")
        << hex("05 00 00 00") << true << 5u << QByteArray() << QByteArray();
    QTest::newRow("trailing bytes ignored")
        << hex("00 00 00 00") + testSalt() + t.B + "xyz" << true << 0u << testSalt() << t.B;
    QTest::newRow("accepted without salt")
        << hex("00 00 00 00") << false << 0u << QByteArray() << QByteArray();
    QTest::newRow("key cut short") << hex("00 00 00 00") + testSalt() + t.B.left(31) << false << 0u
                                   << QByteArray() << QByteArray();
    QTest::newRow("refusal cut short")
        << hex("01 00 00 00 00 00") << false << 1u << QByteArray() << QByteArray();
    QTest::newRow("no status") << hex("00 00 00") << false << 0u << QByteArray() << QByteArray();
}

void TestNls::parseAccountLogon()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, ok);
    in::AccountLogon out;
    const QString fault = in::parseAccountLogon(payload, out);
    // An empty fault string means the payload was accepted; the fields are checked only then.
    QCOMPARE(fault.isEmpty(), ok);
    if (!ok)
        return;
    QTEST(out.status, "status");
    QTEST(out.salt, "salt");
    QTEST(out.serverKey, "serverKey");
}

// The statuses 0x00 and 0x0E need the 20-byte proof. Only 0x0F reads a NUL-terminated text after
// the proof, and other statuses ignore any bytes that follow.
void TestNls::parseLogonProof_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<quint32>("status");
    QTest::addColumn<QByteArray>("proof");
    QTest::addColumn<QByteArray>("text");
    const Vectors t = vectorSet(1);
    const QByteArray zeros(20, '\0');
    const QByteArray locked = "This account has been locked by PeerAdmin for 59 minutes 59 seconds "
                              "with a reason \"probe test\"";
    QTest::newRow("0x0E with M2, as PvPGN sends it")
        << hex("0E 00 00 00") + t.M2 << true << 0x0Eu << t.M2 << QByteArray();
    QTest::newRow("0x00 with M2") << hex("00 00 00 00") + t.M2 << true << 0u << t.M2
                                  << QByteArray();
    QTest::newRow("wrong password")
        << hex("02 00 00 00") + zeros << true << 2u << zeros << QByteArray();
    QTest::newRow("locked, with text")
        << hex("0F 00 00 00") + zeros + locked + '\0' << true << 0x0Fu << zeros << locked;
    QTest::newRow("0x0F without text")
        << hex("0F 00 00 00") + zeros << true << 0x0Fu << zeros << QByteArray();
    QTest::newRow("refusal without proof")
        << hex("02 00 00 00") << true << 2u << QByteArray() << QByteArray();
    QTest::newRow("text only read with 0x0F")
        << hex("02 00 00 00") + zeros + "abc" << true << 2u << zeros << QByteArray();
    QTest::newRow("success without proof")
        << hex("0E 00 00 00") << false << 0x0Eu << QByteArray() << QByteArray();
    QTest::newRow("proof cut short")
        << hex("00 00 00 00") + t.M2.left(19) << false << 0u << QByteArray() << QByteArray();
    // With 0x0F, text that lacks its NUL terminator is rejected.
    QTest::newRow("0x0F text without terminator")
        << hex("0F 00 00 00") + zeros + "locked" << false << 0x0Fu << QByteArray() << QByteArray();
}

void TestNls::parseLogonProof()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, ok);
    in::LogonProof out;
    const QString fault = in::parseLogonProof(payload, out);
    QCOMPARE(fault.isEmpty(), ok);
    if (!ok)
        return;
    QTEST(out.status, "status");
    QTEST(out.serverProof, "proof");
    QTEST(out.text, "text");
}

// The payload is a logon type, four more 32-bit fields and two NUL-terminated strings. Whatever
// follows is taken as the signature.
void TestNls::authInfoSignature()
{
    PacketWriter w;
    // After the logon type 2 come two 32-bit values and two zero fields, then the archive name and
    // the formula.
    w.u32(2).u32(0x11).u32(0x22).u32(0).u32(0).cstring("ver-IX86-1.mpq").cstring("A=1 B=2");
    const QByteArray head = w.payload();
    in::AuthInfo info;
    QVERIFY(in::parseAuthInfo(head + QByteArray(128, '\0'), info).isEmpty());
    QCOMPARE(info.logonType, 2u);
    QCOMPARE(info.formula, QByteArray("A=1 B=2"));
    QCOMPARE(info.signature, QByteArray(128, '\0'));
    // Any length is taken: only the game checks the signature.
    QVERIFY(in::parseAuthInfo(head + "short", info).isEmpty());
    QCOMPARE(info.signature, QByteArray("short"));
    // With nothing after the formula, the signature is empty and the parse still succeeds.
    QVERIFY(in::parseAuthInfo(head, info).isEmpty());
    QVERIFY(info.signature.isEmpty());
}

QTEST_GUILESS_MAIN(TestNls)
#include "tst_nls.moc"
