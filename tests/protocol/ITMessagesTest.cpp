/*
 * Pins the IT layouts that follow the local protocol version set through the Wire rather than the
 * version in a received frame's header. Each case writes a message and compares its payload bytes,
 * then delivers those bytes and checks the fields read back: memory-table entries gain their label
 * and extra value from version 3, a memory write gains its extra value from version 1, an empty
 * data block carries only its length, and an acknowledgement's status reads 21 until one arrives.
 */
#include <gtest/gtest.h>

#include "tests/protocol/Recorders.h"

using namespace ProtocolTest;
namespace IT = Mirn::Protocol::IT;
using Mirn::Port::kProtocolIT;

namespace {

// Group 0 has one entry, group 1 none, group 2 promises more entries than a group can hold.
IT::CRpyInfo MemoryTable(Mirn::Port::CProtocolBase* protocol)
{
    IT::CRpyInfo msg(protocol);
    msg.groups[0].count = 1;
    msg.groups[0].entries[0] = {0x10, 0x20000, 0x08000000, {'F', 'L', 'A', 'S', 'H'}, 0x01020304};
    // 17 is more than a group holds, so the writer sends only this count and the entry set just
    // below never travels.
    msg.groups[2].count = 17;
    msg.groups[2].entries[0] = {1, 2, 3, {'X'}, 4};
    return msg;
}

// Group 0: its count and the three fields that every entry carries.
const Bytes kGroup0 = {0, 0x01, 0x08, 0, 0, 0, 0, 0, 0, 0x10, 0, 0x02, 0, 0};
// An entry's label, eight bytes padded with zeros, then its extra value 0x01020304; both are
// written from version 3 on.
const Bytes kEntryLabel = {'F', 'L', 'A', 'S', 'H', 0, 0, 0, 0x01, 0x02, 0x03, 0x04};
// Group 1's count of zero and group 2's count of 17, with no entries after either.
const Bytes kLaterGroups = {0, 0, 0, 17};

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

} // namespace

TEST(ITMessages, RpyInfoLayoutFollowsTheLocalProtocolVersion)
{
    struct Case {
        int32_t version;
        Bytes payload;
    };
    const Case cases[] = {
        {2, Concat({kGroup0, kLaterGroups})},
        {3, Concat({kGroup0, kEntryLabel, kLaterGroups})},
        {4, Concat({kGroup0, kEntryLabel, kLaterGroups})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        CLoopbackPort port;
        // The version passed here sets the IT side's layout for writing and reading alike.
        Wire wire(port, c.version);
        EXPECT_EQ(Payload(WriteFrame(MemoryTable(&wire.it))), c.payload);

        // The frame says version 0; the layout is still the local one.
        port.Deliver(MakeFrame(kProtocolIT, 0, IT::kRpyInfo, c.payload));
        const IT::CRpyInfo* table = wire.it.Last<IT::CRpyInfo>();
        ASSERT_NE(table, nullptr);
        const IT::MemoryEntry& entry = table->groups[0].entries[0];
        EXPECT_EQ(table->groups[0].count, 1u);
        EXPECT_EQ(entry.startAddress, 0x08000000u);
        EXPECT_EQ(entry.sectorCount, 0x10u);
        EXPECT_EQ(entry.sectorSize, 0x20000u);
        // At version 2 the label and extra value are not on the wire and stay zero.
        EXPECT_EQ(entry.extra, c.version >= 3 ? 0x01020304u : 0u);
        EXPECT_EQ(entry.label[4], c.version >= 3 ? 'H' : 0);
        EXPECT_EQ(table->groups[1].count, 0u);
        EXPECT_EQ(table->groups[2].count, 17u) << "a count beyond the table is kept as received";
        EXPECT_EQ(table->groups[2].entries[0].startAddress, 0u) << "and comes with no entries";
    }
}

TEST(ITMessages, AnEmptyDataBlockCarriesOnlyItsLength)
{
    CLoopbackPort port;
    Wire wire(port, 4);
    // Pump then hands the sent frame to the recorder.
    const Bytes frame = SendMsg(IT::CReqXfrData(&wire.it));
    EXPECT_EQ(Payload(frame), (Bytes{0, 0, 0, 0}));
    port.Pump();
    ASSERT_NE(wire.it.Last<IT::CReqXfrData>(), nullptr);
    EXPECT_EQ(wire.it.Last<IT::CReqXfrData>()->length, 0u);
}

TEST(ITMessages, MemWriteCarriesItsExtraValueFromVersion1On)
{
    struct Case {
        int32_t version;
        Bytes payload;
    };
    // Memory type and second word take two bytes each and the address four; version 1 puts the
    // four-byte extra value after the address and before the four-byte length.
    const Case cases[] = {
        {0, {0, 1, 0, 2, 0x20, 0, 0, 0, 0, 0, 0, 2, 0xAB, 0xCD}},
        {1, {0, 1, 0, 2, 0x20, 0, 0, 0, 0x11, 0x22, 0x33, 0x44, 0, 0, 0, 2, 0xAB, 0xCD}},
    };
    const uint8_t bytes[] = {0xAB, 0xCD};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        CLoopbackPort port;
        Wire wire(port, c.version);
        IT::CReqMemWrite msg(&wire.it);
        msg.memoryType = 1;
        msg.secondWord = 2;
        msg.address = 0x20000000;
        msg.extra = 0x11223344;
        msg.data = bytes;
        msg.length = sizeof bytes;
        EXPECT_EQ(Payload(WriteFrame(msg)), c.payload);

        port.Deliver(MakeFrame(kProtocolIT, uint32_t(c.version), IT::kReqMemWrite, c.payload));
        ASSERT_EQ(wire.it.All().size(), 1u);
        // The frame the handler rewrote matches the received bytes, so reading and writing agree
        // at each version.
        EXPECT_EQ(Payload(wire.it.All()[0].rewritten), c.payload);
        // At version 0 the extra value is not on the wire, so the reader leaves it 0.
        EXPECT_EQ(wire.it.Last<IT::CReqMemWrite>()->extra, c.version == 0 ? 0u : 0x11223344u);
    }
}

TEST(ITMessages, AnAcknowledgementHolds21UntilAStatusIsRead)
{
    CLoopbackPort port;
    Wire wire(port, 4);
    EXPECT_EQ(IT::CAckXfrBegin(&wire.it).status, 21u);
    EXPECT_EQ(IT::CAckXfrBegin(&wire.it).GetMessageId(), uint32_t(IT::kAckXfrBegin));

    port.Deliver(MakeFrame(kProtocolIT, 4, IT::kAckXfrBegin, {0, 0}));
    ASSERT_NE(wire.it.Last<IT::CAckXfrBegin>(), nullptr);
    EXPECT_EQ(wire.it.Last<IT::CAckXfrBegin>()->status, 0u);
}
