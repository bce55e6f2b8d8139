/*
 * Answers BNLS requests for a test server. handle first enforces the RefuseAuthorization mode and
 * drops Null messages, then dispatches each remaining message id through handlerFor to one on*
 * method. Each handler parses its payload with PacketReader, closes the connection through
 * malformed when the payload is short or bad, and writes a framed reply through the
 * ConnectionHost. Per-connection state (bot id, server code, authorization flags) lives on the
 * Connection. The service itself keeps per-product version-byte overrides, per-key statuses and
 * every key it encoded, indexed by public value. The static keyValues, keyHash, exeVersion and
 * exeChecksum depend only on their arguments, so the same inputs always reproduce the same reply
 * values.
 */
#include "BnlsService.h"

#include "ServerParts.h"

#include "bnet/BnlsChecksum.h"
#include "bnet/Products.h"
#include "bnet/Protocol.h"
#include "bnet/XSha1.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace testserver {

namespace {

// The version byte each game's last release announces (what this server takes unless
// told otherwise). No published one for the Japanese StarCraft; any value works against this
// server as long as both of its halves agree.
quint32 releaseVersionByte(QByteArrayView code)
{
    // Codes arrive upper-cased from versionByte. Any code not listed here, the empty one included,
    // yields 0, and that 0 is still sent as the version byte.
    if (code == "STAR" || code == "SEXP")
        return 0xD3;
    if (code == "W2BN")
        return 0x4F;
    if (code == "D2DV" || code == "D2XP")
        return 0x0E;
    if (code == "JSTR")
        return 0xA9;
    if (code == "WAR3" || code == "W3XP")
        return 0x1C;
    return 0;
}

quint32 random32()
{
    // Supplies the server code for BNLS_AUTHORIZE and the client tokens for key encoding, so these
    // differ from request to request.
    return QRandomGenerator::global()->generate();
}

QByteArray normalizedKey(const QByteArray& key)
{
    // Dashes and spaces are dropped and the rest upper-cased, so "abcd-efgh" and "ABCD EFGH" both
    // become "ABCDEFGH" and share one status entry and one set of key values.
    QByteArray out;
    for (char ch : key)
        if (ch != '-' && ch != ' ')
            out.append(ch);
    return out.toUpper();
}

bool keyShapeOk(const QByteArray& key)
{
    // Only 13, 16 or 26 characters pass. A 13-character key must be all digits; the longer ones
    // may mix digits and upper-case letters.
    if (key.size() != 13 && key.size() != 16 && key.size() != 26)
        return false;
    for (char ch : key) {
        const bool digit = ch >= '0' && ch <= '9';
        const bool letter = ch >= 'A' && ch <= 'Z';
        // Example: "1234567890ABC" (13 characters) fails on 'A', while the same characters inside
        // a 16-character key pass. Lower case never passes, which is why encodeKey normalizes
        // first.
        if (!digit && !(letter && key.size() != 13))
            return false;
    }
    return true;
}

} // namespace

BnlsService::BnlsService(ConnectionHost& host) : m_host(host) {}

void BnlsService::setBot(const QString& botId, const QString& password)
{
    // The bot id is later compared case-insensitively. The password bytes feed bnlsChecksum as
    // Latin-1.
    m_botId = botId.toUtf8();
    m_botPassword = password.toLatin1();
}

void BnlsService::setMode(BnlsMode mode, const QString& ipBanText)
{
    m_mode = mode;
    // An empty text falls back to a fixed message, so the IP-ban reply always carries text.
    m_ipBanText = ipBanText.isEmpty() ? QByteArrayLiteral("You are banned from this BNLS server.")
                                      : ipBanText.toUtf8();
}

void BnlsService::setVersionByte(const QString& product, quint32 versionByte)
{
    // Stored under the upper-cased Latin-1 code that versionByte looks up. Setting the same code
    // again replaces the earlier value.
    m_versionBytes[product.toLatin1().toUpper()] = versionByte;
}

