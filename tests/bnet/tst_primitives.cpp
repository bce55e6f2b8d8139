/*
 * Tests the protocol building blocks of the bnet library with Qt Test. The hash functions and
 * message builders are checked against fixed byte vectors, and PacketWriter and PacketReader are
 * checked at their size limits. FrameSplitter is checked for reassembly and for refusing bad
 * streams. A seeded fuzz round trip pipes writer frames, plain and mutated, through the splitter
 * into the reader and every server-message parser. The product table and the id-to-name lookups
 * are checked last, and the anonymous-namespace helpers are shared by several of these slots.
 */
#include "bnet/BnlsChecksum.h"
#include "bnet/Incoming.h"
#include "bnet/Messages.h"
#include "bnet/Packet.h"
#include "bnet/Products.h"
#include "bnet/Protocol.h"
#include "bnet/XSha1.h"

#include <QRandomGenerator>
#include <QTest>

using namespace bnet;

namespace {

// Lets vectors be written as spaced, wrapped hex text: spaces and newlines are stripped before
// decoding.
QByteArray hex(const char* spaced)
{
    return QByteArray::fromHex(QByteArray(spaced).replace(' ', "").replace('\n', ""));
}

// Drains every complete frame the splitter holds. It stops at the first non-Frame result (NeedMore
// or Error) and hands that result back through last when the caller asks for it.
QList<Frame> splitAll(FrameSplitter& splitter, FrameSplitter::Result* last = nullptr)
{
    QList<Frame> frames;
    Frame f;
    FrameSplitter::Result r;
    while ((r = splitter.next(f)) == FrameSplitter::Result::Frame)
        frames.append(f);
    if (last)
        *last = r;
    return frames;
}

// Runs every server-message parser over a payload; a parse that succeeds must have stayed
// inside it.
void parseAsEveryMessage(const QByteArray& p)
{
    // Each parser reports success with an empty returned string. The bound then checks that the
    // variable-length fields, plus the fixed bytes counted by the constant, fit in the payload.
    in::ChatEvent event;
    if (in::parseChatEvent(p, event).isEmpty())
        QVERIFY(event.user.size() + event.text.size() + 26 <= p.size());
    in::AuthInfo info;
    if (in::parseAuthInfo(p, info).isEmpty())
        QVERIFY(info.mpqName.size() + info.formula.size() + 22 <= p.size());
    in::Status status;
    if (in::parseStatus(p, status).isEmpty())
        QVERIFY(p.size() >= 4);
    in::EnterChat enter;
    if (in::parseEnterChat(p, enter).isEmpty())
        QVERIFY(enter.uniqueName.size() + enter.statstring.size() + enter.account.size() + 3 <=
                p.size());
    // MessageBox and VersionByte results are not checked; these two parses only must not crash or
    // read out of bounds.
    in::MessageBox box;
    in::parseMessageBox(p, box);
    in::VersionByte version;
    in::parseVersionByte(p, version);
    in::VersionCheck check;
    // The size bound applies only when the parsed message itself reports success, since a failure
    // reply may carry no data.
    if (in::parseVersionCheck(p, check).isEmpty() && check.success)
        QVERIFY(check.exeInfo.size() + 21 <= p.size());
    in::CdKey key;
    if (in::parseCdKey(p, key).isEmpty() && key.success)
        QCOMPARE(key.keyBlock.size(), in::KeyBlockSize);
    in::CdKeyEx keys;
    if (in::parseCdKeyEx(p, keys).isEmpty())
        QVERIFY(keys.keys.size() * (4 + in::KeyBlockSize) + 10 <= p.size());
    in::AccountLogon logon;
    if (in::parseAccountLogon(p, logon).isEmpty())
        QVERIFY(4 + logon.salt.size() + logon.serverKey.size() <= p.size());
    in::LogonProof proof;
    if (in::parseLogonProof(p, proof).isEmpty())
        QVERIFY(4 + proof.serverProof.size() + proof.text.size() <= p.size());
}

} // namespace

