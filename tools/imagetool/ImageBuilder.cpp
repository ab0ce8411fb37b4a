/*
 * Turns a text description into an OS image. ParseImageDescription reads it line by line into
 * BinDescription entries, and BuildImage then lays out a zeroed CAB table with each BIN file after
 * it. BuildBinFile writes each BIN header through a bit stream into a separate buffer while it
 * appends each section's stored bytes, four-aligned. It copies that header over the front,
 * optionally raises free header bytes to reach a requested checksum, and seals the checksum last.
 * Every failure throws std::runtime_error, and parse errors carry their line number.
 */
#include "tools/imagetool/ImageBuilder.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>

#include "engine/BinFile.h"
#include "engine/CabFile.h"
#include "engine/Checksum.h"
#include "mirn/stream/BitStream.h"

namespace {

// Each section's stored bytes begin at a multiple of this many bytes from the start of its BIN
// file, and the parser's size estimate rounds the same way.
constexpr uint32_t kAlign = 4;

// Wraps modulo 2^32; a section's recorded checksum is the complement of this sum.
uint32_t Sum32(const std::vector<uint8_t>& bytes)
{
    uint32_t sum = 0;
    for (uint8_t b : bytes)
        sum += b;
    return sum;
}

// The stored length is compressedLength when nonzero, else length. Without a file the bytes come
// from the seed, so a section naming both uses the file. A file must hold exactly the stored
// length.
std::vector<uint8_t> StoredBytes(const SectionDescription& s)
{
    const uint32_t stored = s.compressedLength ? s.compressedLength : s.length;
    if (s.file.empty())
        return GenerateBytes(s.seed, stored);
    std::vector<uint8_t> bytes = ReadImageFile(s.file);
    if (bytes.size() != stored)
        throw std::runtime_error(s.file + " holds " + std::to_string(bytes.size()) + " bytes, the section stores " +
                                 std::to_string(stored));
    return bytes;
}

// The header bytes that the program does not interpret: 11 after the checksum, and 16 at the end of each record.
std::vector<uint32_t> FreeHeaderBytes()
{
    // The order matters: ReachHeaderChecksum fills the earliest entries first, so bytes 8..18 are
    // raised before any record's tail.
    std::vector<uint32_t> free;
    for (uint32_t i = 8; i < 19; ++i)
        free.push_back(i);
    for (uint32_t r = 0; r < CBinFile::kMaxSections; ++r)
        for (uint32_t i = 28; i < CBinFile::kRecordSize; ++i)
            free.push_back(CBinFile::kRecordsOffset + r * CBinFile::kRecordSize + i);
    return free;
}

// Fills the free header bytes so that the sum of bytes 8..723 gives the wanted header checksum.
void ReachHeaderChecksum(uint8_t* bin, uint16_t wanted)
{
    // Raising one byte by n raises this byte sum by n modulo 2^16, which is what lets the loop
    // below steer it.
    const uint16_t sum = Checksum16(bin + CBinFile::kChecksumFrom, CBinFile::kHeaderSize - CBinFile::kChecksumFrom);
    // The amount the sum must still rise so that the sealed complement equals wanted. For example,
    // with sum 0x1234 and wanted 0xFFFF, ~wanted is 0 and missing is 0xEDCC.
    uint32_t missing = uint16_t(uint16_t(~wanted) - sum);
    for (uint32_t at : FreeHeaderBytes()) {
        // Takes no more than the byte can gain before 255, so no byte wraps.
        const uint32_t add = missing < 255u - bin[at] ? missing : 255u - bin[at];
        bin[at] = uint8_t(bin[at] + add);
        missing -= add;
    }
    // Reached only when every free byte is already at 255 and some amount is still owed.
    if (missing != 0)
        throw std::runtime_error("header checksum cannot be reached");
}

// Returned rather than thrown, so callers write throw LineError(...).
std::runtime_error LineError(int line, const std::string& why)
{
    return std::runtime_error("line " + std::to_string(line) + ": " + why);
}

// A value of the named field, decimal or with 0x, refused with the field's range rather than cut to its width.
uint32_t ParseNumber(const std::string& field, const std::string& word, int line, uint32_t max = 0xFFFFFFFF)
{
    // Requiring a leading digit refuses the leading spaces and minus sign that stoull would
    // accept.
    if (word.empty() || !std::isdigit(static_cast<unsigned char>(word.front())))
        throw LineError(line, "not a number: " + word);
    size_t used = 0;
    // Base 0 lets the prefix choose the base, so "0x1F" gives 31.
    unsigned long long value = ~0ull; // what a number too long even for 64 bits counts as
    try {
        value = std::stoull(word, &used, 0);
    } catch (const std::out_of_range&) {
        // An overlong number counts as fully read with the value ~0, so it fails the range test
        // below with the field's range instead of "not a number".
        used = word.size();
    }
    // Trailing characters such as "12abc", where only 2 of 5 are used, are refused.
    if (used != word.size())
        throw LineError(line, "not a number: " + word);
    // For example, a version of 70000 with max 0xFFFF gives "version must be 0 to 65535, not
    // 70000".
    if (value > max)
        throw LineError(line, field + " must be 0 to " + std::to_string(max) + ", not " + word);
    return uint32_t(value);
}

} // namespace

