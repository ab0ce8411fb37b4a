// Small OS images for the tests of the image check, and the means to damage them.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/BinFile.h"
#include "tools/imagetool/ImageBuilder.h"

namespace TestImages {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kBin = 32; // the OS BIN file of the test images starts right after the table

inline void Put32(Bytes& image, uint32_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        image[at + i] = uint8_t(value >> (24 - 8 * i));
}

inline uint32_t Get32(const Bytes& image, uint32_t at)
{
    return uint32_t(image[at]) << 24 | uint32_t(image[at + 1]) << 16 | uint32_t(image[at + 2]) << 8 | image[at + 3];
}

inline uint32_t Record(uint32_t section) { return kBin + CBinFile::kRecordsOffset + CBinFile::kRecordSize * section; }

// A small image with the carried image's shape: SRAM and ARM0 stored as is, CODE compressed; a second BIN file.
inline Bytes SmallImage()
{
    BinDescription os;
    os.version = 136;
    os.build = 364;
    os.sections = {{"SRAM", 0x80000000, 64, 0, 1, ""},
                   {"CODE", 0xC0000000, 4096, 700, 2, ""},
                   {"ARM0", 0xFFFF0020, 16, 0, 3, ""}};
    BinDescription second = os;
    second.version = 114;
    second.build = 82;
    return BuildImage(ImageDescription{{os, second}});
}

inline void Seal(Bytes& image) { SealBinHeader(image.data() + kBin); }

} // namespace TestImages