quint32 BnlsService::versionByte(const QString& product) const
{
    const QByteArray code = product.toLatin1().toUpper();
    // contains is tested rather than relying on value(), so an explicit override of 0 still wins
    // over the release value.
    if (m_versionBytes.contains(code))
        return m_versionBytes.value(code);
    return releaseVersionByte(code);
}

void BnlsService::setKeyStatus(const QString& key, KeyStatus status, const QString& info)
{
    // Stored under the normalized key, so dashed and plain spellings of one key share a status.
    // encodeKey looks the status up the same way.
    m_keyStatus[normalizedKey(key.toLatin1())] = {status, info.toUtf8()};
}

const QByteArray* BnlsService::encodedKey(quint32 publicValue) const
{
    // The returned pointer points into m_encodedKeys. It is only good until that hash changes, for
    // example at the next successful encodeKey.
    const auto it = m_encodedKeys.constFind(publicValue);
    return it == m_encodedKeys.cend() ? nullptr : &*it;
}

QPair<BnlsService::KeyStatus, QByteArray> BnlsService::keyStatus(const QByteArray& key) const
{
    // Keys never given a status count as Good with empty info.
    return m_keyStatus.value(key, {KeyStatus::Good, {}});
}

void BnlsService::accepted(Connection* c)
{
    // Only the IpBan mode acts on a new connection; in every other mode it simply waits for
    // requests.
    if (m_mode != BnlsMode::IpBan)
        return;
    // The ban text goes out as raw bytes, not as a C string. The step is recorded before the
    // connection is closed.
    m_host.write(c, bnet::PacketWriter().bytes(m_ipBanText).bnlsFrame(bnet::bnls::IpBan));
    m_host.step(c, QStringLiteral("BNLS_IPBAN"));
    m_host.close(c, QStringLiteral("BNLS refuses this address (IP ban)"));
}

BnlsService::Handler BnlsService::handlerFor(quint8 id)
{
    using namespace bnet::bnls;
    // Ids without a case return null, and handle then logs the message and ignores it.
    switch (id) {
    case Authorize:
        return &BnlsService::onAuthorize;
    case AuthorizeProof:
        return &BnlsService::onAuthorizeProof;
    case RequestVersionByte:
        return &BnlsService::onRequestVersionByte;
    case VersionCheckEx2:
        return &BnlsService::onVersionCheckEx2;
    case CdKey:
        return &BnlsService::onCdKey;
    case CdKeyEx:
        return &BnlsService::onCdKeyEx;
    case HashData:
        return &BnlsService::onHashData;
    default:
        return nullptr;
    }
}

void BnlsService::handle(Connection* c, quint8 id, const QByteArray& payload)
{
    using namespace bnet::bnls;
    // Under RefuseAuthorization, an unauthorized connection is closed by any request except the
    // two authorization messages and Null. onAuthorizeProof also refuses in that mode, so only a
    // connection authorized before the mode was set gets past this check.
    if (m_mode == BnlsMode::RefuseAuthorization && !c->bnlsAuthorized && id != Authorize &&
        id != AuthorizeProof && id != Null) {
        m_host.close(c, QStringLiteral("BNLS request %1 without authorization").arg(hex(id)));
        return;
    }
    // Null gets no reply and no log line.
    if (id == Null)
        return;
    if (const Handler handler = handlerFor(id)) {
        (this->*handler)(c, payload);
        return;
    }
    m_host.logLine(QStringLiteral("[%1] BNLS message %2 is not handled here; ignored (%3 bytes)")
                       .arg(c->id)
                       .arg(hex(id))
                       .arg(payload.size()));
}

void BnlsService::malformed(Connection* c, const char* what, const QByteArray& payload)
{
    // Every parse failure ends the connection; no error reply is sent.
    m_host.close(c,
                 QStringLiteral("%1: malformed request (%2 bytes)").arg(what).arg(payload.size()));
}

