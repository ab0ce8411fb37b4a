#include "mirn/stream/BitStream.h"

#include <cstring>

namespace Mirn {
namespace {

constexpr uint8_t kKeepHigh[9] = {0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE, 0xFF};

// Places an n-bit piece (1..8) at bit position pos; bits outside the piece keep their values.
void PlacePiece(uint8_t* data, uint32_t pos, uint32_t piece, uint32_t n)
{
    uint8_t* b = data + pos / 8;
    const uint32_t o = pos % 8;
    const uint32_t e = o + n;
    piece &= (1u << n) - 1;
    if (e <= 8) {
        b[0] = uint8_t((piece << (8 - e)) | (b[0] & (kKeepHigh[o] | (0xFFu >> e))));
    } else {
        b[0] = uint8_t((b[0] & kKeepHigh[o]) | (piece >> (e - 8)));
        b[1] = uint8_t(((piece << (16 - e)) & 0xFF) | (b[1] & ((1u << (16 - e)) - 1)));
    }
}

// Reads an n-bit piece (1..8) at bit position pos, right-aligned.
uint32_t FetchPiece(const uint8_t* data, uint32_t pos, uint32_t n)
{
    const uint8_t* b = data + pos / 8;
    const uint32_t o = pos % 8;
    uint32_t v = b[0];
    if (o + n > 8)
        v = (v << 8) | b[1];
    const uint32_t width = o + n > 8 ? 16 : 8;
    return (v >> (width - o - n)) & ((1u << n) - 1);
}

bool Fits(uint32_t pos, uint64_t n, uint32_t size) { return uint64_t(pos) + n <= size; }

// A field is at most 32 bits wide; a wider one would shift out of the 32-bit value that carries it.
bool FieldFits(uint32_t pos, uint32_t n, uint32_t size) { return n <= 32 && Fits(pos, n, size); }

} // namespace

uint32_t CBitStreamI::ReadAt(uint32_t pos, uint32_t n)
{
    if (!FieldFits(pos, n, m_size)) {
        m_overrun = true;
        return 0;
    }
    uint32_t value = 0;
    while (n > 8) {
        value = (value << 8) | FetchPiece(m_data, pos, 8);
        pos += 8;
        n -= 8;
    }
    if (n > 0)
        value = (value << n) | FetchPiece(m_data, pos, n);
    return value;
}

uint8_t CBitStreamI::Read8()
{
    const uint32_t v = ReadAt(m_pos, 8);
    m_pos += 8;
    return uint8_t(v);
}

uint16_t CBitStreamI::Read16()
{
    const uint32_t v = ReadAt(m_pos, 16);
    m_pos += 16;
    return uint16_t(v);
}

uint32_t CBitStreamI::Read32()
{
    const uint32_t v = ReadAt(m_pos, 32);
    m_pos += 32;
    return v;
}

uint32_t CBitStreamI::SetPos(uint32_t pos)
{
    const uint32_t old = m_pos;
    m_pos = pos;
    return old;
}

void CBitStreamO::WriteAt(uint32_t pos, uint32_t value, uint32_t n)
{
    if (!FieldFits(pos, n, m_size)) {
        m_overrun = true;
        return;
    }
    while (n > 8) {
        PlacePiece(m_data, pos, (value >> (n - 8)) & 0xFF, 8);
        pos += 8;
        n -= 8;
    }
    if (n > 0)
        PlacePiece(m_data, pos, value, n);
}

void CBitStreamO::Write8(uint32_t value)
{
    WriteAt(m_pos, value, 8);
    m_pos += 8;
}

void CBitStreamO::Write16(uint32_t value)
{
    WriteAt(m_pos, value, 16);
    m_pos += 16;
}

void CBitStreamO::Write32(uint32_t value)
{
    WriteAt(m_pos, value, 32);
    m_pos += 32;
}

// The bit count is formed in 64 bits: from 2^29 bytes on, eight times the length does not fit in 32. A block that
// does not fit is refused whole and the position stays, so nothing of it is read or written.
void CBitStreamO::WriteBytes(const uint8_t* bytes, uint32_t length)
{
    if (!Fits(m_pos, 8ull * length, m_size)) {
        m_overrun = true;
        return;
    }
    if (m_pos % 8 != 0) {
        for (uint32_t i = 0; i < length; ++i)
            Write8(bytes[i]);
        return;
    }
    if (length > 0)
        std::memcpy(m_data + m_pos / 8, bytes, length);
    m_pos += 8 * length;
}

uint32_t CBitStreamO::SetPos(uint32_t pos)
{
    const uint32_t old = m_pos;
    m_pos = pos;
    return old;
}

} // namespace Mirn
