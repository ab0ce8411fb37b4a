#include "driver/windows/UnpredictableName.h"

#include <windows.h>
#include <bcrypt.h>

namespace Driver {

std::wstring UnpredictableName(const std::wstring& prefix)
{
    unsigned char random[12];
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        return std::wstring();
    std::wstring name = prefix;
    for (const unsigned char byte : random) {
        name += L"0123456789abcdef"[byte >> 4];
        name += L"0123456789abcdef"[byte & 15];
    }
    return name;
}

} // namespace Driver
