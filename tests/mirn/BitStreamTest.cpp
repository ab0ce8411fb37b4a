#include <gtest/gtest.h>

#include <vector>

#include "mirn/stream/BitStream.h"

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
    EXPECT_EQ(at4, (Bytes{0x01, 0x23, 0x40}));
    EXPECT_EQ(b.GetPos(), 20u);
}

TEST(BitStream, Write8AtOddPositionKeepsTheBitsAround)
{
    Bytes buf(2, 0xFF);
    CBitStreamO out(buf.data(), 16);
    out.SetPos(3);
    out.Write8(0x00);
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
    EXPECT_EQ(in.ReadAt(1, 7), 0x01u);
    EXPECT_EQ(in.GetPos(), 28u);
    EXPECT_EQ(in.Read32(), 0x789ABCDEu);
    EXPECT_FALSE(in.IsOverrun());
}

TEST(BitStream, AccessPastTheEndIsRefusedAndRemembered)
{
    Bytes buf{0x11, 0x22, 0x33};
    CBitStreamI in(buf.data(), 24);
    in.SetPos(16);
    EXPECT_EQ(in.Read16(), 0);
    EXPECT_TRUE(in.IsOverrun());

    CBitStreamO out(buf.data(), 24);
    out.SetPos(8);
    out.Write32(0xFFFFFFFF);
    EXPECT_TRUE(out.IsOverrun());
    EXPECT_EQ(buf, (Bytes{0x11, 0x22, 0x33}));
}
