#include "mirn/stream/MIDIStream.h"

#include "mirn/stream/BitStream.h"

namespace Mirn {
namespace {

// Bytes of the buffer from the byte that holds the position to the end (0 when the position is past the end).
uint32_t BytesLeft(uint32_t sizeBits, uint32_t posBits)
{
    const uint32_t size = sizeBits / 8, pos = posBits / 8;
    return size > pos ? size - pos : 0;
}

uint8_t PayloadMask(uint32_t k) { return uint8_t(0x40 >> (k % 7)); }

// A value is at most 32 bits wide; a wider one would shift out of the 32-bit value that carries it.
constexpr uint32_t kMaxValueBits = 32;

} // namespace

CMIDIStreamI::CMIDIStreamI(const CBitStreamI& stream)
    : m_bytes(BytesLeft(stream.GetSize(), stream.GetPos())), m_data(stream.GetData() + stream.GetPos() / 8)
{
}

bool CMIDIStreamI::ReadBit()
{
    const uint32_t k = m_count++;
    if (k / 7 >= m_bytes) {
        m_overrun = true;
        return false;
    }
    return (m_data[k / 7] & PayloadMask(k)) != 0;
}

uint32_t CMIDIStreamI::ReadBits(uint32_t n)
{
    if (n > kMaxValueBits) {
        m_overrun = true;
        return 0;
    }
    uint32_t value = 0;
    for (uint32_t i = 0; i < n; ++i)
        value = (value << 1) | (ReadBit() ? 1u : 0u);
    return value;
}

CMIDIStreamO::CMIDIStreamO(const CBitStreamO& stream)
    : m_bytes(BytesLeft(stream.GetSize(), stream.GetPos())), m_data(stream.GetData() + stream.GetPos() / 8)
{
}

void CMIDIStreamO::WriteBit(bool bit)
{
    const uint32_t k = m_count++;
    if (k / 7 >= m_bytes) {
        m_overrun = true;
        return;
    }
    uint8_t b = m_data[k / 7];
    b = bit ? uint8_t(b | PayloadMask(k)) : uint8_t(b & ~PayloadMask(k));
    m_data[k / 7] = uint8_t(b & 0x7F);
}

void CMIDIStreamO::WriteBits(uint32_t value, uint32_t n)
{
    if (n > kMaxValueBits) {
        m_overrun = true;
        return;
    }
    for (uint32_t i = n; i > 0; --i)
        WriteBit(((value >> (i - 1)) & 1) != 0);
}

} // namespace Mirn
