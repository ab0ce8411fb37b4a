// CRC-16/CCITT-FALSE: polynomial 0x1021, initial value 0xFFFF, most significant bit first, no final XOR.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace Mirn::Port {

constexpr std::array<uint16_t, 256> MakeCrc16Table()
{
    std::array<uint16_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t crc = i << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
        table[i] = uint16_t(crc);
    }
    return table;
}

// Built by the compiler, so it exists before any port does.
inline constexpr std::array<uint16_t, 256> kCrc16Table = MakeCrc16Table();

// Table k holds the check value of a byte followed by k zero bytes. Eight bytes then cost eight independent
// look-ups, which the processor overlaps, instead of eight look-ups that each wait for the one before.
inline constexpr size_t kCrc16Slices = 8;
using Crc16Slices = std::array<std::array<uint16_t, 256>, kCrc16Slices>;

constexpr Crc16Slices MakeCrc16Slices()
{
    Crc16Slices slices{};
    slices[0] = kCrc16Table;
    for (size_t k = 1; k < kCrc16Slices; ++k)
        for (size_t i = 0; i < 256; ++i) {
            const uint16_t previous = slices[k - 1][i];
            slices[k][i] = uint16_t((previous << 8) ^ kCrc16Table[previous >> 8]);
        }
    return slices;
}

inline constexpr Crc16Slices kCrc16Slices8 = MakeCrc16Slices();

constexpr uint16_t Crc16Bytewise(const uint8_t* data, size_t length, uint16_t crc)
{
    for (size_t i = 0; i < length; ++i)
        crc = uint16_t((crc << 8) ^ kCrc16Table[((crc >> 8) ^ data[i]) & 0xFF]);
    return crc;
}

constexpr uint16_t Crc16(const uint8_t* data, size_t length, uint16_t crc = 0xFFFF)
{
    const auto& t = kCrc16Slices8;
    for (; length >= kCrc16Slices; data += kCrc16Slices, length -= kCrc16Slices)
        crc = uint16_t(t[7][(crc >> 8) ^ data[0]] ^ t[6][(crc & 0xFF) ^ data[1]] ^ t[5][data[2]] ^ t[4][data[3]] ^
                       t[3][data[4]] ^ t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]]);
    return Crc16Bytewise(data, length, crc);
}

} // namespace Mirn::Port
