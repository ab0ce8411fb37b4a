/*
 * Reads the four-entry table of an OS image once, in the constructor. IsValid then checks that
 * some entry is used and that the used entries do not overlap.
 */
#include "engine/CabFile.h"

#include "mirn/stream/BitStream.h"

CCabFile::CCabFile(const uint8_t* image, uint32_t size) : m_image(image), m_imageSize(size)
{
    // An image too short for its table reads as a table of unused entries.
    const bool readable = size >= kTableSize;
    Mirn::CBitStreamI in(image, readable ? kTableSize * 8 : 0);
    for (uint32_t i = 0; i < kEntryCount; ++i) {
        m_offset[i] = readable ? in.Read32() : 0xFFFFFFFF;
        m_size[i] = readable ? in.Read32() : 0;
    }
}

bool CCabFile::IsUsed(uint32_t entry) const
{
    return m_offset[entry] != 0xFFFFFFFF && m_size[entry] >= 1 && m_size[entry] <= 0xFFFFFFFE;
}

bool CCabFile::LiesInside(uint32_t entry) const
{
    return uint64_t(m_offset[entry]) + m_size[entry] <= m_imageSize;
}

bool CCabFile::IsValid() const
{
    bool anyUsed = false;
    for (uint32_t a = 0; a < kEntryCount; ++a) {
        if (!IsUsed(a))
            continue;
        anyUsed = true;
        for (uint32_t b = a + 1; b < kEntryCount; ++b) {
            if (!IsUsed(b))
                continue;
            const uint64_t endA = uint64_t(m_offset[a]) + m_size[a];
            const uint64_t endB = uint64_t(m_offset[b]) + m_size[b];
            // Entries are half-open ranges, and two overlap only when each starts before the other
            // ends. For (0, 16) and (16, 8), the ends are 16 and 24, and 16 < 16 fails, so entries
            // that only touch pass.
            if (m_offset[a] < endB && m_offset[b] < endA)
                return false;
        }
    }
    return anyUsed;
}
