// Reader of one BIN file of the OS image: the 724-byte big-endian header with the OS version, the build and up to
// sixteen section records. It borrows the bytes and copies only the header fields.
#pragma once

#include <cstdint>

struct BinSection {
    char name[4];
    uint32_t dataOffset;         // from the start of the BIN file
    uint32_t length;             // before compression
    uint32_t loadAddress;
    uint32_t checksum;           // one's complement of the 32-bit sum of the stored bytes (sections stored as is)
    uint32_t compressedLength;   // 0 when stored as is
    uint32_t compressedChecksum; // one's complement of the 32-bit sum of the stored compressed bytes

    bool IsCompressed() const { return compressedLength != 0; }
    uint32_t StoredLength() const { return IsCompressed() ? compressedLength : length; }
};

class CBinFile {
public:
    static constexpr uint32_t kHeaderSize = 724;
    static constexpr uint32_t kMaxSections = 16;
    static constexpr uint32_t kRecordSize = 44;
    static constexpr uint32_t kRecordsOffset = 20;
    static constexpr uint32_t kChecksumFrom = 8;

    CBinFile(const uint8_t* data, uint32_t size);

    // The header lies inside the file, is not erased, matches its checksum and has format 1; exactly one "CODE"
    // record with a valid load address; every record has a printable name, stored bytes inside the file and a
    // matching checksum.
    bool IsValid() const;

    uint16_t GetVersion() const { return m_version; }
    uint8_t GetFormat() const { return m_format; }
    uint16_t GetBuild() const { return m_build; }
    uint16_t GetHeaderChecksum() const { return m_headerChecksum; }
    uint8_t GetSectionCount() const { return m_sectionCount; }
    const BinSection& GetSection(uint32_t i) const { return m_sections[i]; }

    const uint8_t* GetData() const { return m_data; }
    uint32_t GetSize() const { return m_size; }

private:
    bool HeaderMatches() const;
    bool HasOneCodeSection() const;
    bool SectionMatches(const BinSection& section) const;

    const uint8_t* m_data;
    uint32_t m_size;
    uint16_t m_version = 0;
    uint8_t m_format = 0;
    uint16_t m_build = 0;
    uint16_t m_headerChecksum = 0;
    uint8_t m_sectionCount = 0;
    BinSection m_sections[kMaxSections] = {};
};
