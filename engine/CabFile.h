// Reader of the OS image's outer table: four (offset, size) entries, big-endian, at the start of the image.
// It borrows the image bytes.
#pragma once

#include <cstdint>

class CCabFile {
public:
    static constexpr uint32_t kEntryCount = 4;
    static constexpr uint32_t kTableSize = 32;

    CCabFile(const uint8_t* image, uint32_t size);

    // At least one entry is used and no two used entries overlap.
    bool IsValid() const;
    // An entry is used when its offset is not 0xFFFFFFFF and its size lies in 1..0xFFFFFFFE.
    bool IsUsed(uint32_t entry) const;
    // The entry's bytes lie inside the image.
    bool LiesInside(uint32_t entry) const;
    uint32_t GetOffset(uint32_t entry) const { return m_offset[entry]; }
    uint32_t GetSize(uint32_t entry) const { return m_size[entry]; }

    const uint8_t* GetData() const { return m_image; }
    uint32_t GetImageSize() const { return m_imageSize; }

private:
    const uint8_t* m_image;
    uint32_t m_imageSize;
    uint32_t m_offset[kEntryCount];
    uint32_t m_size[kEntryCount];
};
