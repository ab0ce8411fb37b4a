// An OS image of any bytes through the check that the program makes before it offers an update. An image that
// passes must hold, as the first entry of its table, a BIN file of the version and build that the check reported:
// the engine compares the restarted instrument with them.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/BinFile.h"
#include "engine/CabFile.h"
#include "engine/ImageCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the given size, so that a read past the image's end is caught.
    std::vector<uint8_t> image(data, data + size);
    const ImageCheckResult result = CheckOsImage(image.data(), uint32_t(image.size()));
    if (result.verdict != ImageVerdict::Pass)
        return 0;
    const CCabFile cab(image.data(), uint32_t(image.size()));
    const bool inside = cab.IsValid() && cab.GetOffset(0) <= image.size() &&
                        cab.GetSize(0) <= image.size() - cab.GetOffset(0);
    if (!inside) {
        std::fputs("a passed image has no OS entry inside it\n", stderr);
        std::abort();
    }
    const CBinFile os(image.data() + cab.GetOffset(0), cab.GetSize(0));
    if (!os.IsValid() || os.GetVersion() != result.version || os.GetBuild() != result.build) {
        std::fputs("a passed image's OS entry is not the BIN file the check reported\n", stderr);
        std::abort();
    }
    return 0;
}
