// A umockdev testbed with a USB bus on it: libusb in this process, started under umockdev-wrapper, finds the
// devices added here in the emulated sysfs and opens their usbfs nodes in the emulated /dev.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <umockdev.h>

namespace UsbEmu {

class CUsbfsTestbed {
public:
    static constexpr uint32_t kBus = 1;

    // Before libusb starts: libusb looks for the usbfs directory when it starts.
    CUsbfsTestbed();
    ~CUsbfsTestbed();
    CUsbfsTestbed(const CUsbfsTestbed&) = delete;
    CUsbfsTestbed& operator=(const CUsbfsTestbed&) = delete;

    // True when the program runs preloaded, as the emulation needs.
    static bool Available();

    UMockdevTestbed* Get() const { return m_testbed; }
    // umockdev's testbed is not made for calls from several threads: devices join and leave holding this.
    std::mutex& Mutex() { return m_mutex; }
    // Where the emulated /dev/bus/usb/BBB/DDD lies on disk.
    std::string NodeFile(const std::string& devnode) const { return m_root + devnode; }
    // Every device that joins the bus gets a number of its own, as a re-enumerated device does.
    uint32_t NextDeviceNumber() { return m_nextDeviceNumber++; }
    uint32_t NextPort() { return m_nextPort++; }

    // A USB device in sysfs with its descriptors; it is announced only by an "add" uevent.
    std::string AddDevice(uint32_t port, uint32_t deviceNumber, uint16_t vendorId, uint16_t productId,
                          const std::vector<uint8_t>& descriptors);

private:
    UMockdevTestbed* m_testbed;
    std::mutex m_mutex;
    std::string m_root;
    std::atomic<uint32_t> m_nextDeviceNumber{2};
    uint32_t m_nextPort = 1;
};

std::string DevNode(uint32_t bus, uint32_t deviceNumber);

} // namespace UsbEmu
