/*
 * Checks the field codec, which writes and reads 16-bit, 32-bit and byte-block fields in one of
 * two forms. The raw form is plain big-endian bits. In the 7-bit form each output byte has its top
 * bit clear and carries the next seven bits of the value MSB first, and the last byte is padded
 * with zeros. Raw blocks are read as pointers into the stream's own bytes. Block reads that do not
 * fit are refused with a null pointer and the overrun flag.
 */
#include <gtest/gtest.h>

#include <vector>

#include "mirn/stream/BitStream.h"
#include "mirn/stream/FieldCodec.h"

using namespace Mirn;
using Bytes = std::vector<uint8_t>;

namespace {

// Bytes written over a buffer of 0xFF, so that every cleared bit was cleared by the writer.
template <typename Write>
Bytes Written(size_t size, Write write, uint32_t* endPos = nullptr)
{
    Bytes buf(size, 0xFF);
    CBitStreamO out(buf.data(), uint32_t(size * 8));
    write(out);
    if (endPos)
        *endPos = out.GetPos();
    return buf;
}

} // namespace

TEST(FieldCodec, SevenBitFormsOfValues)
{
    uint32_t pos = 0;
    // 0xFFFF splits into 7 + 7 + 2 bits: 0x7F, 0x7F, then the last two ones padded to 0x60, which
    // is three bytes or 24 bits.
    EXPECT_EQ(Written(3, [](CBitStreamO& o) { WriteField16(true, o, 0xFFFF); }, &pos), (Bytes{0x7F, 0x7F, 0x60}));
    EXPECT_EQ(pos, 24u);
    EXPECT_EQ(Written(5, [](CBitStreamO& o) { WriteField32(true, o, 0); }, &pos), (Bytes{0, 0, 0, 0, 0}));
    EXPECT_EQ(pos, 40u);
    // 0x12345678 taken seven bits at a time gives 0001001, 0001101, 0001010, 1100111 and a padded
    // 1000, that is 0x09 0x0D 0x0A 0x67 0x40.
    EXPECT_EQ(Written(5, [](CBitStreamO& o) { WriteField32(true, o, 0x12345678); }),
              (Bytes{0x09, 0x0D, 0x0A, 0x67, 0x40}));
}

TEST(FieldCodec, SevenBitBlocksTakeWholeBytesWithPadding)
{
    const Bytes seven{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    uint32_t pos = 0;
    const Bytes out7 = Written(9, [&](CBitStreamO& o) { WriteFieldBytes(true, o, seven.data(), 7); }, &pos);
    // Seven bytes are 56 bits, exactly eight 7-bit bytes, so no padding is needed.
    EXPECT_EQ(pos, 64u);
    EXPECT_EQ(Bytes(out7.begin(), out7.begin() + 8), Bytes(8, 0x7F));
    EXPECT_EQ(out7[8], 0xFF) << "the byte after the block is not touched";

    const uint8_t one = 0xA5;
    // 0xA5 is 1010 0101: its first seven bits give 0x52, and its last bit, padded, gives 0x40.
    EXPECT_EQ(Written(2, [&](CBitStreamO& o) { WriteFieldBytes(true, o, &one, 1); }, &pos), (Bytes{0x52, 0x40}));
    EXPECT_EQ(pos, 16u);
}

TEST(FieldCodec, SevenBitFieldsReadBackInSequence)
{
    const uint8_t block[3] = {0x80, 0x01, 0xFE};
    Bytes buf(32, 0);
    CBitStreamO out(buf.data(), 32 * 8);
    WriteField16(true, out, 0xBEEF);
    WriteFieldBytes(true, out, block, 3);
    WriteField32(true, out, 0xCAFEF00D);
    for (uint32_t i = 0; i < out.GetPos() / 8; ++i)
        EXPECT_EQ(buf[i] & 0x80, 0) << "byte " << i;

    CBitStreamI in(buf.data(), out.GetPos());
    EXPECT_EQ(ReadField16(true, in), 0xBEEF);
    const uint8_t* read = ReadFieldBytes(true, in, 3);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(Bytes(read, read + 3), Bytes(block, block + 3));
    EXPECT_EQ(ReadField32(true, in), 0xCAFEF00Du);
    EXPECT_EQ(in.GetPos(), out.GetPos());
    EXPECT_FALSE(in.IsOverrun());
}

TEST(FieldCodec, RawFieldsAndBlocksPointIntoTheReceiveBuffer)
{
    const Bytes buf{0x12, 0x34, 0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x02, 0x03};
    CBitStreamI in(buf.data(), uint32_t(buf.size() * 8));
    EXPECT_EQ(ReadField16(false, in), 0x1234);
    EXPECT_EQ(ReadField32(false, in), 0xDEADBEEFu);
    EXPECT_EQ(ReadFieldBytes(false, in, 3), buf.data() + 6);
    EXPECT_EQ(in.GetPos(), 72u);
}

TEST(FieldCodec, BlocksThatDoNotFitAreRefused)
{
    const Bytes buf(2000, 0x01);
    CBitStreamI raw(buf.data(), 4 * 8);
    EXPECT_EQ(ReadFieldBytes(false, raw, 5), nullptr);
    EXPECT_TRUE(raw.IsOverrun());

    CBitStreamI tooLong(buf.data(), uint32_t(buf.size() * 8));
    // The 7-bit form is refused past kFieldDecodeBufferSize bytes even though the stream holds
    // 2000.
    EXPECT_EQ(ReadFieldBytes(true, tooLong, kFieldDecodeBufferSize + 1), nullptr);
    EXPECT_TRUE(tooLong.IsOverrun());

    CBitStreamI shortFrame(buf.data(), 8 * 8);
    EXPECT_EQ(ReadFieldBytes(true, shortFrame, 8), nullptr) << "8 bytes need 10 in 7-bit form";
    EXPECT_TRUE(shortFrame.IsOverrun());
}
