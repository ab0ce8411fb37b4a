// The OS image that the build generates from its description. A build configured with another image
// (ORVANE_OS_IMAGE) carries that one instead: tests that need known figures update with the described image, and
// those of the carried image's own figures skip.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "tools/imagetool/ImageBuilder.h"

namespace DescribedImage {

constexpr bool kCarried = ORVANE_CARRIES_DESCRIBED_IMAGE != 0;
constexpr const char* kAnotherCarried = "the build carries another OS image than the one of its description";

inline const std::vector<uint8_t>& Bytes()
{
    static const std::vector<uint8_t> image = [] {
        const std::filesystem::path description = ORVANE_OS_IMAGE_DESCRIPTION;
        std::stringstream text;
        text << std::ifstream(description).rdbuf();
        return BuildImage(ParseImageDescription(text.str(), description.parent_path().string()));
    }();
    return image;
}

} // namespace DescribedImage
