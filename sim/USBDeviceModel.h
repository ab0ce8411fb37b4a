// The instrument's USB face: its descriptors, its vendor requests and its pipes, computed from its record. The
// simulated bus and the emulated device under real libusb both answer with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mirn/port/DeviceInfo.h"

namespace Sim {

// The pipes of interface 0.
constexpr uint8_t kBulkInPipe = 0x81;
constexpr uint8_t kBulkOutPipe = 0x02;
constexpr uint8_t kInterruptPipe = 0x83;
constexpr uint16_t kBulkPacketSize = 512;

// What can go wrong at the USB level, besides what the instrument itself does.
struct USBFaults {
    bool heldElsewhere = false;      // another program has it open: opening answers "busy"
    bool noPermission = false;       // its device node is not ours to open
    bool emptyProduct = false;       // its product string is empty, so a probe stays incomplete
    bool writeNeverCompletes = false; // it stops taking data
    bool noBulkOut = false;          // its interface lacks the bulk-out pipe
    int stallRequest = -1;           // the vendor request it stalls, so that a probe stays incomplete
    bool openFails = false;          // opening it fails with an I/O error
    bool interruptReadFails = false; // its interrupt pipe refuses every read
    bool bulkReadFails = false;      // its bulk-in pipe refuses every read
};

struct USBDeviceConfig {
    std::wstring serialNumber = L"ORV2-004711";
    USBFaults faults;
};

// The 18-byte device descriptor and the configuration descriptor with its one interface and three endpoints.
std::vector<uint8_t> DeviceDescriptor(const Mirn::Port::DeviceInfo& record);
std::vector<uint8_t> ConfigurationDescriptor(const USBFaults& faults);

// A control-in request on the default pipe: the bytes answered (at most length), or minus an errno (EPIPE for a
// request the device stalls).
int AnswerControlIn(const Mirn::Port::DeviceInfo& record, const USBDeviceConfig& config, uint8_t requestType,
                    uint8_t request, uint16_t value, uint16_t index, uint8_t* data, uint16_t length);

} // namespace Sim
