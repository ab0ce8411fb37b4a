/*
 * Parses the header fields of one BIN file into members once. IsValid then checks them against the
 * borrowed bytes in order: size, header checksum and format, section count and the single CODE
 * record, then each section.
 */
#include "engine/BinFile.h"

#include <cstring>

#include "engine/Checksum.h"
#include "mirn/stream/BitStream.h"

CBinFile::CBinFile(const uint8_t* data, uint32_t size) : m_data(data), m_size(size)
{
    if (size < kHeaderSize)
        return;
    Mirn::CBitStreamI in(data, kHeaderSize * 8);
    m_version = in.Read16();
    m_format = in.Read8();
    in.Read8();
    m_build = in.Read16();
    m_headerChecksum = in.Read16();
    // Bytes 8 to 18 are passed over: the count sits at byte 19 and the records start at byte 20.
    in.SetPos(19 * 8);
    m_sectionCount = in.Read8();
    for (BinSection& s : m_sections) {
        for (char& c : s.name)
            c = char(in.Read8());
        s.dataOffset = in.Read32();
        s.length = in.Read32();
        s.loadAddress = in.Read32();
        s.checksum = in.Read32();
        s.compressedLength = in.Read32();
        s.compressedChecksum = in.Read32();
        // Each record is a 4-byte name and six 32-bit fields, 28 bytes, and 16 skipped bytes bring
        // it to kRecordSize's 44.
        in.SetPos(in.GetPos() + 16 * 8);
    }
}

bool CBinFile::HeaderMatches() const
{
    static const uint8_t erased[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    if (std::memcmp(m_data, erased, sizeof erased) == 0)
        return false;
    const uint16_t sum = Checksum16(m_data + kChecksumFrom, kHeaderSize - kChecksumFrom);
    return m_headerChecksum == uint16_t(~sum) && m_format == 1;
}

bool CBinFile::HasOneCodeSection() const
{
    // 0xFFFFFFFF means no CODE record seen yet, so a CODE record with that load address counts as
    // none.
    uint32_t codeAddress = 0xFFFFFFFF;
    for (uint32_t i = 0; i < m_sectionCount; ++i) {
        if (std::memcmp(m_sections[i].name, "CODE", 4) != 0)
            continue;
        if (codeAddress != 0xFFFFFFFF)
            return false;
        codeAddress = m_sections[i].loadAddress;
    }
    return codeAddress != 0xFFFFFFFF;
}

bool CBinFile::SectionMatches(const BinSection& s) const
{
    for (char c : s.name)
        if (uint8_t(c) < 0x20 || uint8_t(c) > 0x7E)
            return false;
    const uint32_t stored = s.StoredLength();
    // Summed in 64 bits so the end cannot wrap: an offset of 0xFFFFFFF0 with 0x20 stored bytes
    // ends past the file, not at 0x10.
    if (uint64_t(s.dataOffset) + stored > m_size)
        return false;
    const uint16_t sum = Checksum16(m_data + s.dataOffset, stored);
    const uint32_t expected = s.IsCompressed() ? s.compressedChecksum : s.checksum;
    return uint16_t(expected) == uint16_t(~sum);
}

bool CBinFile::IsValid() const
{
    if (m_size < kHeaderSize || !HeaderMatches())
        return false;
    if (m_sectionCount > kMaxSections || !HasOneCodeSection())
        return false;
    for (uint32_t i = 0; i < m_sectionCount; ++i)
        if (!SectionMatches(m_sections[i]))
            return false;
    return true;
}
