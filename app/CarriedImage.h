// The OS image this program carries, checked once, and how the console front ends speak of it.
#pragma once

#include <optional>
#include <string>

#include "engine/ImageCheck.h"
#include "resources/Resources.h"

struct CarriedImage {
    std::optional<Resources::Bytes> bytes; // none when the program carries no image
    ImageCheckResult check;

    bool IsSound() const { return bytes && check.verdict == ImageVerdict::Pass; }
};

CarriedImage FindCarriedImage();

// "Pelko Orvane OS v1.36 (build 364)", or "a damaged Pelko Orvane OS image: " and what is wrong with it.
std::string DescribeCarriedOs(const CarriedImage& image);

// The one line that says why nothing can be sent, for an image that is not sound.
std::string CarriedImageDamage(const CarriedImage& image);
