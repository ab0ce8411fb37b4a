#include "engine/Checksum.h"

#include <cstdio>

uint16_t Checksum16(const uint8_t* data, size_t length, uint16_t start)
{
    uint32_t sum = start;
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