void BnlsService::onAuthorize(Connection* c, const QByteArray& payload)
{
    QByteArray botId;
    // A repeated AUTHORIZE replaces both the bot id and the random server code, so the proof must
    // match the latest one.
    if (!bnet::PacketReader(payload).cstring(botId))
        return malformed(c, "BNLS_AUTHORIZE", payload);
    c->bnlsBotId = botId;
    c->bnlsServerCode = random32();
    c->bnlsAuthorizeSeen = true;
    m_host.write(c, bnet::PacketWriter().u32(c->bnlsServerCode).bnlsFrame(bnet::bnls::Authorize));
    m_host.step(c, QStringLiteral("BNLS_AUTHORIZE %1").arg(text(botId)));
}

void BnlsService::onAuthorizeProof(Connection* c, const QByteArray& payload)
{
    quint32 checksum = 0;
    if (!bnet::PacketReader(payload).u32(checksum))
        return malformed(c, "BNLS_AUTHORIZEPROOF", payload);
    // The payload is checked first, then that an AUTHORIZE has set bnlsServerCode on this
    // connection.
    if (!c->bnlsAuthorizeSeen) {
        m_host.close(c, QStringLiteral("BNLS_AUTHORIZEPROOF before BNLS_AUTHORIZE"));
        return;
    }
    if (m_mode == BnlsMode::RefuseAuthorization) {
        m_host.step(c, QStringLiteral("BNLS_AUTHORIZEPROOF refused %1").arg(text(c->bnlsBotId)));
        m_host.close(c, QStringLiteral("BNLS authorization refused"));
        return;
    }
    // Only the configured bot id (compared case-insensitively) has its checksum verified against
    // the password. Any other id is accepted unchecked and answered with status 1 instead of 0.
    const bool known = c->bnlsBotId.toLower() == m_botId.toLower();
    if (known && checksum != bnet::bnlsChecksum(m_botPassword, c->bnlsServerCode)) {
        m_host.step(c,
                    QStringLiteral("BNLS_AUTHORIZEPROOF bad-checksum %1").arg(text(c->bnlsBotId)));
        m_host.close(c,
                     QStringLiteral("wrong BNLS checksum for bot id %1").arg(text(c->bnlsBotId)));
        return;
    }
    c->bnlsAuthorized = true;
    // The peer's IPv4 address is sent most significant byte first. With no socket, or a peer
    // without an IPv4 address, it is 0.0.0.0.
    const quint32 ip = c->socket ? c->socket->peerAddress().toIPv4Address() : 0;
    m_host.write(c, bnet::PacketWriter()
                        .u32(known ? 0 : 1)
                        .u8(quint8(ip >> 24))
                        .u8(quint8(ip >> 16))
                        .u8(quint8(ip >> 8))
                        .u8(quint8(ip))
                        .bnlsFrame(bnet::bnls::AuthorizeProof));
    m_host.step(
        c, QStringLiteral("BNLS_AUTHORIZEPROOF %1 %2").arg(known ? 0 : 1).arg(text(c->bnlsBotId)));
}

void BnlsService::onRequestVersionByte(Connection* c, const QByteArray& payload)
{
    using bnet::bnls::RequestVersionByte;
    quint32 productId = 0;
    if (!bnet::PacketReader(payload).u32(productId))
        return malformed(c, "BNLS_REQUESTVERSIONBYTE", payload);
    // An unknown BNLS product id is answered with a single zero u32 and no version byte.
    const bnet::Product* p = bnet::productByBnlsId(productId);
    if (!p) {
        m_host.write(c, bnet::PacketWriter().u32(0).bnlsFrame(RequestVersionByte));
        m_host.step(c, QStringLiteral("BNLS_REQUESTVERSIONBYTE failed %1").arg(hex(productId)));
        return;
    }
    // Going through versionByte means overrides from setVersionByte apply here exactly as in the
    // version check.
    const quint32 vb = versionByte(QString::fromLatin1(p->code));
    m_host.write(c, bnet::PacketWriter().u32(productId).u32(vb).bnlsFrame(RequestVersionByte));
    m_host.step(
        c,
        QStringLiteral("BNLS_REQUESTVERSIONBYTE %1 %2").arg(QLatin1String(p->code)).arg(hex(vb)));
}

