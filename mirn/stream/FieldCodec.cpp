/*
 * Encodes and decodes 16-bit, 32-bit and byte-block fields, either raw through the bit stream or,
 * in 7-bit form, through a CMIDIStreamI or CMIDIStreamO view opened at the bit stream's current
 * position. After each 7-bit field, FinishRead or FinishWrite pads the view to a whole 7-bit byte
 * and moves the bit stream past the buffer bytes used, which keeps the two streams in step. They
 * also copy the view's overrun to the bit stream. Every 7-bit byte block that is read is decoded
 * into one shared buffer.
 */
#include "mirn/stream/FieldCodec.h"

#include "mirn/stream/BitStream.h"
#include "mirn/stream/MIDIStream.h"

namespace Mirn {
namespace {

// The one buffer behind every 7-bit ReadFieldBytes result, so each such read overwrites the bytes
// an earlier call returned.
uint8_t g_decodeBuffer[kFieldDecodeBufferSize];

// Pads a 7-bit field to a whole byte and moves the bit stream past the bytes it used.
void FinishRead(CMIDIStreamI& midi, CBitStreamI& in, uint32_t start)
{
    // Example: a 16-bit field uses 16 payload bits, and padding to 21 makes 3 bytes, so the bit
    // stream then moves on 24 bits.
    while (midi.GetBitCount() % 7 != 0)
        midi.ReadBit();
    // Each 7-bit byte fills one whole 8-bit byte of the buffer, so the new position is counted in
    // buffer bytes from where the field began.
    in.SetPos(start + 8 * midi.GetByteCount());
    if (midi.IsOverrun())
        in.MarkOverrun();
}

void FinishWrite(CMIDIStreamO& midi, CBitStreamO& out, uint32_t start)
{
    while (midi.GetBitCount() % 7 != 0)
        midi.WriteBit(false);
    out.SetPos(start + 8 * midi.GetByteCount());
    if (midi.IsOverrun())
        out.MarkOverrun();
}

uint32_t Read7BitValue(CBitStreamI& in, uint32_t bits)
{
    const uint32_t start = in.GetPos();
    CMIDIStreamI midi(in);
    const uint32_t value = midi.ReadBits(bits);
    FinishRead(midi, in, start);
    return value;
}

void Write7BitValue(CBitStreamO& out, uint32_t value, uint32_t bits)
{
    const uint32_t start = out.GetPos();
    CMIDIStreamO midi(out);
    midi.WriteBits(value, bits);
    FinishWrite(midi, out, start);
}

} // namespace

uint16_t ReadField16(bool sevenBit, CBitStreamI& in)
{
    // The 7-bit path reads exactly 16 payload bits, so the narrowing loses nothing.
    return sevenBit ? uint16_t(Read7BitValue(in, 16)) : in.Read16();
}

uint32_t ReadField32(bool sevenBit, CBitStreamI& in)
{
    return sevenBit ? Read7BitValue(in, 32) : in.Read32();
}

const uint8_t* ReadFieldBytes(bool sevenBit, CBitStreamI& in, uint32_t length)
{
    if (!sevenBit) {
        // Done in 64 bits, so that a huge length cannot wrap the bit count and pass the check.
        if (!in.HasBits(8ull * length)) {
            in.MarkOverrun();
            return nullptr;
        }
        // No copy is made: the pointer aims into the input buffer at the byte that holds the
        // position.
        const uint8_t* block = in.GetData() + in.GetPos() / 8;
        in.SetPos(in.GetPos() + 8 * length);
        return block;
    }
    // A block longer than the shared buffer is refused as an overrun and is not truncated.
    if (length > kFieldDecodeBufferSize) {
        in.MarkOverrun();
        return nullptr;
    }
    const uint32_t start = in.GetPos();
    CMIDIStreamI midi(in);
    for (uint32_t i = 0; i < length; ++i)
        g_decodeBuffer[i] = midi.Read8();
    FinishRead(midi, in, start);
    // The check runs on the bit stream, which FinishRead has just marked if the view overran.
    return in.IsOverrun() ? nullptr : g_decodeBuffer;
}

void WriteField16(bool sevenBit, CBitStreamO& out, uint32_t value)
{
    if (sevenBit)
        Write7BitValue(out, value & 0xFFFF, 16);
    else
        out.Write16(value);
}

void WriteField32(bool sevenBit, CBitStreamO& out, uint32_t value)
{
    if (sevenBit)
        Write7BitValue(out, value, 32);
    else
        out.Write32(value);
}

void WriteFieldBytes(bool sevenBit, CBitStreamO& out, const uint8_t* data, uint32_t length)
{
    if (!sevenBit) {
        out.WriteBytes(data, length);
        return;
    }
    const uint32_t start = out.GetPos();
    CMIDIStreamO midi(out);
    for (uint32_t i = 0; i < length; ++i)
        midi.Write8(data[i]);
    FinishWrite(midi, out, start);
}

} // namespace Mirn