std::vector<uint8_t> ReadImageFile(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    // A missing file is reported by file_status as not_found with no error code, so both cases are
    // tested.
    if (error || status.type() == fs::file_type::not_found)
        throw std::runtime_error("cannot read " + path + ": " + (error ? error.message() : "no such file"));
    // A device or a FIFO may never end.
    if (!fs::is_regular_file(status))
        throw std::runtime_error("cannot read " + path + ": it is not a regular file");
    const uintmax_t size = fs::file_size(path, error);
    if (error)
        throw std::runtime_error("cannot read " + path + ": " + error.message());
    if (size > kMaxImageSize)
        throw std::runtime_error(path + " has " + std::to_string(size) + " bytes; an OS image has at most " +
                                 std::to_string(kMaxImageSize));
    // Never more than the size seen, whatever the file grows to meanwhile.
    std::vector<uint8_t> bytes(size);
    std::ifstream in(path, std::ios::binary);
    // If the file shrank after its size was taken, the read comes up short and fails here.
    if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size)))
        throw std::runtime_error("cannot read " + path);
    return bytes;
}

// The seed is mixed by one multiply-add into 32-bit state, and each byte is then the top 8 bits
// after three shift-xor steps. Unsigned arithmetic wraps the same way everywhere, so the output
// depends only on seed and length.
std::vector<uint8_t> GenerateBytes(uint32_t seed, uint32_t length)
{
    std::vector<uint8_t> bytes(length);
    uint32_t x = seed * 2654435761u + 0x9E3779B9u;
    for (uint8_t& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8_t(x >> 24);
    }
    return bytes;
}

void SealBinHeader(uint8_t* bin)
{
    const uint16_t sum = Checksum16(bin + CBinFile::kChecksumFrom, CBinFile::kHeaderSize - CBinFile::kChecksumFrom);
    Mirn::CBitStreamO out(bin, CBinFile::kHeaderSize * 8);
    // Bytes 6 and 7 lie before kChecksumFrom, so writing the checksum does not change the sum it
    // was taken over.
    out.WriteAt(6 * 8, uint16_t(~sum), 16);
}

