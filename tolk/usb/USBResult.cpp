/*
 * Turns USB results into user texts and converts USB result codes to and from the port's error
 * codes. ResultText picks one fixed text for each code. For codes that carry a system error, it
 * appends SystemText for the detail, which prefers the Windows-only table of later errno texts
 * over generic_category. ToPortCode and FromPortCode undo each other for most codes, and
 * LinkErrorText chains FromPortCode into ResultText.
 */
#include "tolk/usb/USBResult.h"

#include <cerrno>
#include <system_error>

namespace Tolk::USB {

namespace {

#ifdef _WIN32
// Windows' C runtime has texts for the classic error numbers only; the later ones that USB answers map to get the
// texts they have elsewhere.
const char* LaterErrnoText(int32_t error)
{
    // A number outside this table gives null, so SystemText falls back to generic_category for it.
    switch (error) {
    case ETIMEDOUT: return "Connection timed out";
    case EOVERFLOW: return "Value too large for defined data type";
    case EPROTO: return "Protocol error";
    case ECANCELED: return "Operation canceled";
    case EOPNOTSUPP: return "Operation not supported";
    default: return nullptr;
    }
}
#else
// Here no number is taken over, so every text comes from generic_category.
const char* LaterErrnoText(int32_t) { return nullptr; }
#endif

// The system's own text for its error number, whichever system it is. The details are errno values everywhere
// (on Windows too, where the system category would read them as Windows error codes).
std::string SystemText(int32_t error)
{
    const char* later = LaterErrnoText(error);
    return later ? later : std::generic_category().message(error);
}

} // namespace

std::string ResultText(const USBResult& result)
{
    // A code outside the enum gives "Unknown result", and so does kUnset (34) or 21..32. Only the
    // cases that append SystemText read detail; the others ignore it.
    switch (result.code) {
    case kSuccess: return "Success";
    case kOpenFailed: return "Unable to open device: " + SystemText(result.detail);
    case kAlreadyOpened: return "Device already opened by another application";
    case kReadCancelled: return "Bulk pipe read cancelled";
    case kWriteCancelled: return "Bulk pipe write cancelled";
    case kReadAlreadyPending: return "Unable to start an async bulk read: A read already sent out";
    case kInterruptCancelled: return "Interrupt pipe read cancelled";
    case kBulkReadFailed: return "Bulk pipe read failed: " + SystemText(result.detail);
    case kBulkWriteFailed: return "Bulk pipe write failed: " + SystemText(result.detail);
    case kInterruptReadFailed: return "Interrupt pipe read failed: " + SystemText(result.detail);
    case kInternalError: return "Unknown internal error";
    case kNoMatchingTransfer: return "No matching overlapped structure";
    case kUndefinedProductType: return "Undefined product type";
    case kDeviceNotSupported: return "Device not supported";
    case kPostFailed: return "PostMessage failed: " + SystemText(result.detail);
    case kWaitFailed: return "WaitForMultiple failed: " + SystemText(result.detail);
    case kBuildDeviceListFailed: return "BuildDeviceList failed: " + SystemText(result.detail);
    case kRegisterEventFailed: return "RegisterEvent failed: " + SystemText(result.detail);
    case kUnregisterEventFailed: return "UnregisterEvent failed: " + SystemText(result.detail);
    case kCompletionPortFailed: return "Unable to create IOCompletionPort: " + SystemText(result.detail);
    case kIdentifyFailed: return "Device did not answer its identification: " + SystemText(result.detail);
    case kUnknownError: return "Unknown error";
    default: return "Unknown result";
    }
}

int32_t ToPortCode(int32_t usbCode)
{
    // Zero stays zero both ways, so success never turns into a port error.
    if (usbCode == 0)
        return 0;
    // This is tested before the range rule, which would otherwise give 36 and 37.
    if (usbCode == 24 || usbCode == 25)
        return 36;
    // For example, kBulkReadFailed 7 becomes 19, which is kPortBulkReadFailed. kUnknownError 33,
    // kUnset 34 and negative codes all become 45.
    if (usbCode >= 1 && usbCode <= 32)
        return usbCode + 12;
    return 45;
}

int32_t FromPortCode(int32_t portCode)
{
    if (portCode == 0)
        return 0;
    // ToPortCode never yields 37, but it is read back as 24 too, so a USB 25 comes back as 24.
    if (portCode == 36 || portCode == 37)
        return 24;
    if (portCode >= 13 && portCode <= 44)
        return portCode - 12;
    // This covers 45 as well: kUnknownError goes 33 to 45 to kUnset, whose text is "Unknown
    // result".
    return kUnset;
}

std::string LinkErrorText(int32_t portCode, int32_t detail)
{
    // For example, port 20 with some detail reads back as kBulkWriteFailed, giving "Bulk pipe
    // write failed: " followed by the system text for that detail.
    return ResultText({FromPortCode(portCode), detail});
}

} // namespace Tolk::USB
