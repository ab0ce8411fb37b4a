#include "tolk/usb/Probe.h"

#include <algorithm>

#include "mirn/port/PortUSBBase.h"
#include "tolk/usb/Platform.h"

namespace Tolk::USB {

namespace {

const InterfaceClassRow kRows[5] = {
    {"{5A4DCD0E-A5FA-4778-BF05-A02574BF7341}", L"Velmor Generic Trace USB Driver", L"Trace", 0xFFFF, false, 1},
    {"{CB3ED981-6125-4047-BC2A-292E370CC89A}", L"Velmor Generic USB Driver", L"Control", 3, false, 1},
    {"{6CDCE742-8951-4892-8234-6EF16A70DD04}", L"Pelko Vimsa", L"Control", 2, false, 1},
    {"{00873FDF-61A8-11D1-AA5E-00C04FB1728B}", L"Pelko Ostra", L"Control", 1, false, 0},
    {kWinUSBInterfaceClass, L"WinUSB Driver", L"Control", 3, true, 1},
};

constexpr uint8_t kStandardIn = 0x80;
constexpr uint8_t kVendorIn = 0xC0;
constexpr uint8_t kGetDescriptor = 6;
constexpr uint16_t kDeviceDescriptor = 0x0100;
constexpr uint16_t kStringDescriptor = 0x0300;
constexpr uint16_t kEnglishUS = 0x0409;
constexpr uint16_t kDeviceDescriptorSize = 18;
constexpr uint16_t kStringBufferSize = 255;

uint16_t Little16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

std::wstring ReadString(IDevice& device, uint8_t index)
{
    // Index 0 is the device's table of languages, not a text: a device without the string has index 0.
    if (index == 0)
        return {};
    uint8_t buffer[kStringBufferSize];
    const int received = device.ControlIn(kStandardIn, kGetDescriptor, kStringDescriptor | index, kEnglishUS, buffer,
                                          sizeof buffer);
    return ParseStringDescriptor(buffer, received);
}

// A vendor request succeeds only when it returns exactly the length asked for; answers are little-endian.
bool VendorRequest(IDevice& device, uint8_t request, uint16_t length, uint32_t& answer)
{
    uint8_t buffer[4] = {};
    if (device.ControlIn(kVendorIn, request, 0, 0, buffer, length) != length)
        return false;
    answer = length == 4 ? uint32_t(Little16(buffer)) | uint32_t(Little16(buffer + 2)) << 16 : Little16(buffer);
    return true;
}

bool VendorRequest16(IDevice& device, uint8_t request, uint16_t& answer)
{
    uint32_t value = 0;
    if (!VendorRequest(device, request, 2, value))
        return false;
    answer = uint16_t(value);
    return true;
}

// Frames travel one per transfer: whatever larger size an instrument claims, no frame can be larger than that.
bool ReadMaxMessageSize(IDevice& device, uint32_t& size)
{
    if (!VendorRequest(device, 8, 4, size))
        return false;
    size = std::min(size, Mirn::Port::kMaxFrameSize);
    return true;
}

bool ReadVendorAnswers(IDevice& device, Mirn::Port::DeviceInfo& info)
{
    return VendorRequest16(device, 4, info.osVersion) && ReadMaxMessageSize(device, info.maxMessageSize) &&
           VendorRequest16(device, 5, info.osBuild) && VendorRequest16(device, 2, info.imageKind) &&
           VendorRequest16(device, 3, info.buildKind) && VendorRequest16(device, 1, info.request1) &&
           VendorRequest16(device, 0, info.request0);
}

} // namespace

const InterfaceClassRow (&InterfaceClasses())[5] { return kRows; }

const InterfaceClassRow* FindInterfaceClass(const std::string& guid)
{
    for (const InterfaceClassRow& row : kRows)
        if (guid == row.guid)
            return &row;
    return nullptr;
}

Mirn::Port::DeviceInfo DefaultRecord(const InterfaceClassRow& row)
{
    Mirn::Port::DeviceInfo info;
    info.product = row.driverText;
    info.kindText = row.kindText;
    info.productId = row.defaultProductId;
    info.vendorId = kMakerVendorId;
    info.serialNumber = L"(unknown)";
    info.eventCapable = row.eventBase;
    return info;
}

std::wstring ParseStringDescriptor(const uint8_t* data, int received)
{
    if (received < 3 || received % 2 != 0 || received != data[0])
        return {};
    std::wstring text;
    for (int i = 2; i < received; i += 2) {
        const uint32_t unit = Little16(data + i);
        // Where a wide character holds 32 bits, a surrogate pair becomes one character.
        const bool high = sizeof(wchar_t) == 4 && unit >= 0xD800 && unit < 0xDC00;
        if (high && i + 3 < received) {
            const uint32_t low = Little16(data + i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                text.push_back(wchar_t(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)));
                i += 2;
                continue;
            }
        }
        text.push_back(wchar_t(unit));
    }
    return text;
}

bool ProbeWinUSBDevice(IDevice& device, Mirn::Port::DeviceInfo& info)
{
    info.mode = 0;
    info.interfaceNumber = 0;
    uint8_t descriptor[kDeviceDescriptorSize];
    if (device.ControlIn(kStandardIn, kGetDescriptor, kDeviceDescriptor, 0, descriptor, sizeof descriptor) !=
        kDeviceDescriptorSize)
        return false;
    info.vendorId = Little16(descriptor + 8);
    info.productId = Little16(descriptor + 10);
    info.manufacturer = ReadString(device, descriptor[14]);
    info.product = ReadString(device, descriptor[15]);
    info.serialNumber = ReadString(device, descriptor[16]);
    info.kindText = info.product;
    if (info.vendorId == 0 || info.productId == 0 || info.manufacturer.empty() || info.product.empty())
        return false;
    return ReadVendorAnswers(device, info);
}

} // namespace Tolk::USB
