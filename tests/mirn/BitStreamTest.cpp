/*
 * Pins down the bit-level reader and writer that the frame and field code is built on. Positions
 * count bits from the most significant bit of the first byte, and multi-byte values go out
 * big-endian whatever the bit offset. The At forms touch a given bit range without moving the
 * position. Any access that would cross the stream's bit length is refused whole: reads return
 * zero, and an overrun flag stays set for later calls to test, including for sizes whose bit
 * counts wrap in 32 bits.
 */
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "mirn/stream/BitStream.h"
#include "mirn/stream/MIDIStream.h"

using Mirn::CBitStreamI;
using Mirn::CBitStreamO;
using Bytes = std::vector<uint8_t>;

TEST(BitStream, Write16IsBigEndianAtAnyBitPosition)
{
    Bytes at0(2, 0), at4(3, 0);
    CBitStreamO a(at0.data(), 16), b(at4.data(), 24);
    a.Write16(0x1234);
    b.SetPos(4);
    b.Write16(0x1234);
    EXPECT_EQ(at0, (Bytes{0x12, 0x34}));
    // At bit 4 the value shifts right a nibble, so 0x1234 lands as 0x01, 0x23, 0x40, and the
    // position ends at 4 + 16 = 20.
    EXPECT_EQ(at4, (Bytes{0x01, 0x23, 0x40}));
    EXPECT_EQ(b.GetPos(), 20u);
}

TEST(BitStream, Write8AtOddPositionKeepsTheBitsAround)
{
    Bytes buf(2, 0xFF);
    CBitStreamO out(buf.data(), 16);
    out.SetPos(3);
    out.Write8(0x00);
    // Bits 3 to 10 are cleared MSB first: the first byte keeps only its top three bits (0xE0) and
    // the second only its low five (0x1F).
    EXPECT_EQ(buf, (Bytes{0xE0, 0x1F}));
}

TEST(BitStream, WriteAtFillsInALengthWordWithoutMoving)
{
    Bytes buf(8, 0);
    CBitStreamO out(buf.data(), 64);
    out.SetPos(32);
    out.Write32(0xA1B2C3D4);
    out.WriteAt(0, 0x00000012, 32);
    EXPECT_EQ(out.GetPos(), 64u);
    EXPECT_EQ(buf, (Bytes{0x00, 0x00, 0x00, 0x12, 0xA1, 0xB2, 0xC3, 0xD4}));
}

TEST(BitStream, ReadsMirrorWritesAndReadAtDoesNotMove)
{
    const Bytes buf{0x81, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    CBitStreamI in(buf.data(), 64);
    in.SetPos(4);
    EXPECT_EQ(in.Read8(), 0x12);
    EXPECT_EQ(in.Read16(), 0x3456);
    EXPECT_EQ(in.ReadAt(48, 16), 0xCDEFu);
    EXPECT_EQ(in.ReadAt(0, 0), 0u);
    // Bits 1 to 7 of 0x81 are 0000001, so 0x01; a zero-width read gives 0.
    EXPECT_EQ(in.ReadAt(1, 7), 0x01u);
    // Only Read8 and Read16 moved the position: 4 + 8 + 16 = 28.
    EXPECT_EQ(in.GetPos(), 28u);
    EXPECT_EQ(in.Read32(), 0x789ABCDEu);
    EXPECT_FALSE(in.IsOverrun());
}

TEST(BitStream, AccessPastTheEndIsRefusedAndRemembered)
{
    Bytes buf{0x11, 0x22, 0x33};
    CBitStreamI in(buf.data(), 24);
    in.SetPos(16);
    // Bits 16 to 31 would pass the 24-bit end, so the read yields 0 rather than the one byte that
    // is there.
    EXPECT_EQ(in.Read16(), 0);
    EXPECT_TRUE(in.IsOverrun());

    CBitStreamO out(buf.data(), 24);
    out.SetPos(8);
    out.Write32(0xFFFFFFFF);
    EXPECT_TRUE(out.IsOverrun());
    // The 32 bits from bit 8 do not fit, and not even the first two bytes, which would fit, are
    // written.
    EXPECT_EQ(buf, (Bytes{0x11, 0x22, 0x33}));
}

// Sizes whose bit counts wrap around in 32 bits, and fields wider than the 32-bit value that carries them.
TEST(BitStream, WhatCannotFitIsRefusedWholeAndRemembered)
{
    const uint8_t source[4] = {1, 2, 3, 4}; // far shorter than the lengths claimed: it must not be read
    struct WriteCase {
        const char* name;
        std::function<bool(CBitStreamO&)> write; // returns the overrun flag of the stream written through
    };
    const WriteCase writes[] = {
        {"2^29 bytes", [&](CBitStreamO& o) { o.WriteBytes(source, 1u << 29); return o.IsOverrun(); }},
        {"2^29 + 1 bytes", [&](CBitStreamO& o) { o.WriteBytes(source, (1u << 29) + 1); return o.IsOverrun(); }},
        {"2^29 + 1 bytes at bit 4",
         [&](CBitStreamO& o) { o.SetPos(4); o.WriteBytes(source, (1u << 29) + 1); return o.IsOverrun(); }},
        {"17 bytes into 16", [&](CBitStreamO& o) { o.WriteBytes(source, 17); return o.IsOverrun(); }},
        {"a field of 33 bits", [](CBitStreamO& o) { o.WriteAt(0, 0xFFFFFFFF, 33); return o.IsOverrun(); }},
        {"a field of 48 bits", [](CBitStreamO& o) { o.WriteAt(0, 0xFFFFFFFF, 48); return o.IsOverrun(); }},
        {"a 7-bit value of 33 bits",
         [](CBitStreamO& o) { Mirn::CMIDIStreamO m(o); m.WriteBits(0xFFFFFFFF, 33); return m.IsOverrun(); }},
    };
    for (const WriteCase& c : writes) {
        SCOPED_TRACE(c.name);
        Bytes buf(16, 0xA5);
        CBitStreamO out(buf.data(), 16 * 8);
        // 2^29 bytes are 2^32 bits, which is 0 in 32 bits, and 2^29 + 1 bytes wrap to 8 bits, or
        // 12 from bit 4; taken modulo 2^32, each of these counts would seem to fit in 128 bits.
        EXPECT_TRUE(c.write(out));
        // The untouched 0xA5 fill shows that nothing was written before the refusal.
        EXPECT_EQ(buf, Bytes(16, 0xA5));
    }

    struct ReadCase {
        const char* name;
        std::function<std::pair<uint32_t, bool>(CBitStreamI&)> read; // the value and the overrun flag
    };
    const ReadCase reads[] = {
        {"a field of 40 bits",
         [](CBitStreamI& i) {
             const uint32_t value = i.ReadAt(0, 40);
             return std::make_pair(value, i.IsOverrun());
         }},
        {"a 7-bit value of 33 bits",
         [](CBitStreamI& i) {
             Mirn::CMIDIStreamI m(i);
             const uint32_t value = m.ReadBits(33);
             return std::make_pair(value, m.IsOverrun());
         }},
    };
    const Bytes buf(16, 0x55);
    for (const ReadCase& c : reads) {
        SCOPED_TRACE(c.name);
        CBitStreamI in(buf.data(), 16 * 8);
        // Both reads give 0 with the flag set, though the 16-byte buffer holds enough bits for
        // either.
        EXPECT_EQ(c.read(in), std::make_pair(0u, true));
    }
}
