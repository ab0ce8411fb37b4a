// Identifying a device: the interface classes the manager knows, and the probe that reads a device's descriptors
// and vendor answers into its DeviceInfo. Toolkit-free.
#pragma once

#include <cstdint>
#include <string>

#include "mirn/port/DeviceInfo.h"

namespace Tolk::USB {

class IDevice;

struct InterfaceClassRow {
    const char* guid;
    const wchar_t* driverText; // the product text until the device's own strings are read
    const wchar_t* kindText;
    int32_t defaultProductId;
    bool winUSB;               // false: one of the maker's legacy drivers
    uint8_t eventBase;
};

// The classes in the order they are enumerated; null for a class outside the table.
const InterfaceClassRow* FindInterfaceClass(const std::string& guid);
const InterfaceClassRow (&InterfaceClasses())[5];

// The record a row gives before its device is read.
Mirn::Port::DeviceInfo DefaultRecord(const InterfaceClassRow& row);

// The text of a string descriptor as received: empty unless the answer is at least 3 bytes long, even, and as
// long as its first byte says. UTF-16LE after the 2-byte head. Every text of a device enters here, and leaves fit
// to be shown anywhere: control characters as visible escapes (\x1b, \n, and \\ for a backslash), a surrogate
// that is not half of a pair as U+FFFD.
std::wstring ParseStringDescriptor(const uint8_t* data, int received);

// Reads an opened WinUSB-family device into info: descriptors and strings, then vendor requests 4, 8, 5, 2, 3, 1
// and 0, stopping at the first failure. True when every read succeeded; otherwise info's probeFailure names the
// read that failed and error (when given) takes the system's error number for it.
bool ProbeWinUSBDevice(IDevice& device, Mirn::Port::DeviceInfo& info, int* error = nullptr);

} // namespace Tolk::USB