std::vector<uint8_t> BuildBinFile(const BinDescription& description)
{
    if (description.sections.size() > CBinFile::kMaxSections)
        throw std::runtime_error("a BIN file holds at most 16 sections");
    // The first kHeaderSize bytes are placeholder zeros for the header, which is copied over them
    // once all sections are appended.
    std::vector<uint8_t> bin(CBinFile::kHeaderSize, 0);
    std::vector<uint8_t> header(CBinFile::kHeaderSize, 0);
    Mirn::CBitStreamO out(header.data(), CBinFile::kHeaderSize * 8);
    out.Write16(description.version);
    out.Write8(description.format);
    // Byte 3 stays zero. The bytes between build and the section count at byte 19 stay zero for
    // the checksum and the free bytes.
    out.Write8(0);
    out.Write16(description.build);
    out.SetPos(19 * 8);
    out.Write8(uint32_t(description.sections.size()));
    for (const SectionDescription& s : description.sections) {
        if (s.name.size() != 4)
            throw std::runtime_error("section name must have four characters: " + s.name);
        const std::vector<uint8_t> stored = StoredBytes(s);
        // Pads with zeros up to the next multiple of 4, so a BIN that is 727 bytes long puts its
        // next section at 728.
        bin.resize((bin.size() + kAlign - 1) / kAlign * kAlign, 0);
        const uint32_t offset = uint32_t(bin.size());
        bin.insert(bin.end(), stored.begin(), stored.end());
        // An uncompressed section records this value in its checksum field, a compressed one in
        // the compressed-checksum field, and the other field is 0.
        const uint32_t check = ~Sum32(stored);
        for (char c : s.name)
            out.Write8(uint8_t(c));
        out.Write32(offset);
        out.Write32(s.length);
        out.Write32(s.address);
        out.Write32(s.compressedLength ? 0 : check);
        out.Write32(s.compressedLength);
        out.Write32(s.compressedLength ? check : 0);
        // Skips the record's last 16 bytes, which stay zero as free bytes.
        out.SetPos(out.GetPos() + 16 * 8);
    }
    std::copy(header.begin(), header.end(), bin.begin());
    if (description.headerChecksum)
        ReachHeaderChecksum(bin.data(), *description.headerChecksum);
    SealBinHeader(bin.data());
    return bin;
}

std::vector<uint8_t> BuildImage(const ImageDescription& description)
{
    if (description.entries.empty() || description.entries.size() > CCabFile::kEntryCount)
        throw std::runtime_error("an image holds one to four entries");
    // The table leads the image. Each of its kEntryCount slots holds a 32-bit offset and a 32-bit
    // size, and unused slots stay zero.
    std::vector<uint8_t> image(CCabFile::kTableSize, 0);
    for (size_t i = 0; i < description.entries.size(); ++i) {
        const std::vector<uint8_t> bin = BuildBinFile(description.entries[i]);
        const uint32_t offset = uint32_t(image.size());
        image.insert(image.end(), bin.begin(), bin.end());
        // Remade each pass because the insert above may reallocate image and move its data.
        Mirn::CBitStreamO table(image.data(), CCabFile::kTableSize * 8);
        // Entry i sits at byte 8*i: offset first, then size.
        table.WriteAt(uint32_t(i) * 64, offset, 32);
        table.WriteAt(uint32_t(i) * 64 + 32, uint32_t(bin.size()), 32);
    }
    return image;
}

namespace {

// A used CAB entry is at most 0xFFFFFFFE bytes long: that bounds one BIN file, its header included.
constexpr uint64_t kMaxBinSize = 0xFFFFFFFEu;

// One "section NAME ADDRESS word value..." line.
SectionDescription ParseSection(const std::vector<std::string>& w, int line, const std::string& baseDir)
{
    // w[0] is "section"; keyword and value pairs start at w[2+1].
    if (w.size() < 3)
        throw LineError(line, "a section needs a name and an address");
    SectionDescription s;
    s.name = w[1];
    if (s.name.size() != 4)
        throw LineError(line, "a section name has four characters, not '" + s.name + "'");
    s.address = ParseNumber("address", w[2], line);
    std::set<std::string> given;
    for (size_t i = 3; i < w.size(); i += 2) {
        // For example, a line ending in "length" with no number after it.
        if (i + 1 >= w.size())
            throw LineError(line, "'" + w[i] + "' needs a value");
        if (!given.insert(w[i]).second)
            throw LineError(line, w[i] + " given twice");
        if (w[i] == "length")
            s.length = ParseNumber(w[i], w[i + 1], line);
        else if (w[i] == "compressed")
            s.compressedLength = ParseNumber(w[i], w[i + 1], line);
        else if (w[i] == "seed")
            s.seed = ParseNumber(w[i], w[i + 1], line);
        else if (w[i] == "file")
            s.file = w[i + 1].front() == '/' ? w[i + 1] : baseDir + "/" + w[i + 1];
        else
            throw LineError(line, "unknown keyword '" + w[i] + "'");
    }
    // Length defaults to 0, so leaving out length is refused here.
    if (s.length == 0)
        throw LineError(line, "section " + s.name + " needs a length of at least 1");
    // A compressed length of 0 means the section is stored as is.
    if (s.compressedLength > s.length)
        throw LineError(line, "compressed (" + std::to_string(s.compressedLength) + ") is larger than length (" +
                                  std::to_string(s.length) + ")");
    return s;
}

// What a finished BIN entry must have; line is where it began.
void CheckComplete(const BinDescription& bin, const std::set<std::string>& given, int line)
{
    // Format and header-checksum may be left out, and format then keeps its default of 1.
    for (const char* keyword : {"version", "build"})
        if (!given.count(keyword))
            throw LineError(line, std::string("the BIN file has no ") + keyword);
    if (bin.sections.empty())
        throw LineError(line, "the BIN file has no sections");
}

} // namespace

