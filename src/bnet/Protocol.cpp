/*
 * Turns message ids into readable names for log lines and faults. Each protocol has a constant
 * table of id and name pairs, which lookUp scans. An id missing from its table is shown as a
 * prefix followed by the id in hex.
 */
#include "Protocol.h"

#include <utility>

namespace bnet {
namespace {

using Name = std::pair<quint8, const char*>;

// clang-format off
constexpr Name SidNames[] = {
    {sid::Null, "SID_NULL"},
    {sid::EnterChat, "SID_ENTERCHAT"},
    {sid::GetChannelList, "SID_GETCHANNELLIST"},
    {sid::JoinChannel, "SID_JOINCHANNEL"},
    {sid::ChatCommand, "SID_CHATCOMMAND"},
    {sid::ChatEvent, "SID_CHATEVENT"},
    {sid::LeaveChat, "SID_LEAVECHAT"},
    {sid::FloodDetected, "SID_FLOODDETECTED"},
    {sid::UdpPingResponse, "SID_UDPPINGRESPONSE"},
    {sid::MessageBox, "SID_MESSAGEBOX"},
    {sid::Ping, "SID_PING"},
    {sid::LogonResponse2, "SID_LOGONRESPONSE2"},
    {sid::CreateAccount2, "SID_CREATEACCOUNT2"},
    {sid::AuthInfo, "SID_AUTH_INFO"},
    {sid::AuthCheck, "SID_AUTH_CHECK"},
    {sid::AuthAccountCreate, "SID_AUTH_ACCOUNTCREATE"},
    {sid::AuthAccountLogon, "SID_AUTH_ACCOUNTLOGON"},
    {sid::AuthAccountLogonProof, "SID_AUTH_ACCOUNTLOGONPROOF"},
};

constexpr Name BnlsNames[] = {
    {bnls::Null, "BNLS_NULL"},
    {bnls::CdKey, "BNLS_CDKEY"},
    {bnls::HashData, "BNLS_HASHDATA"},
    {bnls::CdKeyEx, "BNLS_CDKEY_EX"},
    {bnls::Authorize, "BNLS_AUTHORIZE"},
    {bnls::AuthorizeProof, "BNLS_AUTHORIZEPROOF"},
    {bnls::RequestVersionByte, "BNLS_REQUESTVERSIONBYTE"},
    {bnls::VersionCheckEx2, "BNLS_VERSIONCHECKEX2"},
    {bnls::IpBan, "BNLS_IPBAN"},
};
// clang-format on

template <std::size_t N> QString lookUp(const Name (&names)[N], quint8 id, const char* unnamed)
{
    // A linear scan that returns the first pair whose id matches.
    for (const Name& n : names)
        if (n.first == id)
            return QString::fromLatin1(n.second);
    // For an id with no name, such as 0x99 in the SID table, the result is "message 0x99".
    return QLatin1String(unnamed) + hexCode(id);
}

} // namespace

QString hexCode(quint32 value, int width)
{
    // rightJustified pads with zeros on the left but never cuts a longer number: 0xA with width 2
    // gives "0x0A", and 0x123 gives "0x123".
    return QStringLiteral("0x") + QString::number(value, 16).toUpper().rightJustified(width, u'0');
}

QString sidName(quint8 id)
{
    return lookUp(SidNames, id, "message ");
}

QString bnlsName(quint8 id)
{
    return lookUp(BnlsNames, id, "BNLS message ");
}

} // namespace bnet
