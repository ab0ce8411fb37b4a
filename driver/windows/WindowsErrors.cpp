#include "driver/windows/WindowsErrors.h"

#include <windows.h>

#include "driver/DriverPlatform.h"

namespace Driver {

int LastError()
{
    const DWORD error = GetLastError();
    if (error == ERROR_NO_MORE_ITEMS)
        return kErrorNoMoreItems;
    // A call that failed without saying why still failed.
    return error == ERROR_SUCCESS ? int(ERROR_GEN_FAILURE) : int(error);
}

} // namespace Driver
