#include "engine/Checksum.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Sums eight bytes a step in four 16-bit lanes of a 64-bit word (even and odd bytes added apart). A lane gains at
// most 2 x 255 a step, so 128 steps fit in it before the lanes are folded into the total.
constexpr uint64_t kEvenBytes = 0x00FF00FF00FF00FFull;
constexpr size_t kStepsPerFold = 128;

uint64_t LaneSums(const uint8_t* data, size_t words)
{
    uint64_t lanes = 0;
    for (size_t i = 0; i < words; ++i) {
        uint64_t word;
        std::memcpy(&word, data + 8 * i, 8);
        lanes += (word & kEvenBytes) + ((word >> 8) & kEvenBytes);
    }
    return (lanes & 0xFFFF) + ((lanes >> 16) & 0xFFFF) + ((lanes >> 32) & 0xFFFF) + (lanes >> 48);
}

} // namespace

uint16_t Checksum16(const uint8_t* data, size_t length, uint16_t start)
{
    uint64_t sum = start;
    while (length >= 8) {
        const size_t words = std::min(length / 8, kStepsPerFold);
        sum += LaneSums(data, words);
        data += 8 * words;
        length -= 8 * words;
    }
    for (size_t i = 0; i < length; ++i)
        sum += data[i];
    return uint16_t(sum);
}

std::string FormatOsVersion(uint32_t version, uint32_t build)
{
    char text[64];
    if (version % 2 == 1)
        std::snprintf(text, sizeof text, "v%.2f, build %u", version / 100.0, build);
    else
        std::snprintf(text, sizeof text, "v%.2f", version / 100.0);
    return text;
}
