#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

// Complete frames of the messages the client sends, byte for byte.
namespace bnet::msg {

struct AuthInfoFields
{
    QByteArray platform = "68XI"; // wire bytes of 'IX86'
    QByteArray product;           // four wire bytes, e.g. "RATS"
    quint32 versionByte = 0;
    QByteArray language;     // four wire bytes, or empty for 0 (server default)
    quint32 localIp = 0;     // as QHostAddress::toIPv4Address(); sent as a.b.c.d
    qint32 timeZoneBias = 0; // minutes, UTC minus local time
    quint32 localeId = 1033;
    quint32 languageId = 1033;
    QByteArray countryAbbreviation = "USA";
    QByteArray countryName = "United States";
};

QByteArray authInfo(const AuthInfoFields& fields);

// exeInfo and keyOwner are STRINGs; keyBlocks holds the 36-byte blocks in order.
QByteArray authCheck(quint32 clientToken, quint32 exeVersion, quint32 exeHash,
                     const QList<QByteArray>& keyBlocks, const QByteArray& exeInfo,
                     const QByteArray& keyOwner);
QByteArray logonResponse2(quint32 clientToken, quint32 serverToken, const QString& password,
                          const QByteArray& account);
QByteArray createAccount2(const QString& password, const QByteArray& account);
QByteArray enterChat(const QByteArray& account, const QByteArray& statstring);
QByteArray joinChannel(quint32 flags, const QByteArray& channel);
QByteArray chatCommand(const QByteArray& text);
QByteArray ping(quint32 value);
QByteArray null();
QByteArray udpPingResponse(quint32 code);
// The WarCraft III password logon: salt, verifier, A and M1 as the nls functions give them.
QByteArray authAccountCreate(const QByteArray& salt, const QByteArray& verifier,
                             const QByteArray& account);
QByteArray authAccountLogon(const QByteArray& clientKey, const QByteArray& account);
QByteArray authAccountLogonProof(const QByteArray& clientProof);

// Logon server requests.
QByteArray bnlsAuthorize(const QByteArray& botId);
QByteArray bnlsAuthorizeProof(quint32 checksum);
QByteArray bnlsRequestVersionByte(quint32 productId);
QByteArray bnlsVersionCheckEx2(quint32 productId, quint32 cookie, quint64 mpqFileTime,
                               const QByteArray& mpqName, const QByteArray& formula);
QByteArray bnlsCdKey(quint32 serverToken, const QByteArray& key);
// All keys share one client token chosen by the server (flag 0x01), one server token.
QByteArray bnlsCdKeyEx(quint32 cookie, quint32 serverToken, const QList<QByteArray>& keys);
QByteArray bnlsNull();

} // namespace bnet::msg