// Each private slot is a Qt Test case; slots ending in _data supply table rows to the slot of the
// same name.
class TestPrimitives : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void xsha1Vectors_data();
    void xsha1Vectors();
    void xsha1EmptyInputIsInitialValues();
    void passwordHashLowerCases();
    void doubleHash();
    void bnlsChecksum_data();
    void bnlsChecksum();
    void workedFrames_data();
    void workedFrames();
    void writerRefusesOversizedFrames();
    void writerCutsStringAtNul();
    void readerStaysInsideFrame();
    void readerCstringNeedsTerminator();
    void splitterReassembles_data();
    void splitterReassembles();
    void splitterRejects_data();
    void splitterRejects();
    void randomizedParsing();
    void productTableIsConsistent();
    void everyMessageIdHasAName();
};

void TestPrimitives::xsha1Vectors_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("digest");
    // Sixty digit bytes, so the two rows below give inputs of 64 and 68 bytes.
    const QByteArray digits = QByteArray("0123456789").repeated(6);
    QTest::newRow("password") << QByteArray("password")
                              << hex("ec c8 0d 1d 76 e7 58 c0 b9 da 8c 25 ff 10 6a ff 8e 24 29 16");
    QTest::newRow("abc") << QByteArray("abc")
                         << hex("7a 7a f5 7b 99 e9 1b cc e6 dc 75 f9 81 fe 22 55 d6 c8 78 ab");
    QTest::newRow("fox") << QByteArray("The quick brown fox jumps over the lazy dog")
                         << hex("a0 db 6e 70 61 60 33 a7 b5 fd da 37 ce e2 d4 3f 2d a1 02 88");
    QTest::newRow("one full block") << digits + "0123"
                                    << hex("81 05 28 f4 93 4a 61 27 b2 d4 a5 23 9f cc 39 f5 "
                                           "ea 7a 8d 2a");
    QTest::newRow("two blocks") << digits + "01234567"
                                << hex("42 eb b0 8b 07 f6 ab c0 a3 91 0e a7 ea 3b aa cb c1 31 "
                                       "50 72");
}

void TestPrimitives::xsha1Vectors()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, digest);
    QCOMPARE(xsha1(input).toHex(' '), digest.toHex(' '));
}

void TestPrimitives::xsha1EmptyInputIsInitialValues()
{
    // The empty input must hash to exactly these 20 bytes.
    QCOMPARE(xsha1({}).toHex(' '),
             hex("01 23 45 67 89 ab cd ef fe dc ba 98 76 54 32 10 f0 e1 d2 c3").toHex(' '));
}

void TestPrimitives::passwordHashLowerCases()
{
    // passwordHash lower-cases before hashing, so mixed case must equal the hash of the
    // all-lower-case string.
    QCOMPARE(passwordHash(QStringLiteral("PassWORD")), xsha1("password"));
}

void TestPrimitives::doubleHash()
{
    // The expected 20 bytes reappear inside the SID_LOGONRESPONSE2 frame below, which ties the
    // builder to this function.
    QCOMPARE(doubleHashPassword(0x12345678, 0x9ABCDEF0, QStringLiteral("password")).toHex(' '),
             hex("b9 90 09 50 09 49 39 d6 9b 98 ea 3e c8 25 88 0c 51 b4 7a 8b").toHex(' '));
    // Upper case in the password must not change the proof.
    QCOMPARE(doubleHashPassword(0x12345678, 0x9ABCDEF0, QStringLiteral("PASSWORD")),
             doubleHashPassword(0x12345678, 0x9ABCDEF0, QStringLiteral("password")));
}

