#include "driver/windows/UnpredictableName.h"

#include <windows.h>
#include <ntsecapi.h>

namespace Driver {

// The random numbers come from advapi32, which Windows always loads from System32. bcrypt.dll would be looked up
// beside the program first: the administrator's installer, written into a directory of the user's, would load a
// planted one.
std::wstring UnpredictableName(const std::wstring& prefix)
{
    unsigned char random[12];
    if (!RtlGenRandom(random, sizeof random))
        return std::wstring();
    std::wstring name = prefix;
    for (const unsigned char byte : random) {
        name += L"0123456789abcdef"[byte >> 4];
        name += L"0123456789abcdef"[byte & 15];
    }
    return name;
}

} // namespace Driver
