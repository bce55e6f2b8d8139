/*
 * Builds each complete frame the client sends: the message's fields are written in wire order with
 * a PacketWriter, then wrapped in a BNCS frame or a BNLS frame under the message's ID. The
 * functions keep no state and check nothing about their arguments apart from the four-byte codes,
 * so the caller supplies values that are already correct. Strings are written with cstring, raw
 * blocks with bytes, and numbers with u32, or u8 where noted.
 */
#include "Messages.h"

#include "Packet.h"
#include "Protocol.h"
#include "XSha1.h"

#include <QList>
#include <QtEndian>

namespace bnet::msg {
namespace {

// Four code bytes in wire order, or zeros.
QByteArray code4(const QByteArray& code)
{
    // A code of any other length becomes four zero bytes. For example, "RATS" passes unchanged,
    // while an empty language becomes zero, which the server reads as its default.
    return code.size() == 4 ? code : QByteArray(4, '\0');
}

} // namespace

QByteArray authInfo(const AuthInfoFields& f)
{
    PacketWriter w;
    // The fields are written in the order of AuthInfoFields. qbswap reverses the address's bytes,
    // for example 0xC0A80001 becomes 0x0100A8C0, so the address goes out as a.b.c.d. A negative
    // time-zone bias goes out in two's complement: −60 is sent as 0xFFFFFFC4.
    w.u32(0)
        .bytes(code4(f.platform))
        .bytes(code4(f.product))
        .u32(f.versionByte)
        .bytes(code4(f.language))
        .u32(qbswap(f.localIp))
        .u32(quint32(f.timeZoneBias))
        .u32(f.localeId)
        .u32(f.languageId)
        .cstring(f.countryAbbreviation)
        .cstring(f.countryName);
    return w.bncsFrame(sid::AuthInfo);
}

QByteArray authCheck(quint32 clientToken, quint32 exeVersion, quint32 exeHash,
                     const QList<QByteArray>& keyBlocks, const QByteArray& exeInfo,
                     const QByteArray& keyOwner)
{
    PacketWriter w;
    // The key count is taken from the list itself, so it always matches the number of blocks
    // written after it.
    w.u32(clientToken).u32(exeVersion).u32(exeHash).u32(quint32(keyBlocks.size())).u32(0);
    // Blocks are written with no length prefix, so each one must already have the exact size the
    // server expects.
    for (const QByteArray& block : keyBlocks)
        w.bytes(block);
    w.cstring(exeInfo).cstring(keyOwner);
    return w.bncsFrame(sid::AuthCheck);
}

// The password is sent only as doubleHashPassword's result, which mixes in both tokens. The same
// two tokens are also sent in clear in front of it.
QByteArray logonResponse2(quint32 clientToken, quint32 serverToken, const QString& password,
                          const QByteArray& account)
{
    PacketWriter w;
    w.u32(clientToken)
        .u32(serverToken)
        .bytes(doubleHashPassword(clientToken, serverToken, password))
        .cstring(account);
    return w.bncsFrame(sid::LogonResponse2);
}

// The account name follows the password hash as a null-terminated string.
QByteArray createAccount2(const QString& password, const QByteArray& account)
{
    PacketWriter w;
    w.bytes(passwordHash(password)).cstring(account);
    return w.bncsFrame(sid::CreateAccount2);
}

QByteArray enterChat(const QByteArray& account, const QByteArray& statstring)
{
    PacketWriter w;
    w.cstring(account).cstring(statstring);
    return w.bncsFrame(sid::EnterChat);
}

QByteArray joinChannel(quint32 flags, const QByteArray& channel)
{
    PacketWriter w;
    w.u32(flags).cstring(channel);
    return w.bncsFrame(sid::JoinChannel);
}

QByteArray chatCommand(const QByteArray& text)
{
    PacketWriter w;
    w.cstring(text);
    return w.bncsFrame(sid::ChatCommand);
}

QByteArray ping(quint32 value)
{
    PacketWriter w;
    w.u32(value);
    return w.bncsFrame(sid::Ping);
}

// A frame with an empty payload, holding only the header for sid::Null.
QByteArray null()
{
    return PacketWriter().bncsFrame(sid::Null);
}

QByteArray udpPingResponse(quint32 code)
{
    PacketWriter w;
    w.u32(code);
    return w.bncsFrame(sid::UdpPingResponse);
}

QByteArray authAccountCreate(const QByteArray& salt, const QByteArray& verifier,
                             const QByteArray& account)
{
    PacketWriter w;
    w.bytes(salt).bytes(verifier).cstring(account);
    return w.bncsFrame(sid::AuthAccountCreate);
}

QByteArray authAccountLogon(const QByteArray& clientKey, const QByteArray& account)
{
    PacketWriter w;
    w.bytes(clientKey).cstring(account);
    return w.bncsFrame(sid::AuthAccountLogon);
}

QByteArray authAccountLogonProof(const QByteArray& clientProof)
{
    PacketWriter w;
    w.bytes(clientProof);
    return w.bncsFrame(sid::AuthAccountLogonProof);
}

QByteArray bnlsAuthorize(const QByteArray& botId)
{
    PacketWriter w;
    w.cstring(botId);
    return w.bnlsFrame(bnls::Authorize);
}

QByteArray bnlsAuthorizeProof(quint32 checksum)
{
    PacketWriter w;
    w.u32(checksum);
    return w.bnlsFrame(bnls::AuthorizeProof);
}

QByteArray bnlsRequestVersionByte(quint32 productId)
{
    PacketWriter w;
    w.u32(productId);
    return w.bnlsFrame(bnls::RequestVersionByte);
}

// The 64-bit file time is sent as two u32s, low half first. For example, 0x0000000100000002 is
// sent as 2, then 1.
QByteArray bnlsVersionCheckEx2(quint32 productId, quint32 cookie, quint64 mpqFileTime,
                               const QByteArray& mpqName, const QByteArray& formula)
{
    PacketWriter w;
    w.u32(productId)
        .u32(0)
        .u32(cookie)
        .u32(quint32(mpqFileTime & 0xFFFFFFFFu))
        .u32(quint32(mpqFileTime >> 32))
        .cstring(mpqName)
        .cstring(formula);
    return w.bnlsFrame(bnls::VersionCheckEx2);
}

QByteArray bnlsCdKey(quint32 serverToken, const QByteArray& key)
{
    PacketWriter w;
    w.u32(serverToken).cstring(key);
    return w.bnlsFrame(bnls::CdKey);
}

// The key count is one byte, written before flag 0x01 and the server token. The keys follow as
// null-terminated strings, in list order.
QByteArray bnlsCdKeyEx(quint32 cookie, quint32 serverToken, const QList<QByteArray>& keys)
{
    PacketWriter w;
    w.u32(cookie).u8(quint8(keys.size())).u32(0x01).u32(serverToken);
    for (const QByteArray& key : keys)
        w.cstring(key);
    return w.bnlsFrame(bnls::CdKeyEx);
}

QByteArray bnlsNull()
{
    return PacketWriter().bnlsFrame(bnls::Null);
}

} // namespace bnet::msg