void TestPrimitives::bnlsChecksum_data()
{
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<quint32>("serverCode");
    QTest::addColumn<quint32>("checksum");
    // A serverCode written as 0x0123ABCD is expected to produce the checksum 0x12FDED88, the same
    // value the BNLS_AUTHORIZEPROOF row below sends.
    QTest::newRow("Sample") << QByteArray("Sample") << 0x0123ABCDu << 0x12FDED88u;
    QTest::newRow("Checksums") << QByteArray("Checksums") << 0xBAADF00Du << 0x0098F911u;
}

void TestPrimitives::bnlsChecksum()
{
    QFETCH(QByteArray, password);
    QFETCH(quint32, serverCode);
    QFETCH(quint32, checksum);
    QCOMPARE(bnet::bnlsChecksum(password, serverCode), checksum);
}

void TestPrimitives::workedFrames_data()
{
    QTest::addColumn<QByteArray>("built");
    QTest::addColumn<QByteArray>("expected");

    msg::AuthInfoFields info;
    info.product = "RATS";
    info.versionByte = 0xD3;
    // BNCS frames are FF, id, then a little-endian u16 total length that includes the 4-byte
    // header; this frame is 0x3A = 58 bytes.
    QTest::newRow("SID_AUTH_INFO")
        << msg::authInfo(info)
        << hex("FF 50 3A 00 00 00 00 00 36 38 58 49 52 41 54 53 D3 00 00 00 00 00 00 00 00 00 00 "
               "00 00 00 00 00 09 04 00 00 09 04 00 00 55 53 41 00 55 6E 69 74 65 64 20 53 74 61 "
               "74 65 73 00");
    // 0x29 = 41 = 4 header + two little-endian u32 tokens + 20-byte proof + "testuser" with its
    // NUL.
    QTest::newRow("SID_LOGONRESPONSE2")
        << msg::logonResponse2(0x12345678, 0x9ABCDEF0, QStringLiteral("password"), "testuser")
        << hex("FF 3A 29 00 78 56 34 12 F0 DE BC 9A B9 90 09 50 09 49 39 D6 9B 98 EA 3E C8 25 88 "
               "0C 51 B4 7A 8B 74 65 73 74 75 73 65 72 00");
    // 0x21 = 33 = 4 + 20-byte hash + 9-byte name; the hash is the xsha1 vector of the "password"
    // row.
    QTest::newRow("SID_CREATEACCOUNT2")
        << msg::createAccount2(QStringLiteral("password"), "testuser")
        << hex("FF 3D 21 00 EC C8 0D 1D 76 E7 58 C0 B9 DA 8C 25 FF 10 6A FF 8E 24 29 16 74 65 73 "
               "74 75 73 65 72 00");
    // An empty second string still writes its NUL, giving 4 + 9 + 1 = 14 = 0x0E.
    QTest::newRow("SID_ENTERCHAT")
        << msg::enterChat("testuser", {}) << hex("FF 0A 0E 00 74 65 73 74 75 73 65 72 00 00");
    QTest::newRow("SID_JOINCHANNEL") << msg::joinChannel(0x02, "Op Test")
                                     << hex("FF 0C 10 00 02 00 00 00 4F 70 20 54 65 73 74 00");
    QTest::newRow("SID_CHATCOMMAND")
        << msg::chatCommand("/w Someone hi")
        << hex("FF 0E 12 00 2F 77 20 53 6F 6D 65 6F 6E 65 20 68 69 00");
    QTest::newRow("SID_NULL") << msg::null() << hex("FF 00 04 00");
    // BNLS frames are a little-endian u16 total length including the 3-byte header, then the id;
    // here 7 bytes carry the u32 0x12FDED88 little-endian.
    QTest::newRow("BNLS_AUTHORIZEPROOF")
        << msg::bnlsAuthorizeProof(0x12FDED88) << hex("07 00 0F 88 ED FD 12");
    QTest::newRow("BNLS_NULL") << msg::bnlsNull() << hex("03 00 00");

    // The payload (header included) offset 24 holds these two fields. The IP goes out in network
    // order C0 A8 01 02, while the bias -120 goes out as little-endian 0xFFFFFF88, which is 88 FF
    // FF FF.
    info.localIp = 0xC0A80102; // 192.168.1.2
    info.timeZoneBias = -120;
    const QByteArray withIp = msg::authInfo(info);
    QTest::newRow("local IP and bias") << withIp.mid(24, 8) << hex("C0 A8 01 02 88 FF FF FF");
}

