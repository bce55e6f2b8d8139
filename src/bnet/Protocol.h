#pragma once

#include <QString>
#include <QtGlobal>

namespace bnet {

// Message ids of the Battle.net chat protocol (TCP 6112).
namespace sid {
constexpr quint8 Null = 0x00;
constexpr quint8 EnterChat = 0x0A;
constexpr quint8 GetChannelList = 0x0B;
constexpr quint8 JoinChannel = 0x0C;
constexpr quint8 ChatCommand = 0x0E;
constexpr quint8 ChatEvent = 0x0F;
constexpr quint8 LeaveChat = 0x10;
constexpr quint8 FloodDetected = 0x13;
constexpr quint8 UdpPingResponse = 0x14;
constexpr quint8 MessageBox = 0x19;
constexpr quint8 Ping = 0x25;
constexpr quint8 LogonResponse2 = 0x3A;
constexpr quint8 CreateAccount2 = 0x3D;
constexpr quint8 AuthInfo = 0x50;
constexpr quint8 AuthCheck = 0x51;
constexpr quint8 AuthAccountCreate = 0x52;
constexpr quint8 AuthAccountLogon = 0x53;
constexpr quint8 AuthAccountLogonProof = 0x54;
} // namespace sid

// Message ids of the logon server protocol (TCP 9367).
namespace bnls {
constexpr quint8 Null = 0x00;
constexpr quint8 CdKey = 0x01;
constexpr quint8 HashData = 0x0B;
constexpr quint8 CdKeyEx = 0x0C;
constexpr quint8 Authorize = 0x0E;
constexpr quint8 AuthorizeProof = 0x0F;
constexpr quint8 RequestVersionByte = 0x10;
constexpr quint8 VersionCheckEx2 = 0x1A;
constexpr quint8 IpBan = 0xFF;
} // namespace bnls

// Chat event ids (SID_CHATEVENT).
namespace eid {
constexpr quint32 ShowUser = 0x01;
constexpr quint32 Join = 0x02;
constexpr quint32 Leave = 0x03;
constexpr quint32 Whisper = 0x04;
constexpr quint32 Talk = 0x05;
constexpr quint32 Broadcast = 0x06;
constexpr quint32 Channel = 0x07;
constexpr quint32 UserFlags = 0x09;
constexpr quint32 WhisperSent = 0x0A;
constexpr quint32 ChannelFull = 0x0D;
constexpr quint32 ChannelDoesNotExist = 0x0E;
constexpr quint32 ChannelRestricted = 0x0F;
constexpr quint32 Info = 0x12;
constexpr quint32 Error = 0x13;
constexpr quint32 Emote = 0x17;
} // namespace eid

// The byte that selects the binary protocol, sent once before the first BNCS frame.
constexpr char ProtocolSelector = 0x01;

constexpr quint16 DefaultBncsPort = 6112;
constexpr quint16 DefaultBnlsPort = 9367;

// A message's name as the protocol documents write it ("SID_AUTH_INFO", "BNLS_CDKEY"), or
// "message 0x51" / "BNLS message 0x51" for an id without one: for log lines and faults.
QString sidName(quint8 id);
QString bnlsName(quint8 id);
// "0x0A": a status or id in the form the log lines and faults show.
QString hexCode(quint32 value, int width = 2);

} // namespace bnet
