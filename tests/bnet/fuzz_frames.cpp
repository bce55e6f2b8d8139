// libFuzzer target for the BNCS and BNLS frame splitters and the message parsers behind them.
// Input: one control byte (bit 0: 1 = BNCS, 0 = BNLS; the other bits give the slice size the
// stream is fed in), then the byte stream as it would arrive from a server.
#include "bnet/Incoming.h"
#include "bnet/Packet.h"

#include <cstddef>
#include <cstdint>

using namespace bnet;

namespace {

// Any failed invariant traps, so libFuzzer records the input as a crash in every build, whatever
// NDEBUG says.
void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// Each payload goes through every parser whatever its id, so each parser meets arbitrary bytes;
// the size checks run only when a parser returns an empty string, which the checks treat as
// success.
void parseEverything(const Frame& frame)
{
    const QByteArray& p = frame.payload;
    check(p.size() <= FrameSplitter::MaxFrameSize);

    in::ChatEvent event;
    if (in::parseChatEvent(p, event).isEmpty())
        check(!event.user.contains('\0') && !event.text.contains('\0') &&
              event.user.size() + event.text.size() + 26 <= p.size());
    in::AuthInfo info;
    if (in::parseAuthInfo(p, info).isEmpty())
        check(info.mpqName.size() + info.formula.size() + info.signature.size() + 22 == p.size());
    in::Status status;
    // The return values are ignored: these parsers are run only so that a crash or sanitizer
    // report would show.
    in::parseStatus(p, status);
    in::EnterChat enter;
    in::parseEnterChat(p, enter);
    quint32 dword = 0;
    in::parseDword(p, dword);
    in::MessageBox box;
    in::parseMessageBox(p, box);
    in::VersionByte version;
    in::parseVersionByte(p, version);
    in::VersionCheck versionCheck;
    in::parseVersionCheck(p, versionCheck);
    in::CdKey key;
    if (in::parseCdKey(p, key).isEmpty() && key.success)
        check(key.keyBlock.size() == in::KeyBlockSize);
    in::CdKeyEx keys;
    if (in::parseCdKeyEx(p, keys).isEmpty()) {
        // A reply may carry fewer keys than it says were asked for, never more, and each block has
        // the fixed size.
        check(keys.keys.size() <= keys.requested);
        for (const in::CdKey& k : std::as_const(keys.keys))
            check(k.keyBlock.size() == in::KeyBlockSize);
    }
    in::AccountLogon logon;
    if (in::parseAccountLogon(p, logon).isEmpty()) {
        check(logon.salt.size() == logon.serverKey.size());
        // A reply with salt and server key is 68 bytes or more: 4 status bytes, a 32-byte salt and
        // a 32-byte key. A reply without them is a bare 4-byte failure status.
        check(logon.salt.isEmpty() ? logon.status != 0 && p.size() == 4
                                   : logon.salt.size() == 32 && p.size() >= 68);
    }
    in::LogonProof proof;
    if (in::parseLogonProof(p, proof).isEmpty()) {
        const bool success = proof.status == 0x00 || proof.status == 0x0E;
        // Status 0x00 and 0x0E count as success and need the 20-byte proof; only a failure may
        // leave it out, and only status 0x0F carries text.
        check(proof.serverProof.size() == 20 || (!success && proof.serverProof.isEmpty()));
        check(proof.text.isEmpty() || proof.status == 0x0F);
        check(!proof.text.contains('\0') &&
              4 + proof.serverProof.size() + proof.text.size() <= p.size());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool bncs = data[0] & 1;
    // Bits 1 to 7 give a slice of 1 to 128 bytes, so frames also arrive cut across several feeds.
    const qsizetype slice = 1 + (data[0] >> 1);
    const QByteArray stream(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    FrameSplitter splitter(bncs ? FrameSplitter::Protocol::Bncs : FrameSplitter::Protocol::Bnls);
    // The header sizes are used only to total the bytes the splitter has consumed.
    const int header = bncs ? 4 : 3;
    qsizetype consumed = 0;
    Frame frame;
    for (qsizetype pos = 0; pos < stream.size(); pos += slice) {
        splitter.feed(stream.mid(pos, slice));
        FrameSplitter::Result r;
        while ((r = splitter.next(frame)) == FrameSplitter::Result::Frame) {
            consumed += frame.payload.size() + header;
            check(consumed <= stream.size());
            parseEverything(frame);
        }
        // After an error the input ends, and the error must carry a message.
        if (r == FrameSplitter::Result::Error) {
            check(!splitter.error().isEmpty());
            return 0;
        }
    }
    // No byte is lost or counted twice: the frames taken plus what is still buffered make up the
    // whole stream.
    check(consumed + splitter.buffered() == stream.size());
    return 0;
}