void TestPrimitives::workedFrames()
{
    QFETCH(QByteArray, built);
    QFETCH(QByteArray, expected);
    QCOMPARE(built.toHex(' '), expected.toHex(' '));
}

void TestPrimitives::writerRefusesOversizedFrames()
{
    PacketWriter w;
    // A payload of 0xFFFB bytes fills a BNCS frame (4-byte header) to exactly 0xFFFF, while a BNLS
    // frame (3-byte header) comes out one byte shorter.
    w.bytes(QByteArray(0xFFFF - 4, 'x'));
    QCOMPARE(w.bncsFrame(0x0E).size(), 0xFFFF);
    QCOMPARE(w.bnlsFrame(0x01).size(), 0xFFFF - 1);
    // One more byte would make a BNCS frame 0x10000, which the u16 length cannot hold, so it comes
    // back empty; BNLS still fits at 0xFFFF.
    w.u8(0);
    QVERIFY(w.bncsFrame(0x0E).isEmpty());
    QCOMPARE(w.bnlsFrame(0x01).size(), 0xFFFF);
    w.u8(0);
    QVERIFY(w.bnlsFrame(0x01).isEmpty());
}

void TestPrimitives::writerCutsStringAtNul()
{
    PacketWriter w;
    // Only the bytes before the embedded NUL are written, followed by one terminator.
    w.cstring(QByteArray("ab\0cd", 5));
    QCOMPARE(w.payload(), QByteArray("ab\0", 3));
}

void TestPrimitives::readerStaysInsideFrame()
{
    PacketReader r(hex("01 02 03 04 05 06"));
    quint32 v = 0;
    QVERIFY(r.u32(v));
    // Integers are read little-endian: bytes 01 02 03 04 give 0x04030201.
    QCOMPARE(v, 0x04030201u);
    quint32 untouched = 0xDEADBEEF;
    // Only 2 bytes remain, so the 4-byte read fails and must leave its output untouched.
    QVERIFY(!r.u32(untouched));
    QCOMPARE(untouched, 0xDEADBEEFu);
    QVERIFY(!r.ok());
    // Once failed, even a read that would fit is refused.
    quint8 b = 0;
    QVERIFY(!r.u8(b));
    // A failed read also drops everything left in the frame.
    QCOMPARE(r.remaining(), 0);

    PacketReader neg(hex("01 02"));
    QByteArray out;
    // A negative count is refused instead of being treated as a length.
    QVERIFY(!neg.bytes(-1, out));
    PacketReader signedRead(hex("FF FF FF FF"));
    qint32 s = 0;
    QVERIFY(signedRead.i32(s));
    QCOMPARE(s, -1);
}

void TestPrimitives::readerCstringNeedsTerminator()
{
    PacketReader r(QByteArray("one\0two", 7));
    QByteArray s;
    QVERIFY(r.cstring(s));
    QCOMPARE(s, QByteArray("one"));
    // "two" has no terminator, so the read fails, keeps s as it was and puts the reader into the
    // failed state.
    QVERIFY(!r.cstring(s));
    QCOMPARE(s, QByteArray("one"));
    QVERIFY(!r.ok());

    // A lone NUL is a valid empty string that consumes the whole frame.
    PacketReader empty(QByteArray("\0", 1));
    QVERIFY(empty.cstring(s));
    QVERIFY(s.isEmpty());
    QVERIFY(empty.atEnd());
}