void BnlsService::onVersionCheckEx2(Connection* c, const QByteArray& payload)
{
    using bnet::bnls::VersionCheckEx2;
    bnet::PacketReader r(payload);
    quint32 productId = 0, flags = 0, cookie = 0;
    QByteArray fileTime, mpq, formula;
    // Validity is tested once, after all six reads.
    r.u32(productId);
    r.u32(flags);
    r.u32(cookie);
    r.bytes(8, fileTime);
    r.cstring(mpq);
    r.cstring(formula);
    if (!r.ok())
        return malformed(c, "BNLS_VERSIONCHECKEX2", payload);
    const bnet::Product* p = bnet::productByBnlsId(productId);
    // The failure reply is status 0 plus the echoed cookie. It is sent for an unknown product or
    // after setVersionCheckSupported(false).
    if (!p || !m_versionCheckSupported) {
        m_host.write(c, bnet::PacketWriter().u32(0).u32(cookie).bnlsFrame(VersionCheckEx2));
        m_host.step(c, QStringLiteral("BNLS_VERSIONCHECKEX2 failed %1").arg(hex(productId)));
        return;
    }
    // The success reply holds status 1, exeVersion, exeChecksum over the request's MPQ name and
    // formula, the exeInfo string, the echoed cookie and the version byte.
    m_host.write(c, bnet::PacketWriter()
                        .u32(1)
                        .u32(exeVersion(productId))
                        .u32(exeChecksum(productId, mpq, formula))
                        .cstring(exeInfo(productId))
                        .u32(cookie)
                        .u32(versionByte(QString::fromLatin1(p->code)))
                        .bnlsFrame(VersionCheckEx2));
    m_host.step(
        c,
        QStringLiteral("BNLS_VERSIONCHECKEX2 ok %1 %2").arg(QLatin1String(p->code)).arg(text(mpq)));
}

void BnlsService::onCdKey(Connection* c, const QByteArray& payload)
{
    bnet::PacketReader r(payload);
    quint32 serverToken = 0;
    QByteArray key;
    r.u32(serverToken);
    r.cstring(key);
    if (!r.ok())
        return malformed(c, "BNLS_CDKEY", payload);
    bool ok = false;
    // A fresh client token is made per request. On failure both status and token are 0, and the
    // block is encodeKey's zero block.
    const quint32 clientToken = random32();
    const QByteArray block = encodeKey(key, clientToken, serverToken, &ok);
    m_host.write(c, bnet::PacketWriter()
                        .u32(ok ? 1 : 0)
                        .u32(ok ? clientToken : 0)
                        .bytes(block)
                        .bnlsFrame(bnet::bnls::CdKey));
    m_host.step(
        c,
        QStringLiteral("BNLS_CDKEY %1").arg(ok ? QStringLiteral("ok") : QStringLiteral("failed")));
}

