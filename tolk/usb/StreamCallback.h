// How the USB manager reports to the stream that has a slot open. Calls come on the platform's thread (data and
// completions) or the GUI thread (the device is gone); data is valid only during the call.
#pragma once

#include <cstdint>

#include "tolk/usb/USBResult.h"

namespace Tolk::USB {

class IStreamCallback {
public:
    virtual ~IStreamCallback() = default;
    virtual void OnInterruptData(const USBResult& result, const uint8_t* data, uint32_t size) = 0;
    virtual void OnReadData(const USBResult& result, const uint8_t* data, uint32_t size) = 0;
    virtual void OnWriteDone(const USBResult& result, uint32_t written, uint64_t userValue, int32_t tag) = 0;
    virtual void OnStreamError(const USBResult& result) = 0;
    virtual void OnDeviceGone() = 0;
};

} // namespace Tolk::USB