void TestPrimitives::splitterReassembles_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<int>("frames");
    // Frames with ids 0x25, 0x00 and 0x0E; the last one carries the payload 61 00.
    QTest::newRow("bncs") << int(FrameSplitter::Protocol::Bncs)
                          << hex("FF 25 08 00 01 02 03 04 FF 00 04 00 FF 0E 06 00 61 00") << 3;
    // Lengths 7, 3 and 4; the last frame has id 0x10 and the single payload byte AA.
    QTest::newRow("bnls") << int(FrameSplitter::Protocol::Bnls)
                          << hex("07 00 0F 88 ED FD 12 03 00 00 04 00 10 AA") << 3;
}

void TestPrimitives::splitterReassembles()
{
    QFETCH(int, protocol);
    QFETCH(QByteArray, stream);
    QFETCH(int, frames);
    const auto p = FrameSplitter::Protocol(protocol);

    FrameSplitter whole(p);
    whole.feed(stream);
    FrameSplitter::Result last;
    const QList<Frame> expected = splitAll(whole, &last);
    QCOMPARE(expected.size(), frames);
    // Once the whole stream is split, nothing may remain buffered and the splitter waits for more.
    QCOMPARE(last, FrameSplitter::Result::NeedMore);
    QCOMPARE(whole.buffered(), 0);

    // Byte by byte gives the same frames.
    FrameSplitter bytewise(p);
    QList<Frame> got;
    // Feeding one byte at a time checks that headers and payloads split across feeds are
    // reassembled the same way.
    for (char c : std::as_const(stream)) {
        bytewise.feed(QByteArray(1, c));
        got += splitAll(bytewise);
    }
    QCOMPARE(got.size(), frames);
    for (int i = 0; i < frames; ++i) {
        QCOMPARE(got[i].id, expected[i].id);
        QCOMPARE(got[i].payload, expected[i].payload);
    }
    QCOMPARE(expected.first().id, p == FrameSplitter::Protocol::Bncs ? quint8(0x25) : quint8(0x0F));
}

void TestPrimitives::splitterRejects_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<int>("maxFrame");
    QTest::addColumn<QString>("fault");
    const int bncs = int(FrameSplitter::Protocol::Bncs);
    const int bnls = int(FrameSplitter::Protocol::Bnls);
    // The second row has a valid SID_NULL frame followed by a 00 where the next FF header byte
    // should be.
    QTest::newRow("bad header byte") << bncs << hex("FE 0F 04 00") << 0xFFFF << "header byte 0xFE";
    QTest::newRow("bad header after a good frame")
        << bncs << hex("FF 00 04 00 00") << 0xFFFF << "header byte 0x00";
    // BNCS lengths below 4 and BNLS lengths below 3 cannot even cover the header.
    QTest::newRow("bncs length below header") << bncs << hex("FF 0F 03 00") << 0xFFFF << "below";
    QTest::newRow("bncs zero length") << bncs << hex("FF 0F 00 00") << 0xFFFF << "below";
    QTest::newRow("bnls length below header") << bnls << hex("02 00 01") << 0xFFFF << "below";
    // 01 01 is 257 little-endian, one over the 256 limit passed to the splitter.
    QTest::newRow("bncs over limit") << bncs << hex("FF 0F 01 01") << 256 << "exceeds";
    QTest::newRow("bnls over limit") << bnls << hex("01 01 01") << 256 << "exceeds";
}

void TestPrimitives::splitterRejects()
{
    QFETCH(int, protocol);
    QFETCH(QByteArray, stream);
    QFETCH(int, maxFrame);
    QFETCH(QString, fault);
    FrameSplitter s(FrameSplitter::Protocol(protocol), maxFrame);
    s.feed(stream);
    FrameSplitter::Result last;
    splitAll(s, &last);
    QCOMPARE(last, FrameSplitter::Result::Error);
    // Faults are matched by substring, so the error text may carry more detail.
    QVERIFY2(s.error().contains(fault), qPrintable(s.error()));
    // The stream stays refused until reset.
    s.feed(hex("FF 00 04 00"));
    Frame f;
    QCOMPARE(s.next(f), FrameSplitter::Result::Error);
    // Only reset clears the error; the stream fed after it uses the header form of the row's
    // protocol.
    s.reset();
    s.feed(protocol == int(FrameSplitter::Protocol::Bncs) ? hex("FF 00 04 00") : hex("03 00 00"));
    QCOMPARE(s.next(f), FrameSplitter::Result::Frame);
}