void BnlsService::onCdKeyEx(Connection* c, const QByteArray& payload)
{
    bnet::PacketReader r(payload);
    quint32 cookie = 0, flags = 0;
    quint8 count = 0;
    r.u32(cookie);
    r.u8(count);
    r.u32(flags);
    // count must lie in 1..32, because the success mask has one bit per key.
    if (!r.ok() || count == 0 || count > 32)
        return malformed(c, "BNLS_CDKEY_EX", payload);
    QList<quint32> serverTokens, clientTokens;
    // Bit 0x04 sends one server token per key, otherwise one shared token. Bit 0x02 puts client
    // tokens in the request: one if 0x01 is also set, else one per key. Without 0x02 none are
    // read. Example: flags 0x06 with count 3 reads three server and three client tokens, while
    // flags 0x03 reads one of each.
    const int serverCount = (flags & 0x04) ? count : 1;
    const int clientCount = (flags & 0x02) ? ((flags & 0x01) ? 1 : count) : 0;
    for (int i = 0; i < serverCount; ++i) {
        quint32 t = 0;
        r.u32(t);
        serverTokens.append(t);
    }
    for (int i = 0; i < clientCount; ++i) {
        quint32 t = 0;
        r.u32(t);
        clientTokens.append(t);
    }
    QList<QByteArray> keys;
    for (int i = 0; i < count; ++i) {
        QByteArray k;
        r.cstring(k);
        keys.append(k);
    }
    if (!r.ok())
        return malformed(c, "BNLS_CDKEY_EX", payload);
    // When the request carried no client tokens, they are made here: one shared random value under
    // 0x01, otherwise one per key.
    if (clientTokens.isEmpty()) {
        const quint32 shared = random32();
        for (int i = 0; i < ((flags & 0x01) ? 1 : count); ++i)
            clientTokens.append((flags & 0x01) ? shared : random32());
    }
    QByteArray blocks;
    quint32 mask = 0;
    int okCount = 0;
    for (int i = 0; i < count; ++i) {
        // A token list of size one is shared by every key; otherwise key i uses entry i.
        const quint32 ct = clientTokens.value(clientTokens.size() == 1 ? 0 : i);
        const quint32 st = serverTokens.value(serverTokens.size() == 1 ? 0 : i);
        bool ok = false;
        const QByteArray block = encodeKey(keys[i], ct, st, &ok);
        // Under 0x08 each key, failures included, is answered at once with its own BNLS_CDKEY
        // frame, and the closing BNLS_CDKEY_EX reply is skipped.
        if (flags & 0x08) {
            m_host.write(c, bnet::PacketWriter()
                                .u32(ok ? 1 : 0)
                                .u32(ok ? ct : 0)
                                .bytes(block)
                                .bnlsFrame(bnet::bnls::CdKey));
        } else if (ok && i < 32) {
            // Only good keys set their bit and append their client token and block. With keys 0
            // and 2 of three good, the mask is binary 101 = 5 and two token-plus-block entries
            // follow.
            mask |= 1u << i;
            blocks += le32(ct) + block;
        }
        okCount += ok ? 1 : 0;
    }
    // The combined reply holds the echoed cookie, the requested count, the good count, the mask
    // and the good keys' entries in key order.
    if (!(flags & 0x08))
        m_host.write(c, bnet::PacketWriter()
                            .u32(cookie)
                            .u8(count)
                            .u8(quint8(okCount))
                            .u32(mask)
                            .bytes(blocks)
                            .bnlsFrame(bnet::bnls::CdKeyEx));
    m_host.step(c, QStringLiteral("BNLS_CDKEY_EX %1/%2").arg(okCount).arg(count));
}

void BnlsService::onHashData(Connection* c, const QByteArray& payload)
{
    bnet::PacketReader r(payload);
    quint32 size = 0, flags = 0, ct = 0, st = 0, cookie = 0;
    QByteArray data;
    r.u32(size);
    r.u32(flags);
    // The declared size is checked against the bytes remaining before reading. A size larger than
    // the payload therefore closes the connection.
    if (!r.ok() || size > quint32(r.remaining()))
        return malformed(c, "BNLS_HASHDATA", payload);
    r.bytes(qsizetype(size), data);
    // Flag 0x02 appends client and server tokens and turns the result into a second xsha1 over
    // le32(client), le32(server) and the first hash. Flag 0x04 appends a cookie that is echoed
    // after the hash.
    if (flags & 0x02) {
        r.u32(ct);
        r.u32(st);
    }
    if (flags & 0x04)
        r.u32(cookie);
    if (!r.ok())
        return malformed(c, "BNLS_HASHDATA", payload);
    QByteArray hash = bnet::xsha1(data);
    if (flags & 0x02)
        hash = bnet::xsha1(le32(ct) + le32(st) + hash);
    bnet::PacketWriter w;
    w.bytes(hash);
    if (flags & 0x04)
        w.u32(cookie);
    m_host.write(c, w.bnlsFrame(bnet::bnls::HashData));
    m_host.step(c, QStringLiteral("BNLS_HASHDATA"));
}

// --- keys and the version check ------------------------------------------------------

