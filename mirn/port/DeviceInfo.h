// What the USB side learned about one probed device, and the filter that picks the instrument among them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Mirn::Port {

// Answers of vendor requests whose query failed.
constexpr uint16_t kNoAnswer = 0xFFFF;
// The product id of a device not yet probed, or one whose descriptor could not be read.
constexpr int32_t kUnknownProduct = -1;

struct DeviceInfo {
    int32_t mode = -1;                // 0 for WinUSB devices; -1 until probed
    uint16_t interfaceNumber = 0;
    uint16_t request0 = kNoAnswer;
    uint16_t request1 = kNoAnswer;    // shown as the hardware number
    uint16_t imageKind = kNoAnswer;   // the image the instrument runs
    uint16_t buildKind = kNoAnswer;
    std::wstring identification = L"(unknown)";
    uint16_t vendorId = 0;
    int32_t productId = kUnknownProduct; // the 16-bit product id
    uint16_t osVersion = kNoAnswer;   // hundredths: 136 means 1.36
    uint16_t osBuild = kNoAnswer;
    uint32_t maxMessageSize = kNoAnswer; // the largest frame in bytes the instrument accepts
    uint8_t eventCapable = 0;
    std::wstring kindText;
    std::wstring manufacturer = L"Velmor Vox AB";
    std::wstring product;             // the instrument's name in the texts the user sees
    std::wstring serialNumber;
    uint8_t slotIndex = 0;
    uint8_t inUse = 0;                // set when the device is found held elsewhere; never cleared
    std::string probeFailure;         // what the probe could not read, empty when it read everything

    // The record a port gives when it has no stream at all: every number 0, empty texts, slot 255.
    static const DeviceInfo& Empty();
};

// Product ids and a mode; -2 in the list, or as the mode, matches anything.
struct DeviceFilter {
    static constexpr int32_t kAny = -2;

    std::vector<int32_t> productIds;
    int32_t mode = 0;

    bool Matches(const DeviceInfo& info) const;
    // Whether a device with this product id may be one the filter is after, before (or without) a probe of its
    // mode: a device whose product id is unknown may be.
    bool CanMatch(int32_t productId) const;

private:
    bool MatchesProduct(int32_t productId) const;
};

} // namespace Mirn::Port
