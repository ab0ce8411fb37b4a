// Builds OS images (a CAB table of up to four entries, each a BIN file with its header and sections) from a
// description, computing every checksum. Section bytes come from a file or are generated from a seed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct SectionDescription {
    std::string name;              // four printable characters
    uint32_t address = 0;
    uint32_t length = 0;           // before compression
    uint32_t compressedLength = 0; // 0: stored as is
    uint32_t seed = 0;             // generates the stored bytes when no file is given
    std::string file;              // the stored bytes, when given
};

struct BinDescription {
    uint16_t version = 0;
    uint8_t format = 1;
    uint16_t build = 0;
    // The header checksum to reach by choosing the header bytes the program does not interpret.
    std::optional<uint16_t> headerChecksum;
    std::vector<SectionDescription> sections;
};

struct ImageDescription {
    std::vector<BinDescription> entries; // at most four; the others stay at offset 0, size 0
};

// The largest OS image the format can describe: its size travels in 32 bits.
constexpr uint64_t kMaxImageSize = 0xFFFFFFFF;

// The whole of a regular file of at most kMaxImageSize bytes: an image, or a section's stored bytes. Throws
// std::runtime_error naming the file, and for a larger one its size.
std::vector<uint8_t> ReadImageFile(const std::string& path);

// Parses the text form of a description; relative file names count from baseDir. Throws std::runtime_error with
// the line number on a malformed description.
ImageDescription ParseImageDescription(const std::string& text, const std::string& baseDir);

// Throws std::runtime_error when a section's file cannot be read or the description cannot be laid out.
std::vector<uint8_t> BuildBinFile(const BinDescription& description);
std::vector<uint8_t> BuildImage(const ImageDescription& description);

// Recomputes a BIN header's checksum after its bytes were changed.
void SealBinHeader(uint8_t* bin);

// The stored bytes a seed generates; the same seed gives the same bytes on every machine.
std::vector<uint8_t> GenerateBytes(uint32_t seed, uint32_t length);