BnlsService::KeyValues BnlsService::keyValues(const QByteArray& key)
{
    // Not the games' key decoding: stable values derived from the key, so that a key keeps
    // its identity between this BNLS and the BNCS check.
    const QByteArray digest = QCryptographicHash::hash(key, QCryptographicHash::Sha1);
    // Every field comes from SHA-1 of the key. The first four digest bytes, read as a u32 and
    // masked to 24 bits, become the public value. The next 4 bytes (10 for 26-character keys)
    // become the private value. The length picks the product field: 13 gives 0x01, 16 gives 0x04,
    // anything else 0x0E.
    bnet::PacketReader r(digest);
    KeyValues k;
    k.length = quint32(key.size());
    k.product = key.size() == 13 ? 0x01 : key.size() == 16 ? 0x04 : 0x0E;
    r.u32(k.publicValue);
    k.publicValue &= 0x00FFFFFF;
    r.bytes(key.size() == 26 ? 10 : 4, k.privateValue);
    return k;
}

QByteArray BnlsService::keyHash(const KeyValues& k, quint32 clientToken, quint32 serverToken)
{
    bnet::PacketWriter w;
    // The hash input is client token, server token, product and public value as u32s, followed by
    // the private value. 26-character keys use plain SHA-1; shorter keys use xsha1 with an extra
    // zero u32 before the private value.
    w.u32(clientToken).u32(serverToken).u32(k.product).u32(k.publicValue);
    if (k.length == 26)
        return QCryptographicHash::hash(w.bytes(k.privateValue).payload(),
                                        QCryptographicHash::Sha1);
    return bnet::xsha1(w.u32(0).bytes(k.privateValue).payload());
}

QByteArray BnlsService::encodeKey(const QByteArray& rawKey, quint32 clientToken,
                                  quint32 serverToken, bool* ok)
{
    const QByteArray key = normalizedKey(rawKey);
    const auto status = keyStatus(key).first;
    // A key marked Undecodable, or of the wrong shape, fails with 36 zero bytes and is not
    // recorded. Every other status still encodes here.
    if (status == KeyStatus::Undecodable || !keyShapeOk(key)) {
        *ok = false;
        return QByteArray(36, '\0');
    }
    const KeyValues k = keyValues(key);
    // Indexed by public value, so if two keys share one, the key encoded last is the one found.
    m_encodedKeys[k.publicValue] = key;
    *ok = true;
    return bnet::PacketWriter()
        .u32(k.length)
        .u32(k.product)
        .u32(k.publicValue)
        .u32(0)
        .bytes(keyHash(k, clientToken, serverToken))
        .payload();
}

quint32 BnlsService::exeVersion(quint32 productId)
{
    switch (productId) {
    case 0x01:
    case 0x02:
    case 0x06:
        return 0x01100101; // 1.16.1.1
    case 0x03:
        return 0x02000203;
    case 0x04:
    case 0x05:
        return 0x010E0300;
    default:
        // Ids not listed get 0x011C0000 plus the id; for example, id 0x07 gives 0x011C0007.
        return 0x011C0000 + productId;
    }
}

quint32 BnlsService::exeChecksum(quint32 productId, const QByteArray& mpq,
                                 const QByteArray& formula)
{
    // The input is le32(productId), the MPQ name, a zero byte and the formula; the result is the
    // first four SHA-1 bytes as a u32. The zero byte keeps "ab"+"c" distinct from "a"+"bc".
    QByteArray input = le32(productId);
    input += mpq;
    input += '\0';
    input += formula;
    const QByteArray digest = QCryptographicHash::hash(input, QCryptographicHash::Sha1);
    quint32 v = 0;
    bnet::PacketReader(digest).u32(v);
    return v;
}

QByteArray BnlsService::exeInfo(quint32 productId)
{
    switch (productId) {
    case 0x01:
    case 0x02:
    case 0x06:
        return QByteArrayLiteral("StarCraft.exe 01/09/09 22:57:43 1220608");
    case 0x03:
        return QByteArrayLiteral("Warcraft II BNE.exe 05/14/09 11:40:30 712192");
    case 0x04:
    case 0x05:
        return QByteArrayLiteral("Game.exe 03/09/10 04:10:51 61440");
    default:
        // Any product id not listed above gets this string.
        return QByteArrayLiteral("war3.exe 03/18/11 02:00:00 471040");
    }
}

} // namespace testserver