// Random frames, then the same frames mutated, fed in random slices to both splitters; every
// frame that comes out is read with a random sequence of field reads. Nothing may crash (the
// test build runs under ASan/UBSan), no read may see past the frame, and untouched streams
// must come out exactly as they went in.
void TestPrimitives::randomizedParsing()
{
    // A fixed seed makes any failing round reproducible.
    QRandomGenerator rng(20261212);
    int framesSeen = 0;
    int errorsSeen = 0;
    for (int round = 0; round < 3000; ++round) {
        const bool bncs = rng.bounded(2) == 0;
        const auto protocol = bncs ? FrameSplitter::Protocol::Bncs : FrameSplitter::Protocol::Bnls;
        QList<Frame> sent;
        QByteArray stream;
        const int count = 1 + rng.bounded(6);
        for (int i = 0; i < count; ++i) {
            Frame f;
            f.id = quint8(rng.bounded(256));
            // About one frame in ten gets a payload of up to 1999 bytes, which still stays far
            // below the frame limit, so the writer never returns an empty frame here.
            const int len = rng.bounded(10) == 0 ? rng.bounded(2000) : rng.bounded(40);
            for (int k = 0; k < len; ++k)
                f.payload.append(char(rng.bounded(256)));
            PacketWriter w;
            w.bytes(f.payload);
            stream += bncs ? w.bncsFrame(f.id) : w.bnlsFrame(f.id);
            sent.append(f);
        }
        // Odd rounds get 1 to 4 random overwrites, truncations or inserted bytes.
        const bool mutate = round % 2 == 1;
        if (mutate) {
            const int edits = 1 + rng.bounded(4);
            for (int e = 0; e < edits && !stream.isEmpty(); ++e) {
                const int at = rng.bounded(int(stream.size()));
                switch (rng.bounded(3)) {
                case 0:
                    stream[at] = char(rng.bounded(256));
                    break;
                case 1:
                    stream.truncate(at);
                    break;
                default:
                    stream.insert(at, char(rng.bounded(256)));
                    break;
                }
            }
        }

        FrameSplitter splitter(protocol);
        QList<Frame> got;
        qsizetype pos = 0;
        FrameSplitter::Result last = FrameSplitter::Result::NeedMore;
        // Feeding stops at the first Error, because the splitter refuses everything after it until
        // reset.
        while (pos < stream.size() && last != FrameSplitter::Result::Error) {
            const qsizetype n = qMin<qsizetype>(1 + rng.bounded(64), stream.size() - pos);
            splitter.feed(stream.mid(pos, n));
            pos += n;
            got += splitAll(splitter, &last);
        }
        // Adds one for each round that ends in Error.
        errorsSeen += last == FrameSplitter::Result::Error;
        if (last == FrameSplitter::Result::Error)
            QVERIFY(!splitter.error().isEmpty());

        for (const Frame& f : std::as_const(got)) {
            ++framesSeen;
            QVERIFY(f.payload.size() <= 0xFFFF);
            PacketReader r(f.payload);
            qsizetype consumed = 0;
            for (int step = 0; step < 12; ++step) {
                const qsizetype before = r.remaining();
                bool ok = false;
                QByteArray s;
                switch (rng.bounded(5)) {
                case 0: {
                    quint8 v;
                    ok = r.u8(v);
                    break;
                }
                case 1: {
                    quint16 v;
                    ok = r.u16(v);
                    break;
                }
                case 2: {
                    quint32 v;
                    ok = r.u32(v);
                    break;
                }
                case 3:
                    ok = r.cstring(s);
                    if (ok)
                        QVERIFY(!s.contains('\0'));
                    break;
                default:
                    ok = r.bytes(rng.bounded(300), s);
                    break;
                }
                // A failed read must have dropped the rest of the frame, as readerStaysInsideFrame
                // requires.
                if (ok)
                    consumed += before - r.remaining();
                else
                    QCOMPARE(r.remaining(), 0);
                // The loop breaks after the first failure, so ok() must mirror the result of the
                // last read.
                QCOMPARE(ok, r.ok());
                if (!ok)
                    break;
            }
            QVERIFY(consumed <= f.payload.size());
            parseAsEveryMessage(f.payload);
        }

        // Unmutated streams must end waiting for more, with every frame's id and payload intact
        // and in order.
        if (!mutate) {
            QCOMPARE(last, FrameSplitter::Result::NeedMore);
            QCOMPARE(got.size(), sent.size());
            for (int i = 0; i < sent.size(); ++i) {
                QCOMPARE(got[i].id, sent[i].id);
                QCOMPARE(got[i].payload, sent[i].payload);
            }
        }
    }
    // These totals confirm that the run produced plenty of frames and hit the error path at least
    // once.
    QVERIFY(framesSeen > 3000);
    QVERIFY(errorsSeen > 0);
}

