/*
 * These tests cover the OS image engine and the image tool. The carried image is checked field by
 * field against a reference table of CAB entries and BIN sections. Checksum16 and FormatOsVersion
 * are checked with worked values. CheckOsImage is run on a small test image with one damage per
 * case and must give the expected verdict. Text descriptions are parsed and built into images, and
 * malformed ones must be refused with the line and reason given.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/BinFile.h"
#include "engine/CabFile.h"
#include "engine/Checksum.h"
#include "engine/ImageCheck.h"
#include "resources/Resources.h"
#include "tests/engine/TestImages.h"
#include "tests/support/DescribedImage.h"
#include "tools/imagetool/ImageBuilder.h"

using namespace TestImages;

TEST(OsImage, CarriedImageMatchesItsReferenceTable)
{
    // Only the image this table describes can be checked against it; otherwise the test is skipped
    // with the text that DescribedImage gives.
    if (!DescribedImage::kCarried)
        GTEST_SKIP() << DescribedImage::kAnotherCarried;
    const auto image = Resources::Find(Resources::kOsImage);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->size, 2076968u);
    const CCabFile cab(image->data, image->size);
    EXPECT_TRUE(cab.IsValid());
    // Each entry is {offset, size}. Entry 0 starts right after the 32-byte table, and entry 1
    // starts where entry 0 ends (32 + 1762164 = 1762196). Entry 1 ends with the image (1762196 +
    // 314772 = 2076968). The two unused entries are all zero.
    const uint32_t entries[4][2] = {{32, 1762164}, {1762196, 314772}, {0, 0}, {0, 0}};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(cab.GetOffset(i), entries[i][0]) << i;
        EXPECT_EQ(cab.GetSize(i), entries[i][1]) << i;
    }

    // The first BIN file is read from entry 0's offset and size.
    const CBinFile os(image->data + 32, 1762164);
    EXPECT_TRUE(os.IsValid());
    EXPECT_EQ(os.GetVersion(), 136);
    EXPECT_EQ(os.GetFormat(), 1);
    EXPECT_EQ(os.GetBuild(), 364);
    EXPECT_EQ(os.GetHeaderChecksum(), 0xE74F);
    ASSERT_EQ(os.GetSectionCount(), 3);
    struct Expected {
        const char* name;
        uint32_t offset, length, address, compressed;
    };
    // A compressed value of 0 means the section's data takes its full length. SRAM ends where CODE
    // starts (724 + 6916 = 7640), and ARM0 ends with the BIN file (1761548 + 616 = 1762164).
    const Expected sections[] = {{"SRAM", 724, 6916, 0x80000000, 0},
                                 {"CODE", 7640, 3147088, 0xC0000000, 1753907},
                                 {"ARM0", 1761548, 616, 0xFFFF0020, 0}};
    for (uint32_t i = 0; i < 3; ++i) {
        const BinSection& s = os.GetSection(i);
        EXPECT_EQ(std::string(s.name, 4), sections[i].name);
        EXPECT_EQ(s.dataOffset, sections[i].offset);
        EXPECT_EQ(s.length, sections[i].length);
        EXPECT_EQ(s.loadAddress, sections[i].address);
        EXPECT_EQ(s.compressedLength, sections[i].compressed);
    }

    // The second BIN file has its own version and build but the same three section names.
    const CBinFile second(image->data + 1762196, 314772);
    EXPECT_TRUE(second.IsValid());
    EXPECT_EQ(second.GetVersion(), 114);
    EXPECT_EQ(second.GetBuild(), 82);
    ASSERT_EQ(second.GetSectionCount(), 3);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(std::string(second.GetSection(i).name, 4), sections[i].name);

    // The whole check passes, and its version and build are those of the first BIN file.
    const ImageCheckResult result = CheckOsImage(image->data, image->size);
    EXPECT_EQ(result.verdict, ImageVerdict::Pass);
    EXPECT_EQ(result.version, 136);
    EXPECT_EQ(result.build, 364);
}

TEST(OsImage, FormatOsVersion)
{
    // The version reads as hundreds and two decimals, with 136 giving 1.36 and 100 giving 1.00. Of
    // the builds tried, only 400 appears in the text.
    EXPECT_EQ(FormatOsVersion(136, 364), "v1.36");
    EXPECT_EQ(FormatOsVersion(137, 400), "v1.37, build 400");
    EXPECT_EQ(FormatOsVersion(100, 5), "v1.00");
}

TEST(OsImage, Checksum16AddsBytesToTheStartValueModulo65536)
{
    // From the default start, 0xFF + 0xFF + 0x02 = 0x0200. From 0xFFFF the total is 0x101FF, which
    // keeps 0x01FF modulo 65536. With length 0 the start value comes back unchanged.
    const uint8_t bytes[] = {0xFF, 0xFF, 0x02};
    EXPECT_EQ(Checksum16(bytes, 3), 0x0200);
    EXPECT_EQ(Checksum16(bytes, 3, 0xFFFF), 0x01FF);
    EXPECT_EQ(Checksum16(bytes, 0, 0x1234), 0x1234);
}

// The word-wide sum must agree with one byte at a time at every length and start, also where every byte is 0xFF
// and the lanes come closest to overflowing.
TEST(OsImage, Checksum16EqualsTheSumOfItsBytesAtEveryLengthAndStart)
{
    // The first pass fills with 0xFF for the largest sums. The second uses the varying bytes i *
    // 89 + 7, truncated to eight bits.
    for (const uint8_t fill : {uint8_t(0xFF), uint8_t(0)}) {
        Bytes bytes(2200, fill);
        if (fill == 0)
            for (size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = uint8_t(i * 89 + 7);
        // Starts 0 to 7 cover every alignment of the data. Lengths run one by one up to 40, then
        // in steps of 97 until the end of the buffer.
        for (size_t start = 0; start < 8; ++start)
            for (size_t length = 0; start + length <= bytes.size(); length += (length < 40 ? 1 : 97)) {
                // The reference sum runs in 32 bits from the same start, and only its low 16 bits
                // are compared.
                uint32_t sum = 0xABCD;
                for (size_t i = 0; i < length; ++i)
                    sum += bytes[start + i];
                ASSERT_EQ(Checksum16(bytes.data() + start, length, 0xABCD), uint16_t(sum))
                    << "start " << start << ", length " << length;
            }
    }
}

TEST(OsImage, EntriesThatTouchDoNotOverlap)
{
    // The table is zero-filled, so entries 2 and 3 are {0, 0}. Entry 0 (32, 68) ends at 100,
    // exactly where entry 1 (100, 50) begins, and that is accepted. A size of 69 makes it end at
    // 101, inside entry 1, and that is refused.
    Bytes table(CCabFile::kTableSize + 150, 0);
    Put32(table, 0, 32);
    Put32(table, 4, 68);
    Put32(table, 8, 100);
    Put32(table, 12, 50);
    EXPECT_TRUE(CCabFile(table.data(), uint32_t(table.size())).IsValid());
    Put32(table, 4, 69);
    EXPECT_FALSE(CCabFile(table.data(), uint32_t(table.size())).IsValid());
}

TEST(OsImage, DamagedImagesAreRefusedWithTheirVerdict)
{
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        ImageVerdict verdict;
    };
    // These are the positions of the first two section records. The cases treat them as SRAM and
    // CODE, writing names into them at +0, the data offset at +4, the address at +12 and another
    // field at +16.
    const uint32_t sram = Record(0), code = Record(1);
    // Each header edit is followed by Seal, while the checksum case flips a byte without it. A
    // changed value at CODE's +16 still passes. Entry 3 is placed at the old image size and the
    // image grows by 4. With size 4 it ends exactly at the new end and passes; with size 5 it runs
    // one byte past and is refused.
    const Case cases[] = {
        {"intact", [](Bytes&) {}, ImageVerdict::Pass},
        {"all entries of size 0", [](Bytes& i) { for (int e = 0; e < 4; ++e) Put32(i, 8 * e + 4, 0); },
         ImageVerdict::CabInvalid},
        {"all entries at offset 0xFFFFFFFF",
         [](Bytes& i) { for (int e = 0; e < 4; ++e) Put32(i, 8 * e, 0xFFFFFFFF); }, ImageVerdict::CabInvalid},
        {"overlapping entries (32, 100) and (100, 50)",
         [](Bytes& i) { Put32(i, 4, 100), Put32(i, 8, 100), Put32(i, 12, 50); }, ImageVerdict::CabInvalid},
        {"shorter than its table", [](Bytes& i) { i.resize(31); }, ImageVerdict::CabInvalid},
        {"entry 0 at offset 0", [](Bytes& i) { Put32(i, 0, 0), Put32(i, 4, 16); }, ImageVerdict::CabParseError},
        {"entry 0 not used", [](Bytes& i) { Put32(i, 0, 0xFFFFFFFF); }, ImageVerdict::CabParseError},
        {"erased header", [](Bytes& i) { std::memset(&i[kBin], 0xFF, 8); }, ImageVerdict::BinBroken},
        {"wrong header checksum", [](Bytes& i) { i[kBin + 7] ^= 1; }, ImageVerdict::BinBroken},
        {"format 2", [](Bytes& i) { i[kBin + 2] = 2, Seal(i); }, ImageVerdict::BinBroken},
        {"no CODE section", [=](Bytes& i) { i[code + 3] = 'X', Seal(i); }, ImageVerdict::BinBroken},
        {"two CODE sections", [=](Bytes& i) { std::memcpy(&i[sram], "CODE", 4), Seal(i); },
         ImageVerdict::BinBroken},
        {"CODE at address 0xFFFFFFFF", [=](Bytes& i) { Put32(i, code + 12, 0xFFFFFFFF), Seal(i); },
         ImageVerdict::BinBroken},
        {"section count 0", [](Bytes& i) { i[kBin + 19] = 0, Seal(i); }, ImageVerdict::BinBroken},
        {"section count 17", [](Bytes& i) { i[kBin + 19] = 17, Seal(i); }, ImageVerdict::BinBroken},
        {"name byte below 0x20", [=](Bytes& i) { i[sram + 1] = 0x1F, Seal(i); }, ImageVerdict::BinBroken},
        {"name byte above 0x7E", [=](Bytes& i) { i[sram + 2] = 0x7F, Seal(i); }, ImageVerdict::BinBroken},
        {"a stored byte changed", [](Bytes& i) { i[kBin + CBinFile::kHeaderSize + 5] ^= 0x10; },
         ImageVerdict::BinBroken},
        {"a compressed byte changed", [](Bytes& i) { i[kBin + CBinFile::kHeaderSize + 64 + 9] ^= 0x10; },
         ImageVerdict::BinBroken},
        {"unpacked checksum of a compressed section", [=](Bytes& i) { Put32(i, code + 16, 0x12345678), Seal(i); },
         ImageVerdict::Pass},
        {"section data past the BIN file", [=](Bytes& i) { Put32(i, sram + 4, 0x7FFFFF00), Seal(i); },
         ImageVerdict::BinBroken},
        {"entry 0 smaller than a header", [](Bytes& i) { Put32(i, 4, CBinFile::kHeaderSize - 1); },
         ImageVerdict::BinBroken},
        {"entry 0 past the end of the image", [](Bytes& i) { Put32(i, 12, 0), Put32(i, 4, uint32_t(i.size())); },
         ImageVerdict::BinBroken},
        {"entry 1 past the end of the image", [](Bytes& i) { i.resize(i.size() - 1); }, ImageVerdict::BinBroken},
        {"the last entry ending with the image",
         [](Bytes& i) { Put32(i, 24, uint32_t(i.size())), Put32(i, 28, 4), i.resize(i.size() + 4); },
         ImageVerdict::Pass},
        {"the last entry one byte past the end of the image",
         [](Bytes& i) { Put32(i, 24, uint32_t(i.size())), Put32(i, 28, 5), i.resize(i.size() + 4); },
         ImageVerdict::BinBroken},
        {"a byte of the last section changed", [](Bytes& i) { i[kBin + Get32(i, Record(2) + 4)] ^= 0x10; },
         ImageVerdict::BinBroken},
    };
    for (const Case& c : cases) {
        // Each case damages its own fresh copy, so no damage carries over to the next.
        Bytes image = SmallImage();
        c.damage(image);
        image.shrink_to_fit(); // a read past the image shows under the sanitizer
        EXPECT_EQ(CheckOsImage(image.data(), uint32_t(image.size())).verdict, c.verdict) << c.name;
    }
}

TEST(ImageTool, DescriptionsBuildTheImageTheyDescribe)
{
    // A description starts a BIN entry with "bin", takes the rest of a line after "#" as a
    // comment, and gives fields and sections on indented lines.
    const ImageDescription description = ParseImageDescription("bin  # the OS\n"
                                          "  version 201\n  build 7\n  header-checksum 0x1234\n"
                                          "  section CODE 0xC0000000 length 100 compressed 10 seed 5\n",
                                          ".");
    const Bytes image = BuildImage(description);
    // The image is the 32-byte table, the 724-byte header and the 10 stored bytes of CODE. A
    // compressed size of 10 stores 10 bytes, not the 100 of its length.
    ASSERT_EQ(image.size(), 32u + 724 + 10);
    const CBinFile bin(image.data() + 32, 734);
    EXPECT_TRUE(bin.IsValid());
    EXPECT_EQ(bin.GetVersion(), 201);
    EXPECT_EQ(bin.GetBuild(), 7);
    EXPECT_EQ(bin.GetHeaderChecksum(), 0x1234);
    // CODE's data starts at 32 + 724 = 756, and it is the 10 bytes that GenerateBytes makes from
    // seed 5.
    EXPECT_EQ(Bytes(image.begin() + 756, image.end()), GenerateBytes(5, 10));

    // A length with no value is refused, and so is a field before any "bin".
    EXPECT_THROW(ParseImageDescription("bin\n  section CODE 0xC0000000 length\n", "."), std::runtime_error);
    EXPECT_THROW(ParseImageDescription("version 3\n", "."), std::runtime_error);
}

namespace {

// What a description is refused with; empty when it is accepted.
std::string ParseError(const std::string& description)
{
    // A parse that returns normally counts as accepted; a refusal gives back its message text.
    try {
        ParseImageDescription(description, ".");
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

} // namespace

TEST(ImageTool, ValuesOutsideTheirFieldAreRefusedWithTheLineAndTheRange)
{
    struct Case {
        const char* line;
        const char* error; // empty: accepted
    };
    // Values are quoted as written, so 0x10000 stays in hex. Hex is accepted within range, as
    // "format 0xFF" shows.
    const Case cases[] = {
        {"version 70000", "line 2: version must be 0 to 65535, not 70000"},
        {"version 65535", ""},
        {"format 256", "line 2: format must be 0 to 255, not 256"},
        {"format 0xFF", ""},
        {"build 65536", "line 2: build must be 0 to 65535, not 65536"},
        {"header-checksum 0x10000", "line 2: header-checksum must be 0 to 65535, not 0x10000"},
        {"section CODE 0x100000000 length 1", "line 2: address must be 0 to 4294967295, not 0x100000000"},
        {"section CODE 0 length 99999999999999999999999", "line 2: length must be 0 to 4294967295, not "
                                                         "99999999999999999999999"},
        {"version -1", "line 2: not a number: -1"},
        {"build 12ab", "line 2: not a number: 12ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The rest of a whole BIN entry, without the keyword that the case gives.
        const std::string line = c.line;
        std::string description = "bin\n" + line + "\n";
        for (const char* keyword : {"version 1", "build 1", "section CODE 0 length 4 seed 1"})
            if (line.rfind(std::string(keyword).substr(0, 5), 0) != 0)
                description += std::string(keyword) + "\n";
        EXPECT_EQ(ParseError(description), c.error);
    }
}

// Mistakes in a description are refused where they stand, rather than making an image nobody meant.
TEST(ImageTool, MistakesAreRefusedWithTheirLine)
{
    const std::string head = "bin\nversion 1\nbuild 1\n"; // lines 1 to 3
    const std::string code = "section CODE 0 length 4 seed 1\n";
    struct Case {
        std::string description;
        const char* error;
    };
    const Case cases[] = {
        {"bin\nbuild 1\n" + code, "line 1: the BIN file has no version"},
        {"bin\nversion 1\n" + code + "bin\nversion 2\n" + code, "line 1: the BIN file has no build"},
        {head + "version 2\n" + code, "line 4: version given twice"},
        {head + "section CODE 0 length 4 seed 1 length 5\n", "line 4: length given twice"},
        {head + "section CODE 0 length 4 compressed 5 seed 1\n", "line 4: compressed (5) is larger than length (4)"},
        {head + "section CODE 0 length 0 seed 1\n", "line 4: section CODE needs a length of at least 1"},
        {head + "section CODE 0 seed 1\n", "line 4: section CODE needs a length of at least 1"},
        {head + "section CODE 0 length 4294967295 seed 1\n",
         "line 4: section CODE does not fit in one BIN file (at most 4294967294 bytes with its header)"},
        {head + "section CODE 0 length 4 seed 1\nsection DATA 0 length 4294966570 seed 1\n",
         "line 5: section DATA does not fit in one BIN file (at most 4294967294 bytes with its header)"},
        {head + "section CODEX 0 length 4 seed 1\n", "line 4: a section name has four characters, not 'CODEX'"},
        {head + "section ARM 0 length 4 seed 1\n", "line 4: a section name has four characters, not 'ARM'"},
        {head + code + head + code + head + code + head + code + "bin\n",
         "line 17: an image holds at most four BIN files"},
        {head + "verison 136\n" + code, "line 4: unknown keyword 'verison'"},
        {head + "section CODE 0 length 4 sede 1\n", "line 4: unknown keyword 'sede'"},
        {head, "line 1: the BIN file has no sections"},
        {head + "bin\nversion 2\nbuild 2\n" + code, "line 1: the BIN file has no sections"},
        {"# nothing\n", "the description has no 'bin'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(ParseError(c.description), c.error);
    }
    std::string sixteen = head, seventeen;
    for (int i = 0; i < 16; ++i)
        sixteen += "section S" + std::to_string(100 + i) + " 0 length 4 seed 1\n";
    seventeen = sixteen + code;
    EXPECT_EQ(ParseError(sixteen), "");
    EXPECT_EQ(ParseError(seventeen), "line 20: a BIN file holds at most 16 sections");
}
