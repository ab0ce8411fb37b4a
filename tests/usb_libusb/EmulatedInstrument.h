// The simulated instrument behind an emulated usbfs device: real libusb in this process talks to it through the
// kernel's interface as umockdev emulates it. The instrument runs on a thread of its own; a reboot takes it off
// the bus and brings it back under a new device number, as the hardware does.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "sim/Instrument.h"
#include "sim/USBDeviceModel.h"
#include "tests/usb_libusb/UsbfsDevice.h"
#include "tests/usb_libusb/UsbfsTestbed.h"
#include "tolk/usb/Platform.h"

namespace UsbEmu {

// What the emulated device does besides what the instrument model answers.
struct Emulation {
    using ControlKey = std::tuple<uint8_t, uint8_t, uint16_t>; // request type, request, value
    bool loopback = false;          // frames from the host come straight back; the instrument sees none
    bool kernelDriverBound = false; // interface 0 has a kernel driver until the host detaches it
    // Control-in answers in place of the model's: the bytes, or none to stall the request.
    std::map<ControlKey, std::optional<std::vector<uint8_t>>> answers;
    uint16_t vendorId = Tolk::USB::kMakerVendorId;
    uint8_t interfaceClass = 0xFF;
};

class CEmulatedInstrument : private Sim::IInstrumentLink {
public:
    explicit CEmulatedInstrument(CUsbfsTestbed& testbed, Sim::InstrumentConfig config = {},
                                 Sim::USBDeviceConfig usb = {}, Emulation emulation = {});
    ~CEmulatedInstrument();
    CEmulatedInstrument(const CEmulatedInstrument&) = delete;
    CEmulatedInstrument& operator=(const CEmulatedInstrument&) = delete;

    // The cable, plugged in or pulled; each returns at once, the instrument follows on its thread.
    void PowerOn();
    void Unplug();
    // Calls inspect with the instrument while it stands still.
    void Inspect(const std::function<void(const Sim::CInstrument&)>& inspect);
    // Ends the bulk-in transfer the host has waiting with this error, the device staying on the bus; false when
    // the host has none waiting.
    bool FailRead(int error);
    // The instrument's faults from now on; the USB faults show from its next arrival on the bus.
    void SetFaults(const Sim::Faults& faults, const Sim::USBFaults& usbFaults);
    // The last frame the instrument took from the host.
    std::vector<uint8_t> LastTaken() const;
    // The usbfs node while the device is on the bus, else empty.
    std::string DevNode() const;
    // What the host did to the device on the bus now, or to the last one.
    DeviceLog Log() const;

private:
    void SendToHost(const uint8_t* frame, uint32_t size) override;
    void LeaveBus() override;
    void JoinBus(const Mirn::Port::DeviceInfo& record) override;
    void Schedule(uint32_t delayMs, std::function<void()> action) override { Post(delayMs, std::move(action)); }

    void Post(uint32_t delayMs, std::function<void()> action);
    void Run();
    std::vector<uint8_t> Descriptors(const Mirn::Port::DeviceInfo& record) const;
    int AnswerControl(const Mirn::Port::DeviceInfo& record, const ControlRequest& request, uint8_t* data) const;
    void FromHost(std::vector<uint8_t> frame);

    CUsbfsTestbed& m_testbed;
    Sim::USBDeviceConfig m_usb;
    Emulation m_emulation;
    uint32_t m_port;

    std::mutex m_queueMutex;
    std::condition_variable m_wake;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> m_actions;
    bool m_stopping = false;

    mutable std::mutex m_instrumentMutex; // the instrument and its devices
    std::unique_ptr<Sim::CInstrument> m_instrument;
    std::unique_ptr<CUsbfsDevice> m_device;
    std::string m_sysfs;
    std::string m_devnode;
    std::vector<std::unique_ptr<CUsbfsDevice>> m_departed; // kept until the host has closed them
    std::vector<uint8_t> m_lastTaken;
    std::thread m_thread;
};

} // namespace UsbEmu
