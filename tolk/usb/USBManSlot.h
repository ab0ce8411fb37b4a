// The record of one device slot of the USB manager: the device's path and record, and, while it is open, its
// handle, pipes, transfer flags and buffers. The flags are shared with the platform's completion thread.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "tolk/usb/USBMan.h"

namespace Tolk::USB {

struct CUSBMan::Slot {
    std::string path;
    std::unique_ptr<IDevice> device;
    std::unique_ptr<Mirn::Port::DeviceInfo> info;
    IStreamCallback* callback = nullptr;
    uint8_t eventCapable = 0;

    uint8_t interruptPipe = 0;
    uint8_t bulkIn = 0;
    uint8_t bulkOut = 0;
    std::atomic<bool> open{false};
    std::atomic<bool> readPending{false};
    std::atomic<bool> writePending{false};
    std::atomic<bool> closing{false};

    static constexpr uint32_t kInterruptSize = 16;
    uint8_t interruptBuffer[kInterruptSize] = {};
    std::unique_ptr<uint8_t[]> readBuffer = std::make_unique<uint8_t[]>(kMaxTransferSize);
    std::unique_ptr<uint8_t[]> writeBuffer = std::make_unique<uint8_t[]>(kMaxTransferSize);
    uint64_t writeUserValue = 0;
    int32_t writeTag = -1;
    // Steps with every open and every clearing of the slot: a re-arm meant for an earlier opening finds another
    // number and does nothing.
    std::atomic<uint32_t> generation{0};
};

} // namespace Tolk::USB
