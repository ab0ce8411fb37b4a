// orvane-update: checks the carried OS image and prints what it found.
#include <cstdio>

#include "engine/Checksum.h"
#include "engine/ImageCheck.h"
#include "resources/Resources.h"

int main()
{
    const auto image = Resources::Find(Resources::kOsImage);
    if (!image) {
        std::puts("ERROR: Unable to find OS resource.");
        return 1;
    }
    const ImageCheckResult result = CheckOsImage(image->data, image->size);
    if (result.verdict != ImageVerdict::Pass) {
        std::puts(ImageCheckFailureTexts(result.verdict).status);
        return 1;
    }
    std::printf("Carried OS image: %u bytes, OS %s (version %u, build %u)\n", image->size,
                FormatOsVersion(result.version, result.build).c_str(), result.version, result.build);
    return 0;
}
