/*
 * Pins Ctrl byte layouts that a round trip alone cannot show: the supported-protocol reply travels
 * as a count followed by id and version pairs, with ids past its table dropped both ways, and
 * single bytes lose their top bit, the reboot's image kind in every form and the version reply's
 * bytes only on a port asking for the 7-bit form.
 */
#include <gtest/gtest.h>

#include "tests/protocol/Recorders.h"

using namespace ProtocolTest;
namespace Ctrl = Mirn::Protocol::Ctrl;
using Mirn::Port::kProtocolCtrl;

TEST(CtrlMessages, RpyProtocolWritesOnlyTheSupportedPairsAfterTheirCount)
{
    CLoopbackPort port;
    Wire wire(port, 4);
    Ctrl::CRpyProtocol msg(&wire.ctrl);
    msg.SetSupported(6, 1);
    msg.SetSupported(2, 0x104);
    // Id 16 lies past the table and is not written, so the count is 2; pairs come out by ascending
    // id although 6 was set first, and 0x104 travels as its low byte 0x04.
    msg.SetSupported(16, 9);
    EXPECT_EQ(Payload(WriteFrame(msg)), (Bytes{2, 2, 0x04, 6, 1})) << "ids in order, versions as their low byte";
    EXPECT_EQ(Payload(WriteFrame(Ctrl::CRpyProtocol(&wire.ctrl))), Bytes{0});
}

TEST(CtrlMessages, RpyProtocolReadsPairsAndSkipsIdsBeyondTheTable)
{
    CLoopbackPort port;
    Wire wire(port, 4);
    // Count 3 with pairs (2,3), (16,9) and (6,1): the pair for id 16 is skipped, yet the frame is
    // still delivered and the other two are kept.
    port.Deliver(MakeFrame(kProtocolCtrl, 0, Ctrl::kRpyProtocol, {3, 2, 3, 16, 9, 6, 1}));
    const Ctrl::CRpyProtocol* table = wire.ctrl.Last<Ctrl::CRpyProtocol>();
    ASSERT_NE(table, nullptr);
    for (uint32_t id = 0; id <= 16; ++id) {
        EXPECT_EQ(table->IsSupported(id), id == 2 || id == 6) << id;
        EXPECT_EQ(table->GetVersion(id), id == 2 ? 3u : id == 6 ? 1u : 0u) << id;
    }

    // A later reply with count 0 is a new message, so the table read from it starts with nothing
    // supported.
    port.Deliver(MakeFrame(kProtocolCtrl, 0, Ctrl::kRpyProtocol, {0}));
    table = wire.ctrl.Last<Ctrl::CRpyProtocol>();
    for (uint32_t id = 0; id < 16; ++id)
        EXPECT_FALSE(table->IsSupported(id)) << id;
}

namespace {

// Every single byte with its top bit set, beside 16-bit values whose 7-bit form is known.
Ctrl::CRpyVersion TopBitsSet(Mirn::Port::CProtocolBase* protocol)
{
    Ctrl::CRpyVersion msg(protocol);
    msg.byteA = 0xFF;
    msg.byteB = 0x80;
    msg.wordA = 0xFFFF;
    msg.imageKind = 0x84;
    msg.byteC = 0x81;
    msg.wordC = 0xFFFF;
    return msg;
}

} // namespace

TEST(CtrlMessages, SingleBytesAreMaskedToSevenBitsWhereTheLinkNeedsIt)
{
    CLoopbackPort raw;
    Wire rawWire(raw, 4);
    Ctrl::CReqReboot reboot(&rawWire.ctrl);
    reboot.imageKind = 0x84;
    EXPECT_EQ(Payload(WriteFrame(reboot)), Bytes{0x04}) << "the image kind is masked in every form";
    EXPECT_EQ(Payload(WriteFrame(TopBitsSet(&rawWire.ctrl))),
              (Bytes{0xFF, 0x80, 0xFF, 0xFF, 0x84, 0x81, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0}));

    CSevenBitPort sevenBit;
    Wire sevenBitWire(sevenBit, 4);
    // In 7-bit form each single byte keeps its low seven bits, and 16- and 32-bit values take
    // three and five bytes of seven bits each, highest first: 0xFFFF becomes 7F 7F 60, its last
    // two bits padded with zeros.
    EXPECT_EQ(Payload(WriteFrame(TopBitsSet(&sevenBitWire.ctrl))),
              (Bytes{0x7F, 0x00, 0x7F, 0x7F, 0x60, 0x04, 0x01, 0, 0, 0, 0x7F, 0x7F, 0x60, 0, 0, 0, 0, 0}));
}
