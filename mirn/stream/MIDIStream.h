// The 7-bit view of a bit stream's buffer: every byte carries 7 payload bits (bits 6..0, most significant first)
// and its top bit is always 0. A view starts at the byte that holds the bit stream's position and never reaches
// past the bytes that remain in that buffer: beyond them reads yield 0 and writes are dropped, with an overrun flag.
#pragma once

#include <cstdint>

namespace Mirn {

class CBitStreamI;
class CBitStreamO;

class CMIDIStreamI {
public:
    explicit CMIDIStreamI(const CBitStreamI& stream);
    virtual ~CMIDIStreamI() = default;

    bool ReadBit();
    // n payload bits (up to 32), first bit most significant; more than 32 are refused as an overrun.
    uint32_t ReadBits(uint32_t n);
    uint8_t Read8() { return uint8_t(ReadBits(8)); }
    uint32_t GetBitCount() const { return m_count; }
    uint32_t GetByteCount() const { return m_count / 7; }
    bool IsOverrun() const { return m_overrun; }

private:
    uint32_t m_count = 0;
    uint32_t m_bytes;
    const uint8_t* m_data;
    bool m_overrun = false;
};

class CMIDIStreamO {
public:
    explicit CMIDIStreamO(const CBitStreamO& stream);
    virtual ~CMIDIStreamO() = default;

    void WriteBit(bool bit);
    // The low n bits (up to 32) of value, most significant first; more than 32 are refused as an overrun.
    void WriteBits(uint32_t value, uint32_t n);
    void Write8(uint32_t value) { WriteBits(value & 0xFF, 8); }
    uint32_t GetBitCount() const { return m_count; }
    uint32_t GetByteCount() const { return m_count / 7; }
    bool IsOverrun() const { return m_overrun; }

private:
    uint32_t m_count = 0;
    uint32_t m_bytes;
    uint8_t* m_data;
    bool m_overrun = false;
};

} // namespace Mirn
