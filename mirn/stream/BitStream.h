// Bit-addressed input and output over a caller-owned byte buffer: most significant bit first, multi-byte values
// big-endian. The streams never allocate. Every access is checked against the buffer's size: a read past the end
// yields zero bits, a write past the end changes nothing, and either sets a sticky overrun flag, so a frame that
// promises more bytes than it carries can be dropped after the fact instead of being read outside its buffer.
#pragma once

#include <cstdint>

namespace Mirn {

class CBitStreamI {
public:
    CBitStreamI(const uint8_t* data, uint32_t sizeBits) : m_size(sizeBits), m_pos(0), m_data(data) {}
    virtual ~CBitStreamI() = default;

    uint8_t Read8();
    uint16_t Read16();
    uint32_t Read32();
    // n bits (0..32) from bit position pos, right-aligned; the current position does not move. More than 32 bits
    // are refused like a read past the end.
    uint32_t ReadAt(uint32_t pos, uint32_t n);

    uint32_t GetPos() const { return m_pos; }
    uint32_t SetPos(uint32_t pos);
    uint32_t GetSize() const { return m_size; }
    const uint8_t* GetData() const { return m_data; }

    // True once any access reached past the end of the buffer.
    bool IsOverrun() const { return m_overrun; }
    void MarkOverrun() { m_overrun = true; }
    // Whether n more bits lie inside the buffer from the current position.
    bool HasBits(uint64_t n) const { return uint64_t(m_pos) + n <= m_size; }

private:
    uint32_t m_size;
    uint32_t m_pos;
    const uint8_t* m_data;
    bool m_overrun = false;
};

class CBitStreamO {
public:
    CBitStreamO(uint8_t* data, uint32_t sizeBits) : m_size(sizeBits), m_pos(0), m_data(data) {}
    virtual ~CBitStreamO() = default;

    void Write8(uint32_t value);
    void Write16(uint32_t value);
    void Write32(uint32_t value);
    // The low n bits (0..32) of value at bit position pos; the current position does not move. More than 32 bits
    // are refused like a write past the end.
    void WriteAt(uint32_t pos, uint32_t value, uint32_t n);
    // length bytes, each as Write8 would write it; refused whole when they do not all fit.
    void WriteBytes(const uint8_t* bytes, uint32_t length);

    uint32_t GetPos() const { return m_pos; }
    uint32_t SetPos(uint32_t pos);
    uint32_t GetSize() const { return m_size; }
    uint8_t* GetData() const { return m_data; }

    // True once any write reached past the end of the buffer; such a stream holds no complete frame.
    bool IsOverrun() const { return m_overrun; }
    void MarkOverrun() { m_overrun = true; }

private:
    uint32_t m_size;
    uint32_t m_pos;
    uint8_t* m_data;
    bool m_overrun = false;
};

} // namespace Mirn
