/*
 * Decodes the payloads of the server messages the client reads into the plain structs declared in
 * Incoming.h, one parser per message. Each parser builds a PacketReader over the payload, reads
 * the fields in wire order and ends with result(r), so an empty string means every read succeeded
 * and anything else is the reader's fault text. Optional tails are read only while the reader is
 * still ok and, for refusals, only when bytes remain. This lets a short refusal parse cleanly
 * while a short success still fails. Each parser clears its list and byte fields before reading,
 * so a reused out struct keeps no stale data.
 */
#include "Incoming.h"

#include "Packet.h"

namespace bnet::in {
namespace {

// Shared ending of the parsers: the reader's state after all reads decides, so a parser needs no
// check between its reads.
QString result(const PacketReader& r)
{
    return r.ok() ? QString() : r.fault();
}

} // namespace

QString parseChatEvent(const QByteArray& payload, ChatEvent& out)
{
    PacketReader r(payload);
    // The six DWORDs come before the two C strings; the order is the wire order and must not
    // change.
    r.u32(out.eventId);
    r.u32(out.flags);
    r.u32(out.ping);
    r.u32(out.ipAddress);
    r.u32(out.accountNumber);
    r.u32(out.authority);
    r.cstring(out.user);
    r.cstring(out.text);
    return result(r);
}

QString parseAuthInfo(const QByteArray& payload, AuthInfo& out)
{
    PacketReader r(payload);
    // The MPQ file time arrives as two DWORDs, low half first.
    quint32 low = 0;
    quint32 high = 0;
    r.u32(out.logonType);
    r.u32(out.serverToken);
    r.u32(out.udpValue);
    r.u32(low);
    r.u32(high);
    r.cstring(out.mpqName);
    r.cstring(out.formula);
    // The two halves are joined into one 64-bit value: low 0x89ABCDEF and high 0x01234567 give
    // 0x0123456789ABCDEF.
    out.mpqFileTime = quint64(high) << 32 | low;
    out.signature.clear();
    if (r.ok())
        r.bytes(r.remaining(), out.signature);
    return result(r);
}

QString parseStatus(const QByteArray& payload, Status& out)
{
    PacketReader r(payload);
    r.u32(out.status);
    out.text.clear();
    // The text is optional: a frame that ends right after the status leaves it empty instead of
    // failing on a missing terminator.
    if (r.ok() && !r.atEnd())
        r.cstring(out.text);
    return result(r);
}

QString parseEnterChat(const QByteArray& payload, EnterChat& out)
{
    PacketReader r(payload);
    r.cstring(out.uniqueName);
    r.cstring(out.statstring);
    r.cstring(out.account);
    return result(r);
}

QString parseDword(const QByteArray& payload, quint32& out)
{
    PacketReader r(payload);
    r.u32(out);
    return result(r);
}

QString parseMessageBox(const QByteArray& payload, MessageBox& out)
{
    PacketReader r(payload);
    r.u32(out.style);
    r.cstring(out.text);
    r.cstring(out.caption);
    return result(r);
}

QString parseVersionByte(const QByteArray& payload, VersionByte& out)
{
    PacketReader r(payload);
    r.u32(out.productId);
    out.versionByte = 0;
    // A product id of 0 means no version byte follows, so versionByte stays 0.
    if (r.ok() && out.productId != 0)
        r.u32(out.versionByte);
    return result(r);
}

QString parseVersionCheck(const QByteArray& payload, VersionCheck& out)
{
    PacketReader r(payload);
    quint32 success = 0;
    r.u32(success);
    out.success = success != 0;
    // The two layouts differ: on success five fields follow, while on failure only the cookie
    // follows the flag.
    if (r.ok() && out.success) {
        r.u32(out.exeVersion);
        r.u32(out.exeHash);
        r.cstring(out.exeInfo);
        r.u32(out.cookie);
        r.u32(out.versionByte);
    } else {
        r.u32(out.cookie);
    }
    return result(r);
}

QString parseCdKey(const QByteArray& payload, CdKey& out)
{
    PacketReader r(payload);
    quint32 success = 0;
    r.u32(success);
    out.success = success != 0;
    out.keyBlock.clear();
    // A refused key may come back without the rest.
    if (r.ok() && (out.success || !r.atEnd())) {
        r.u32(out.clientToken);
        r.bytes(KeyBlockSize, out.keyBlock);
    }
    return result(r);
}

QString parseCdKeyEx(const QByteArray& payload, CdKeyEx& out)
{
    PacketReader r(payload);
    r.u32(out.cookie);
    r.u8(out.requested);
    r.u8(out.encoded);
    r.u32(out.successMask);
    out.keys.clear();
    if (!r.ok())
        return r.fault();
    // successMask has 32 bits, one per key, so a higher count could not be matched to bits. The
    // loop below reads an entry only for set bits: requested 3 with mask 0b101 reads keys 0 and 2,
    // giving two entries.
    if (out.requested > 32)
        return QStringLiteral("%1 keys in a reply that can hold at most 32").arg(out.requested);
    for (int i = 0; i < out.requested; ++i) {
        if (!(out.successMask & (quint32(1) << i)))
            continue;
        CdKey key;
        key.success = true;
        r.u32(key.clientToken);
        r.bytes(KeyBlockSize, key.keyBlock);
        // The fault is returned at once, so a failed entry is never appended.
        if (!r.ok())
            return r.fault();
        out.keys.append(key);
    }
    // Bytes after the last entry are ignored, as in the other parsers.
    return {};
}

QString parseAccountLogon(const QByteArray& payload, AccountLogon& out)
{
    constexpr int KeyBytes = 32;
    PacketReader r(payload);
    r.u32(out.status);
    out.salt.clear();
    out.serverKey.clear();
    // Status 0 requires both 32-byte values. A refusal reads them only if the frame goes on past
    // the status, and then it must hold all 64 bytes or the parse fails.
    if (r.ok() && (out.status == 0 || !r.atEnd())) {
        r.bytes(KeyBytes, out.salt);
        r.bytes(KeyBytes, out.serverKey);
    }
    return result(r);
}

QString parseLogonProof(const QByteArray& payload, LogonProof& out)
{
    constexpr int ProofBytes = 20;
    constexpr quint32 CustomError = 0x0F;
    PacketReader r(payload);
    r.u32(out.status);
    out.serverProof.clear();
    out.text.clear();
    // 0x00 and 0x0E both mean logged on, so a proof is required for either.
    const bool success = out.status == 0x00 || out.status == 0x0E;
    if (r.ok() && (success || !r.atEnd()))
        r.bytes(ProofBytes, out.serverProof);
    // The text is read only after the 20-byte proof and only for status 0x0F with bytes left. A
    // 0x0F frame that ends after the status therefore leaves both proof and text empty.
    if (r.ok() && out.status == CustomError && !r.atEnd())
        r.cstring(out.text);
    return result(r);
}

} // namespace bnet::in