// Every part of the program looks products up in the one table: a row whose wire form is not
// its code reversed, or two rows with one code or BNLS id, would make the bot, the component
// and the local server disagree.
void TestPrimitives::productTableIsConsistent()
{
    QSet<QByteArray> codes;
    QSet<quint32> ids;
    for (const bnet::Product& p : bnet::products()) {
        // A row's wire form must be its code reversed byte by byte.
        QByteArray wire(p.code);
        std::reverse(wire.begin(), wire.end());
        QCOMPARE(QByteArray(p.wire), wire);
        QVERIFY(p.keyCount == 1 || p.keyCount == 2);
        QVERIFY2(!codes.contains(p.code), p.code);
        QVERIFY2(!ids.contains(p.bnlsId), p.code);
        codes.insert(p.code);
        ids.insert(p.bnlsId);
        // Both lookups must return the table row itself, not a copy.
        QCOMPARE(bnet::productByCode(p.code), &p);
        QCOMPARE(bnet::productByBnlsId(p.bnlsId), &p);
    }
    // productByCode matches only exact code strings, and neither of these strings may find a row.
    QCOMPARE(bnet::productByCode("star"), nullptr);
    QCOMPARE(bnet::productByCode("RATS"), nullptr);
}

// Faults and log lines name the message; an id without a name still shows its number.
void TestPrimitives::everyMessageIdHasAName()
{
    for (quint8 id :
         {bnet::sid::Null, bnet::sid::EnterChat, bnet::sid::ChatEvent, bnet::sid::FloodDetected,
          bnet::sid::AuthInfo, bnet::sid::AuthAccountLogonProof})
        QVERIFY2(bnet::sidName(id).startsWith(QLatin1String("SID_")),
                 qPrintable(bnet::sidName(id)));
    for (quint8 id : {bnet::bnls::Null, bnet::bnls::CdKeyEx, bnet::bnls::IpBan})
        QVERIFY2(bnet::bnlsName(id).startsWith(QLatin1String("BNLS_")),
                 qPrintable(bnet::bnlsName(id)));
    // Ids without a name fall back to their number as two upper-case hex digits.
    QCOMPARE(bnet::sidName(0x7A), QStringLiteral("message 0x7A"));
    QCOMPARE(bnet::bnlsName(0x05), QStringLiteral("BNLS message 0x05"));
}

// Runs the tests without a GUI application; the moc include is needed because the Q_OBJECT class
// is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestPrimitives)
#include "tst_primitives.moc"
