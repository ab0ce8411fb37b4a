// The check that the program makes on its OS image before it offers an update.
#pragma once

#include <cstdint>

enum class ImageVerdict { Pass, CabInvalid, CabParseError, BinBroken };

struct ImageCheckResult {
    ImageVerdict verdict;
    uint16_t version; // of the OS BIN file, when the image passes
    uint16_t build;
};

// The CAB table must validate, entry 0 must be a used entry at a non-zero offset, every used entry must lie inside
// the image, and the BIN file of entry 0 must validate.
ImageCheckResult CheckOsImage(const uint8_t* image, uint32_t size);

// The report of a failed check: first as status, then as message.
struct ImageCheckTexts {
    const char* status;
    const char* message;
};
ImageCheckTexts ImageCheckFailureTexts(ImageVerdict verdict);