ImageDescription ParseImageDescription(const std::string& text, const std::string& baseDir)
{
    ImageDescription description;
    std::set<std::string> given; // the keywords of the current BIN entry
    // The line of the entry's "bin", reported when CheckComplete later finds it incomplete.
    int binLine = 0;
    // Mirrors BuildBinFile's layout, so that a BIN file too large for a CAB entry is refused at
    // the section line that overflows it.
    uint64_t binSize = 0;
    std::istringstream lines(text);
    std::string line;
    int number = 1;
    // Counts every line from 1, including blank and comment-only lines, so errors name the line as
    // it appears in the text.
    for (; std::getline(lines, line); ++number) {
        // With no '#', find gives npos and the whole line is kept.
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::vector<std::string> w{std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
        if (w.empty())
            continue;
        const auto fail = [number](const std::string& why) { return LineError(number, why); };
        if (w[0] == "bin") {
            // An entry is checked once the next "bin" opens; the last one is checked after the
            // loop.
            if (!description.entries.empty())
                CheckComplete(description.entries.back(), given, binLine);
            if (description.entries.size() == CCabFile::kEntryCount)
                throw fail("an image holds at most four BIN files");
            description.entries.emplace_back();
            given.clear();
            binLine = number;
            binSize = CBinFile::kHeaderSize;
            continue;
        }
        if (description.entries.empty())
            throw fail("'" + w[0] + "' before the first 'bin'");
        BinDescription& bin = description.entries.back();
        if (w[0] == "section") {
            if (bin.sections.size() == CBinFile::kMaxSections)
                throw fail("a BIN file holds at most 16 sections");
            SectionDescription s = ParseSection(w, number, baseDir);
            // Rounds up, then adds the stored length: 734 becomes 736, and a section with
            // compressed 6 brings it to 742.
            binSize = (binSize + kAlign - 1) / kAlign * kAlign + (s.compressedLength ? s.compressedLength : s.length);
            if (binSize > kMaxBinSize)
                throw fail("section " + s.name + " does not fit in one BIN file (at most " +
                           std::to_string(kMaxBinSize) + " bytes with its header)");
            bin.sections.push_back(std::move(s));
            continue;
        }
        const bool known = w[0] == "version" || w[0] == "format" || w[0] == "build" || w[0] == "header-checksum";
        if (!known)
            throw fail("unknown keyword '" + w[0] + "'");
        if (w.size() != 2)
            throw fail(w[0] + " needs one value");
        // given is cleared at each "bin", so a keyword may appear once per BIN entry.
        if (!given.insert(w[0]).second)
            throw fail(w[0] + " given twice");
        if (w[0] == "version")
            bin.version = uint16_t(ParseNumber(w[0], w[1], number, 0xFFFF));
        else if (w[0] == "format")
            bin.format = uint8_t(ParseNumber(w[0], w[1], number, 0xFF));
        else if (w[0] == "build")
            bin.build = uint16_t(ParseNumber(w[0], w[1], number, 0xFFFF));
        else
            bin.headerChecksum = uint16_t(ParseNumber(w[0], w[1], number, 0xFFFF));
    }
    if (description.entries.empty())
        throw std::runtime_error("the description has no 'bin'");
    CheckComplete(description.entries.back(), given, binLine);
    return description;
}
