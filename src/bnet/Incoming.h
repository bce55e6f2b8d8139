#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

// Parsers for the server messages the client reads. Each takes one frame's payload and
// returns an empty string on success, or the fault ("string without terminator", "frame too
// short", ...) when the payload does not hold the message. Bytes after the last field are
// ignored: servers append fields that a chat client has no use for.
namespace bnet::in {

struct ChatEvent
{
    quint32 eventId = 0;
    quint32 flags = 0;
    quint32 ping = 0;
    quint32 ipAddress = 0;
    quint32 accountNumber = 0;
    quint32 authority = 0;
    QByteArray user;
    QByteArray text;
};
QString parseChatEvent(const QByteArray& payload, ChatEvent& out);

struct AuthInfo
{
    quint32 logonType = 0;
    quint32 serverToken = 0;
    quint32 udpValue = 0;
    quint64 mpqFileTime = 0;
    QByteArray mpqName;
    QByteArray formula;
    QByteArray signature; // whatever follows the formula: WarCraft III's 128-byte signature
};
QString parseAuthInfo(const QByteArray& payload, AuthInfo& out);

// SID_AUTH_CHECK, SID_LOGONRESPONSE2 and SID_CREATEACCOUNT2 replies: a status DWORD and a
// text that is optional (empty when the frame ends after the status).
struct Status
{
    quint32 status = 0;
    QByteArray text;
};
QString parseStatus(const QByteArray& payload, Status& out);

struct EnterChat
{
    QByteArray uniqueName;
    QByteArray statstring;
    QByteArray account;
};
QString parseEnterChat(const QByteArray& payload, EnterChat& out);

QString parseDword(const QByteArray& payload, quint32& out); // SID_PING, BNLS_AUTHORIZE(PROOF)

struct MessageBox
{
    quint32 style = 0;
    QByteArray text;
    QByteArray caption;
};
QString parseMessageBox(const QByteArray& payload, MessageBox& out);

// Logon server replies.
struct VersionByte
{
    quint32 productId = 0; // 0: the server does not know the product
    quint32 versionByte = 0;
};
QString parseVersionByte(const QByteArray& payload, VersionByte& out);

struct VersionCheck
{
    bool success = false;
    quint32 exeVersion = 0;
    quint32 exeHash = 0;
    QByteArray exeInfo;
    quint32 cookie = 0;
    quint32 versionByte = 0;
};
QString parseVersionCheck(const QByteArray& payload, VersionCheck& out);

constexpr int KeyBlockSize = 36;

struct CdKey
{
    bool success = false;
    quint32 clientToken = 0;
    QByteArray keyBlock; // KeyBlockSize bytes, as SID_AUTH_CHECK carries it
};
QString parseCdKey(const QByteArray& payload, CdKey& out);

struct CdKeyEx
{
    quint32 cookie = 0;
    quint8 requested = 0;
    quint8 encoded = 0;
    quint32 successMask = 0;
    QList<CdKey> keys; // one per set bit of successMask, in key order
};
QString parseCdKeyEx(const QByteArray& payload, CdKeyEx& out);

// SID_AUTH_ACCOUNTLOGON reply. Salt and server key (32 bytes each) are read whenever the
// frame holds them; a refusal may end after the status, and then both are empty.
struct AccountLogon
{
    quint32 status = 0;
    QByteArray salt;
    QByteArray serverKey;
};
QString parseAccountLogon(const QByteArray& payload, AccountLogon& out);

// SID_AUTH_ACCOUNTLOGONPROOF reply: status, the server's 20-byte proof (may be missing from a
// refusal), and a text that only status 0x0F carries.
struct LogonProof
{
    quint32 status = 0;
    QByteArray serverProof;
    QByteArray text;
};
QString parseLogonProof(const QByteArray& payload, LogonProof& out);

} // namespace bnet::in
