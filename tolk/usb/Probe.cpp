#include "tolk/usb/Probe.h"

#include <algorithm>
#include <cerrno>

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

constexpr uint32_t kReplacement = 0xFFFD;

bool IsSurrogate(uint32_t unit, uint32_t first) { return unit >= first && unit < first + 0x400; }

// A device's texts reach the window, the console, the log and JSON: a control character in them is shown as a
// visible escape (\n, \x1b), and a backslash is doubled so that no text can pass for an escape. Empty for a
// character that is shown as it is.
std::wstring Escape(uint32_t character)
{
    switch (character) {
    case '\\': return L"\\\\";
    case '\n': return L"\\n";
    case '\r': return L"\\r";
    case '\t': return L"\\t";
    }
    if (character >= 0x20 && (character < 0x7F || character >= 0xA0))
        return {};
    static const wchar_t kHex[] = L"0123456789abcdef";
    return {L'\\', L'x', kHex[character >> 4], kHex[character & 0xF]};
}

// Where a wide character holds 16 bits, a character beyond them takes a surrogate pair.
void AppendShown(std::wstring& text, uint32_t character)
{
    const std::wstring escape = Escape(character);
    if (!escape.empty()) {
        text += escape;
    } else if (sizeof(wchar_t) == 2 && character >= 0x10000) {
        text += wchar_t(0xD800 + ((character - 0x10000) >> 10));
        text += wchar_t(0xDC00 + ((character - 0x10000) & 0x3FF));
    } else {
        text += wchar_t(character);
    }
}

// One probe: each request is named so that a failure says which one it was. It stops at the first failure; a
// string the device stalls is only left empty, but one it does not answer in time, or at all, ends the probe too.
class CProbe {
public:
    CProbe(IDevice& device, Mirn::Port::DeviceInfo& info) : m_device(device), m_info(info) {}

    bool Failed() const { return !m_info.probeFailure.empty(); }
    int Error() const { return m_error; }

    void Fail(const std::string& what, int error)
    {
        m_info.probeFailure = what;
        m_error = error;
    }

    std::wstring ReadString(uint8_t index, const char* what)
    {
        // Index 0 is the device's table of languages, not a text: a device without the string has index 0.
        if (index == 0 || Failed())
            return {};
        uint8_t buffer[kStringBufferSize];
        const int received = m_device.ControlIn(kStandardIn, kGetDescriptor, kStringDescriptor | index, kEnglishUS,
                                                buffer, sizeof buffer);
        if (received == -ETIMEDOUT || received == -ENODEV)
            Fail(what, -received);
        return ParseStringDescriptor(buffer, received);
    }

    // A vendor request succeeds only when it returns exactly the length asked for; answers are little-endian.
    template <typename Answer>
    void VendorRequest(uint8_t request, const char* what, Answer& answer)
    {
        if (Failed())
            return;
        uint8_t buffer[4] = {};
        const uint16_t length = sizeof(Answer);
        const int received = m_device.ControlIn(kVendorIn, request, 0, 0, buffer, length);
        if (received != length) {
            Fail("vendor request " + std::to_string(request) + ", " + what, received < 0 ? -received : EPROTO);
            return;
        }
        answer = Answer(length == 4 ? uint32_t(Little16(buffer)) | uint32_t(Little16(buffer + 2)) << 16
                                    : Little16(buffer));
    }

private:
    IDevice& m_device;
    Mirn::Port::DeviceInfo& m_info;
    int m_error = 0;
};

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
        const uint32_t next = i + 3 < received ? Little16(data + i + 2) : 0;
        if (IsSurrogate(unit, 0xD800) && IsSurrogate(next, 0xDC00)) {
            AppendShown(text, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
            i += 2;
        } else {
            // A surrogate that is not half of a pair is no character.
            AppendShown(text, IsSurrogate(unit, 0xD800) || IsSurrogate(unit, 0xDC00) ? kReplacement : unit);
        }
    }
    return text;
}

bool ProbeWinUSBDevice(IDevice& device, Mirn::Port::DeviceInfo& info, int* error)
{
    info.mode = 0;
    info.interfaceNumber = 0;
    info.probeFailure.clear();
    CProbe probe(device, info);
    uint8_t descriptor[kDeviceDescriptorSize];
    const int received =
        device.ControlIn(kStandardIn, kGetDescriptor, kDeviceDescriptor, 0, descriptor, sizeof descriptor);
    if (received != kDeviceDescriptorSize) {
        probe.Fail("device descriptor", received < 0 ? -received : EPROTO);
    } else {
        info.vendorId = Little16(descriptor + 8);
        info.productId = Little16(descriptor + 10);
        info.manufacturer = probe.ReadString(descriptor[14], "manufacturer string");
        info.product = probe.ReadString(descriptor[15], "product string");
        info.serialNumber = probe.ReadString(descriptor[16], "serial number string");
        info.kindText = info.product;
        if (!probe.Failed() && (info.vendorId == 0 || info.productId == 0))
            probe.Fail("device descriptor", EPROTO);
        if (!probe.Failed() && info.manufacturer.empty())
            probe.Fail("manufacturer string", ENODATA);
        if (!probe.Failed() && info.product.empty())
            probe.Fail("product string", ENODATA);
    }
    probe.VendorRequest(4, "OS version", info.osVersion);
    probe.VendorRequest(8, "largest message", info.maxMessageSize);
    // Frames travel one per transfer: whatever larger size an instrument claims, no frame can be larger than that.
    info.maxMessageSize = std::min(info.maxMessageSize, Mirn::Port::kMaxFrameSize);
    probe.VendorRequest(5, "OS build", info.osBuild);
    probe.VendorRequest(2, "running image", info.imageKind);
    probe.VendorRequest(3, "build kind", info.buildKind);
    probe.VendorRequest(1, "hardware number", info.request1);
    probe.VendorRequest(0, "request 0", info.request0);
    if (error)
        *error = probe.Error();
    return !probe.Failed();
}

} // namespace Tolk::USB
