// The result of a USB operation, its texts, and how it maps onto the port's error codes. Toolkit-free, so the
// simulated device and the engine's rules use the same numbers as the USB port.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace Tolk::USB {

enum USBResultCode : int32_t {
    kSuccess = 0,
    kOpenFailed = 1,
    kAlreadyOpened = 2,
    kReadCancelled = 3,
    kWriteCancelled = 4,
    kReadAlreadyPending = 5,
    kInterruptCancelled = 6,
    kBulkReadFailed = 7,
    kBulkWriteFailed = 8,
    kInterruptReadFailed = 9,
    kInternalError = 10,
    kNoMatchingTransfer = 11,
    kUndefinedProductType = 12,
    kDeviceNotSupported = 13,
    kPostFailed = 14,
    kWaitFailed = 15,
    kBuildDeviceListFailed = 16,
    kRegisterEventFailed = 17,
    kUnregisterEventFailed = 18,
    kCompletionPortFailed = 19,
    kIdentifyFailed = 20, // a present device did not answer every request of its probe
    kUnknownError = 33,
    kUnset = 34,
};

// detail is the operating system's error number (errno) where one applies, else 0.
struct USBResult {
    int32_t code = kUnset;
    int32_t detail = 0;
};

// The user's text for a result; codes that carry a system error end in the system's own text for it.
std::string ResultText(const USBResult& result);

// Port error codes of the USB layer: USB code 1..23 and 26..32 become code + 12, 24 and 25 become 36, anything
// else 45. The engine knows two of them by number.
int32_t ToPortCode(int32_t usbCode);
int32_t FromPortCode(int32_t portCode);
constexpr int32_t kPortBulkReadFailed = kBulkReadFailed + 12;       // 19
constexpr int32_t kPortBulkWriteFailed = kBulkWriteFailed + 12;     // 20
constexpr int32_t kPortInterruptReadFailed = kInterruptReadFailed + 12; // 21

// The text of a port error code of the USB layer, with the same detail.
std::string LinkErrorText(int32_t portCode, int32_t detail);

// A failed USB operation; caught inside the USB layer and turned into events or port errors.
class XUSBException : public std::exception {
public:
    XUSBException() = default;
    explicit XUSBException(USBResult result) : m_result(result) {}
    XUSBException(int32_t code, int32_t detail) : m_result{code, detail} {}

    const USBResult& GetResult() const { return m_result; }
    const char* what() const noexcept override { return "USB operation failed"; }

private:
    USBResult m_result;
};

} // namespace Tolk::USB
