// The fuzz targets read their bytes as a script of steps, and the seed maker writes scripts in the same form:
// numbers are big-endian, and a reader past the end reads zeros, so every byte string is a valid script.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Fuzz {

// The set-up of a frame script: a flags byte (its low four bits modulo 5 the protocol version of a transfer that the
// script starts, bit 4 for a display, kTransferHoldsSlot), then the 32-bit largest message the instrument reports.
// That transfer holds the image-transfer slot from the start, or the engine's takes it when the engine hands over.
constexpr uint8_t kTransferHoldsSlot = 0x20;

// The steps of a frame script, after its set-up.
enum class FrameStep : uint8_t {
    RawFrame,    // a 16-bit length, then the frame as it arrives
    SealedFrame, // the same, with its length word and check value made right, so the payload gets read
    StartUpdate, // the user presses Update
    Timeout,     // a byte picks the client whose waiting reply timer runs out
    Disconnect,
    Connect,
    PortError,   // a byte of error code and 32 bits of detail
    Count
};

// A probe script answers each control-in request in turn: a 16-bit length, then that many bytes (at most what was
// asked for is taken); the length kStall answers with a stall.
constexpr uint16_t kStall = 0xFFFF;

class CScriptReader {
public:
    CScriptReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    bool AtEnd() const { return m_pos >= m_size; }
    uint8_t Byte() { return AtEnd() ? 0 : m_data[m_pos++]; }
    uint16_t Word() { return uint16_t(Byte() << 8 | Byte()); }
    uint32_t Long() { return uint32_t(Word()) << 16 | Word(); }
    // Up to length bytes, fewer where the script ends.
    std::vector<uint8_t> Bytes(size_t length)
    {
        const size_t n = std::min(length, m_size - std::min(m_pos, m_size));
        std::vector<uint8_t> bytes(m_data + m_pos, m_data + m_pos + n);
        m_pos += n;
        return bytes;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

class CScriptWriter {
public:
    void Byte(uint8_t value) { m_bytes.push_back(value); }
    void Word(uint16_t value) { Byte(uint8_t(value >> 8)), Byte(uint8_t(value)); }
    void Long(uint32_t value) { Word(uint16_t(value >> 16)), Word(uint16_t(value)); }
    void Bytes(const uint8_t* data, size_t length) { m_bytes.insert(m_bytes.end(), data, data + length); }
    const std::vector<uint8_t>& Script() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

} // namespace Fuzz
