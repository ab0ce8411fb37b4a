// A small OS image that passes the image check, so that a fuzz run spends its time on the bytes it varies.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/imagetool/ImageBuilder.h"

namespace Fuzz {

// An OS image of one CODE section, about size bytes, that passes the image check.
inline std::vector<uint8_t> MakeSmallImage(uint32_t size)
{
    BinDescription bin;
    bin.version = 136;
    bin.build = 364;
    bin.sections = {{"CODE", 0xC0000000, 2 * size, size - 32 - 724, 9, ""}};
    return BuildImage(ImageDescription{{bin}});
}

inline const std::vector<uint8_t>& SmallImage()
{
    static const std::vector<uint8_t> image = MakeSmallImage(1024);
    return image;
}

} // namespace Fuzz
