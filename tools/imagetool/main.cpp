// orvane-image: builds an OS image from a description, or checks an image and prints what it holds.
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/BinFile.h"
#include "engine/CabFile.h"
#include "engine/Checksum.h"
#include "engine/ImageCheck.h"
#include "tools/imagetool/ImageBuilder.h"

namespace {

// Printed to stdout for --help; any other unmatched command line prints it to stderr and exits
// with 2.
const char kUsage[] =
    "Usage: orvane-image build DESCRIPTION OUTPUT\n"
    "   or: orvane-image check IMAGE\n"
    "Builds a Pelko Orvane OS image from its description, or checks an image as the update tool does.\n"
    "\n"
    "  build DESCRIPTION OUTPUT  build the image that DESCRIPTION describes into OUTPUT and print its entries,\n"
    "                            sizes and header checksums\n"
    "  check IMAGE               print the entries and sections of IMAGE and whether it passes the check\n"
    "  --help                    show this text\n"
    "\n"
    "A description names, per BIN file (bin), its version, format, build, optionally the header-checksum to\n"
    "reach, and its sections: section NAME ADDRESS length N [compressed N] (seed N | file PATH). A section's\n"
    "file, and the image to check, are regular files of at most 4294967295 bytes.\n"
    "\n"
    "Exit status: 0 done (check: the image passes), 1 the image fails the check, 2 a mistake in the command\n"
    "line or the description (named with its line).\n";

// Read in binary mode, so the text reaches the parser byte for byte.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Splits only at '/'. "desc.txt" gives ".", and "/desc.txt" gives "", so a relative section file
// there becomes "/" plus its name.
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string PrintableName(const char* name)
{
    std::string text;
    for (int i = 0; i < 4; ++i) {
        const unsigned char c = uint8_t(name[i]);
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
        text += c >= 0x20 && c <= 0x7E ? std::string(1, char(c)) : escaped;
    }
    return text;
}

void DumpBin(uint32_t entry, const CBinFile& bin)
{
    std::printf("BIN entry %u: version %u (%s), format %u, build %u, header checksum 0x%04X, %u sections\n", entry,
                bin.GetVersion(), FormatOsVersion(bin.GetVersion(), bin.GetBuild()).c_str(), bin.GetFormat(),
                bin.GetBuild(), bin.GetHeaderChecksum(), bin.GetSectionCount());
    // The count in the header comes from the file and can exceed the record slots, so at most
    // kMaxSections records are shown.
    const uint32_t shown = bin.GetSectionCount() < CBinFile::kMaxSections ? bin.GetSectionCount() : CBinFile::kMaxSections;
    for (uint32_t i = 0; i < shown; ++i) {
        const BinSection& s = bin.GetSection(i);
        std::printf("  section %u \"%s\": offset %u, length %u, address 0x%08X, ", i, PrintableName(s.name).c_str(),
                    s.dataOffset, s.length, s.loadAddress);
        if (s.IsCompressed())
            std::printf("compressed length %u, compressed checksum 0x%08X\n", s.compressedLength, s.compressedChecksum);
        else
            std::printf("stored as is, checksum 0x%08X\n", s.checksum);
    }
}

int Refused(const std::string& path, const std::string& reason)
{
    // The reason goes to stdout after the dump, and stdout is flushed before the stderr line so
    // the two keep their order when both reach the same output.
    std::printf("%s\n", reason.c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "orvane-image: %s does not pass the check: %s\n", path.c_str(), reason.c_str());
    return 1;
}

// Prints the table, then each entry that lies inside the image and can hold a header, so a failing
// image is still described. A truncated entry is refused before CheckOsImage, so a short copy is
// reported as truncation and not as a checksum fault.
int Check(const std::string& path)
{
    const std::vector<uint8_t> bytes = ReadImageFile(path);
    const uint8_t* image = bytes.data();
    // At most kMaxImageSize: it fits the readers' 32 bits.
    const uint32_t size = uint32_t(bytes.size());
    std::printf("image %s: %u bytes, 16-bit sum 0x%04X\n", path.c_str(), size, Checksum16(image, size));
    const CCabFile cab(image, size);
    for (uint32_t i = 0; i < CCabFile::kEntryCount; ++i)
        std::printf("CAB entry %u: offset %u, size %u%s\n", i, cab.GetOffset(i), cab.GetSize(i),
                    cab.IsUsed(i) ? (cab.LiesInside(i) ? "" : " (outside the image)") : " (not used)");
    for (uint32_t i = 0; i < CCabFile::kEntryCount; ++i)
        if (cab.IsUsed(i) && cab.LiesInside(i) && cab.GetSize(i) >= CBinFile::kHeaderSize)
            DumpBin(i, CBinFile(image + cab.GetOffset(i), cab.GetSize(i)));
    // A file cut short is no checksum fault: it was not copied whole.
    for (uint32_t i = 0; i < CCabFile::kEntryCount; ++i)
        if (cab.IsUsed(i) && !cab.LiesInside(i))
            return Refused(path, "the file is truncated: entry " + std::to_string(i) + " ends at byte " +
                                     std::to_string(uint64_t(cab.GetOffset(i)) + cab.GetSize(i)) + ", the file has " +
                                     std::to_string(size) + " bytes");
    const ImageCheckResult result = CheckOsImage(image, size);
    // Any verdict but Pass exits with 1, giving the status text for that verdict.
    if (result.verdict != ImageVerdict::Pass)
        return Refused(path, ImageCheckFailureTexts(result.verdict).status);
    std::printf("The image passes: OS %s (version %u, build %u)\n",
                FormatOsVersion(result.version, result.build).c_str(), result.version, result.build);
    return 0;
}

int Build(const std::string& descriptionPath, const std::string& outputPath)
{
    // Relative section files count from the description's own folder, whatever the working
    // directory.
    const ImageDescription description = ParseImageDescription(ReadText(descriptionPath), FolderOf(descriptionPath));
    const std::vector<uint8_t> image = BuildImage(description);
    std::ofstream out(outputPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    // A stream that failed to open or write tests false on flush, so this one check covers both.
    if (!out.flush())
        throw std::runtime_error("cannot write " + outputPath);
    std::printf("wrote %s: %zu bytes, %zu BIN files\n", outputPath.c_str(), image.size(), description.entries.size());
    // Reads the written image back through the same readers as check, so the printed checksums are
    // read from the output bytes.
    const CCabFile cab(image.data(), uint32_t(image.size()));
    for (uint32_t i = 0; i < description.entries.size(); ++i) {
        const CBinFile bin(image.data() + cab.GetOffset(i), cab.GetSize(i));
        std::printf("  entry %u: offset %u, %u bytes, version %u, build %u, %u sections, header checksum 0x%04X\n",
                    i, cab.GetOffset(i), cab.GetSize(i), bin.GetVersion(), bin.GetBuild(), bin.GetSectionCount(),
                    bin.GetHeaderChecksum());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        // Any exception from reading, parsing, building or writing is caught below and ends with
        // 2, including a check whose image cannot be read.
        const std::vector<std::string> args(argv + 1, argv + argc);
        if (args.size() == 1 && args[0] == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (args.size() == 3 && args[0] == "build")
            return Build(args[1], args[2]);
        if (args.size() == 2 && args[0] == "check")
            return Check(args[1]);
        std::fputs(kUsage, stderr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvane-image: %s\n", e.what());
    }
    return 2;
}
