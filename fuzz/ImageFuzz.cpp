// An OS image of any bytes through the check that the program makes before it offers an update.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/ImageCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the given size, so that a read past the image's end is caught.
    std::vector<uint8_t> image(data, data + size);
    CheckOsImage(image.data(), uint32_t(image.size()));
    return 0;
}
