/*
 * Builds the bytes a device answers on its default control pipe, from its record and its
 * configured faults. Answer chooses among the standard descriptors and the vendor requests.
 * AnswerControlIn copies at most the requested length of that answer and treats an empty answer as
 * a stall.
 */
#include "sim/USBDeviceModel.h"

#include <algorithm>
#include <cerrno>

#include "tolk/usb/Platform.h"

namespace Sim {

namespace {

constexpr uint8_t kManufacturerIndex = 1;
constexpr uint8_t kProductIndex = 2;
constexpr uint8_t kSerialIndex = 3;

// Writes the low 16 bits little-endian, the order USB descriptors use for multi-byte fields.
void Put16(std::vector<uint8_t>& out, uint32_t value)
{
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

std::vector<uint8_t> StringDescriptor(const std::wstring& text)
{
    // After the two-byte header, each character becomes one 16-bit code unit; for example, L"AB"
    // gives {6, 3, 'A', 0, 'B', 0}.
    std::vector<uint8_t> out{0, 3};
    for (wchar_t c : text)
        Put16(out, uint32_t(c));
    out[0] = uint8_t(out.size());
    return out;
}

std::vector<uint8_t> Answer(const Mirn::Port::DeviceInfo& record, const USBDeviceConfig& config, uint8_t type,
                            uint8_t request, uint16_t value)
{
    std::vector<uint8_t> out;
    // This is the standard device-to-host GET_DESCRIPTOR: the high byte of value selects the
    // descriptor type and the low byte selects the string index.
    if (type == 0x80 && request == 6) {
        switch (value >> 8) {
        case 1: return DeviceDescriptor(record);
        case 2: return ConfigurationDescriptor(config.faults);
        case 3:
            switch (value & 0xFF) {
            // String 0 lists a single language, 0x0409.
            case 0: return {4, 3, 0x09, 0x04};
            case kManufacturerIndex: return StringDescriptor(record.manufacturer);
            case kProductIndex: return StringDescriptor(config.faults.emptyProduct ? L"" : record.product);
            case kSerialIndex: return StringDescriptor(config.serialNumber);
            }
        }
        // Any other descriptor type or string index gives an empty answer, which AnswerControlIn
        // turns into a stall.
        return out;
    }
    // A vendor request that matches stallRequest stalls; the default of -1 never equals a uint8_t
    // request.
    if (type != 0xC0 || request == config.faults.stallRequest)
        return out;
    const uint16_t answers[6] = {record.request0, record.request1, record.imageKind,
                                 record.buildKind, record.osVersion, record.osBuild};
    // Requests 0 to 5 each answer one 16-bit field. Request 8 answers the 32-bit maximum message
    // size as two halves, so 0x00012000 gives the bytes 00 20 01 00. Requests 6, 7 and anything
    // above 8 stall.
    if (request < 6)
        Put16(out, answers[request]);
    else if (request == 8) {
        Put16(out, record.maxMessageSize & 0xFFFF);
        Put16(out, record.maxMessageSize >> 16);
    }
    return out;
}

} // namespace

std::vector<uint8_t> DeviceDescriptor(const Mirn::Port::DeviceInfo& record)
{
    std::vector<uint8_t> out{18, 1};
    Put16(out, 0x0200);                   // USB 2.0
    out.insert(out.end(), {0, 0, 0, 64}); // class per interface; 64-byte control pipe
    Put16(out, Tolk::USB::kMakerVendorId);
    Put16(out, uint32_t(record.productId));
    Put16(out, 0x0100);
    out.insert(out.end(), {kManufacturerIndex, kProductIndex, kSerialIndex, 1});
    return out;
}

std::vector<uint8_t> ConfigurationDescriptor(const USBFaults& faults)
{
    const uint8_t endpoints = faults.noBulkOut ? 2 : 3;
    // The wTotalLength bytes at positions 2 and 3 start at zero and are filled in once all the
    // endpoints have been added.
    std::vector<uint8_t> out{9, 2, 0, 0, 1, 1, 0, 0x80, 50};
    out.insert(out.end(), {9, 4, 0, 0, endpoints, 0xFF, 0, 0, 0}); // interface 0, vendor-specific
    auto endpoint = [&out](uint8_t address, uint8_t attributes, uint16_t packet, uint8_t interval) {
        out.insert(out.end(), {7, 5, address, attributes});
        Put16(out, packet);
        out.push_back(interval);
    };
    endpoint(kBulkInPipe, 2, kBulkPacketSize, 0);
    if (!faults.noBulkOut)
        endpoint(kBulkOutPipe, 2, kBulkPacketSize, 0);
    endpoint(kInterruptPipe, 3, 16, 4);
    // The total is 39 bytes, or 32 without bulk-out, so the low byte alone holds it.
    out[2] = uint8_t(out.size());
    return out;
}

int AnswerControlIn(const Mirn::Port::DeviceInfo& record, const USBDeviceConfig& config, uint8_t requestType,
                    uint8_t request, uint16_t value, uint16_t, uint8_t* data, uint16_t length)
{
    const std::vector<uint8_t> answer = Answer(record, config, requestType, request, value);
    if (answer.empty())
        return -EPIPE;
    // A shorter length returns a prefix; for example, the first 9 bytes of the configuration
    // descriptor, which carry its total length.
    const size_t n = std::min<size_t>(answer.size(), length);
    std::copy_n(answer.begin(), n, data);
    return int(n);
}

} // namespace Sim
