// What the three dispatchers let through: the version and message-id gates, the defaults a message holds before
// it is read, and frames that promise more than they carry.
#include <gtest/gtest.h>

#include <string>

#include "mirn/stream/FieldCodec.h"
#include "tests/protocol/Recorders.h"

using namespace ProtocolTest;
namespace Ctrl = Mirn::Protocol::Ctrl;
namespace IT = Mirn::Protocol::IT;
namespace UI = Mirn::Protocol::UI;
using Mirn::Port::kProtocolCtrl;
using Mirn::Port::kProtocolIT;
using Mirn::Port::kProtocolUI;

namespace {

// The local IT version; the gate cases below show frames of version 4 accepted against it and
// version 5 refused.
constexpr int32_t kITVersion = 4;

// A version that each family accepts.
uint32_t AcceptedVersion(uint32_t protocolId)
{
    // Each family's gate accepts this version, so the truncation cases pass or fail on their
    // payload alone; any id other than Ctrl and IT is treated as UI.
    switch (protocolId) {
    case kProtocolCtrl: return uint32_t(Ctrl::kCtrlVersion);
    case kProtocolIT: return uint32_t(kITVersion);
    default: return uint32_t(UI::kUIVersion);
    }
}

// Family is a pointer to a Wire member, so wire.*Family picks the recorder; the message is written
// straight after construction, so its payload shows the defaults.
template <typename Msg, auto Family>
Bytes FreshPayload(Wire& wire)
{
    return Payload(WriteFrame(Msg(&(wire.*Family))));
}

Bytes Repeat(size_t count, uint8_t value) { return Bytes(count, value); }

Bytes Concat(Bytes head, const Bytes& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// A data block of the given length in 7-bit form, with every byte it needs.
Bytes SevenBitBlock(uint32_t length)
{
    // Five bytes carry the 32-bit length in 7-bit form, and (8 * length + 6) / 7 rounds the data
    // bits up to whole 7-bit bytes: 1024 gives 5 + 1171 = 1176. Only the length is written; the
    // data bytes stay zero.
    Bytes payload(5 + (8 * length + 6) / 7);
    Mirn::CBitStreamO out(payload.data(), uint32_t(payload.size() * 8));
    Mirn::WriteField32(true, out, length);
    return payload;
}

} // namespace

TEST(Dispatch, VersionAndMessageIdGates)
{
    struct Case {
        const char* name;
        uint32_t protocolId;
        uint32_t version;
        uint32_t messageId;
        bool dispatched;
    };
    // Ctrl accepts version 0 only, IT any version up to the local 4 including 0, and UI version 1
    // only; ids past each family's last message (Ctrl 9, IT 21, UI 7) are dropped.
    const Case cases[] = {
        {"Ctrl version 0", kProtocolCtrl, 0, 0, true},
        {"Ctrl version 1", kProtocolCtrl, 1, 0, false},
        {"Ctrl id 10", kProtocolCtrl, 0, 10, false},
        {"Ctrl id 0xFFFFFFFF", kProtocolCtrl, 0, 0xFFFFFFFF, false},
        {"IT version 0", kProtocolIT, 0, 0, true},
        {"IT version 4", kProtocolIT, 4, 0, true},
        {"IT version 5", kProtocolIT, 5, 0, false},
        {"IT version 0xFFFFFFFF, compared unsigned", kProtocolIT, 0xFFFFFFFF, 0, false},
        {"IT id 22", kProtocolIT, 4, 22, false},
        {"UI version 1", kProtocolUI, 1, 0, true},
        {"UI version 0", kProtocolUI, 0, 0, false},
        {"UI version 2", kProtocolUI, 2, 0, false},
        {"UI id 8", kProtocolUI, 1, 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh port and wire per case, so the counts start at zero.
        CLoopbackPort port;
        Wire wire(port, kITVersion);
        // Deliver is expected to return 0 whether the frame is dispatched or dropped; a refused
        // version or id shows only in the counts.
        EXPECT_EQ(port.Deliver(MakeFrame(c.protocolId, c.version, c.messageId, {})), 0);
        // The total over all three recorders also catches a frame that reached the wrong family.
        EXPECT_EQ(wire.ReceivedCount(), c.dispatched ? 1u : 0u);
        EXPECT_EQ(wire.ReceivedBy(c.protocolId).size(), c.dispatched ? 1u : 0u);
    }
}

TEST(Dispatch, FreshMessagesHoldTheirDefaults)
{
    struct Case {
        const char* name;
        Bytes (*payload)(Wire&);
        Bytes expected;
    };
    // IT acknowledgements write a two-byte status that holds 21 until one is read.
    const Bytes unreadAck = {0, 21};
    // Read off these bytes: CRpyVersionSpec holds status 3 and 0xFFFF in both 16-bit fields,
    // CRpyVersion holds 1 in the byte after the image kind, and UI CRpyInfo holds status 1 with
    // count 0, so no elements follow.
    const Case cases[] = {
        {"Ctrl CRpyVersion", &FreshPayload<Ctrl::CRpyVersion, &Wire::ctrl>, {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"Ctrl CRpyVersionSpec", &FreshPayload<Ctrl::CRpyVersionSpec, &Wire::ctrl>, {3, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"IT CAckXfrBegin", &FreshPayload<IT::CAckXfrBegin, &Wire::it>, unreadAck},
        {"IT CAckXfrData", &FreshPayload<IT::CAckXfrData, &Wire::it>, unreadAck},
        {"IT CAckXfrEnd", &FreshPayload<IT::CAckXfrEnd, &Wire::it>, unreadAck},
        {"IT CAckErase", &FreshPayload<IT::CAckErase, &Wire::it>, unreadAck},
        {"IT CAckReset", &FreshPayload<IT::CAckReset, &Wire::it>, unreadAck},
        {"IT CAckUpdRefChecksum", &FreshPayload<IT::CAckUpdRefChecksum, &Wire::it>, unreadAck},
        {"IT CAckIdentify", &FreshPayload<IT::CAckIdentify, &Wire::it>, unreadAck},
        {"IT CRpyChecksum", &FreshPayload<IT::CRpyChecksum, &Wire::it>, {21, 0, 0, 0, 0}},
        {"IT CAckMemDump", &FreshPayload<IT::CAckMemDump, &Wire::it>, {0, 21, 0, 0, 0, 0}},
        {"IT CAckMemWrite", &FreshPayload<IT::CAckMemWrite, &Wire::it>, {0, 21, 0, 0, 0, 0}},
        {"UI CAckBegin", &FreshPayload<UI::CAckBegin, &Wire::ui>, {0, 0, 0, 1}},
        {"UI CAckEnd", &FreshPayload<UI::CAckEnd, &Wire::ui>, {0, 0, 0, 1}},
        {"UI CRpyInfo", &FreshPayload<UI::CRpyInfo, &Wire::ui>, {0, 0, 0, 1, 0}},
    };
    // One port and wire serve every case, since these cases only write and nothing is delivered.
    CLoopbackPort port;
    Wire wire(port, kITVersion);
    for (const Case& c : cases)
        EXPECT_EQ(c.payload(wire), c.expected) << c.name;
}

// A frame whose fields run past its end is dropped whole: no handler sees a message with fields that were never
// sent. Where a count or a text length only exceeds what the message keeps, the message keeps its share and the
// rest of the frame stays unread.
TEST(Dispatch, TruncatedFramesAreDroppedWithoutReadingPastThem)
{
    struct Case {
        const char* name;
        uint32_t protocolId;
        uint32_t messageId;
        Bytes payload;
        bool delivered;
        // Only the 7-bit block cases set this; the rest run on a raw port.
        bool sevenBit = false;
    };
    // A CReqText keeps 32 characters: with 32 present it is delivered whatever length it states,
    // with 20 or 5 present it is dropped.
    const std::string text32(32, 'x');
    const Bytes text32Bytes(text32.begin(), text32.end());
    // The sizes these cases imply: CRpyVersion takes 14 bytes, CReqXfrBegin 12, an IT status two
    // and a Ctrl start address four, and at IT version 4 a memory write must carry its extra
    // value. A count past what the message holds, IT 17 entries or UI 10 elements, is delivered
    // with what is present, and a 4 GiB block length is refused without reading on; in 7-bit form
    // a 1024-byte block with every byte present is delivered while a 1025-byte one is dropped.
    const Case cases[] = {
        {"Ctrl CRpyVersion one byte short", kProtocolCtrl, Ctrl::kRpyVersion, Repeat(13, 0), false},
        {"Ctrl CRpyProtocol count 3 with two pairs", kProtocolCtrl, Ctrl::kRpyProtocol, {3, 2, 1, 6, 1}, false},
        {"Ctrl CRpyProtocol without a payload", kProtocolCtrl, Ctrl::kRpyProtocol, {}, false},
        {"Ctrl CReqBoot with three address bytes", kProtocolCtrl, Ctrl::kReqBoot, {1, 2, 3}, false},
        {"Ctrl CRpyVersionSpec with its status only", kProtocolCtrl, Ctrl::kRpyVersionSpec, {0}, false},

        {"IT acknowledgement with one status byte", kProtocolIT, IT::kAckErase, {0}, false},
        {"IT CReqXfrBegin one byte short", kProtocolIT, IT::kReqXfrBegin, Repeat(11, 0), false},
        {"IT CRpyInfo count 2 with one entry", kProtocolIT, IT::kRpyInfo, Concat({0, 2}, Repeat(24, 1)), false},
        {"IT CRpyInfo without its last group", kProtocolIT, IT::kRpyInfo, {0, 0, 0, 0}, false},
        {"IT CRpyInfo count 17 with no entries", kProtocolIT, IT::kRpyInfo, {0, 17, 0, 0, 0, 0}, true},
        {"IT CReqXfrData of 100 bytes with 10", kProtocolIT, IT::kReqXfrData, Concat({0, 0, 0, 100}, Repeat(10, 7)),
         false},
        {"IT CReqXfrData of 4 GiB", kProtocolIT, IT::kReqXfrData, {0xFF, 0xFF, 0xFF, 0xFF, 1, 2}, false},
        {"IT CAckMemDump of 5 bytes with 3", kProtocolIT, IT::kAckMemDump, {0, 0, 0, 0, 0, 5, 1, 2, 3}, false},
        {"IT CReqMemWrite without its extra value", kProtocolIT, IT::kReqMemWrite,
         {0, 1, 0, 2, 0x20, 0, 0, 0, 0, 0, 0, 2, 0xAB, 0xCD}, false},
        {"IT CReqXfrData of 1024 bytes in 7-bit form", kProtocolIT, IT::kReqXfrData, SevenBitBlock(1024), true, true},
        {"IT CReqXfrData of 1025 bytes in 7-bit form", kProtocolIT, IT::kReqXfrData, SevenBitBlock(1025), false, true},

        {"UI CAckBegin with two status bytes", kProtocolUI, UI::kAckBegin, {0, 0}, false},
        {"UI CRpyInfo count 3 with two elements", kProtocolUI, UI::kRpyInfo, {0, 0, 0, 0, 3, 0, 1, 2, 0, 1, 2}, false},
        {"UI CRpyInfo count 10 with eight elements", kProtocolUI, UI::kRpyInfo,
         Concat({0, 0, 0, 0, 10}, Repeat(24, 1)), true},
        {"UI CReqText of 10 characters with 5", kProtocolUI, UI::kReqText,
         Concat({0, 0, 0, 0, 0, 0, 10}, Repeat(5, 'x')), false},
        {"UI CReqText of 40 characters with 20", kProtocolUI, UI::kReqText,
         Concat({0, 0, 0, 0, 0, 0, 40}, Repeat(20, 'x')), false},
        {"UI CReqText of 40 characters with 32", kProtocolUI, UI::kReqText, Concat({0, 0, 0, 0, 0, 0, 40}, text32Bytes),
         true},
        {"UI CReqText of 0xFFFFFFFF characters with 32", kProtocolUI, UI::kReqText,
         Concat({0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, text32Bytes), true},
        {"UI CReqProgress three bytes", kProtocolUI, UI::kReqProgress, {0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A CSevenBitPort is held through its CLoopbackPort base, so both kinds of port share the
        // loop below.
        std::unique_ptr<CLoopbackPort> port =
            c.sevenBit ? std::make_unique<CSevenBitPort>() : std::make_unique<CLoopbackPort>();
        Wire wire(*port, kITVersion);
        // AcceptedVersion keeps the version gate open, so only the payload decides.
        EXPECT_EQ(port->Deliver(MakeFrame(c.protocolId, AcceptedVersion(c.protocolId), c.messageId, c.payload)), 0);
        EXPECT_EQ(wire.ReceivedCount(), c.delivered ? 1u : 0u);
        EXPECT_EQ(wire.ReceivedBy(c.protocolId).size(), c.delivered ? 1u : 0u);
    }
}
