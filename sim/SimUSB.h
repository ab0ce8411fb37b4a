// A simulated USB bus with instruments on it, behind the same platform seam as real USB: devices join and leave
// with a new path each time (a reboot shows as a removal and an arrival), answer descriptors and vendor requests,
// and carry frames on their pipes. The instruments run on the bus's own thread, in real time; transfer
// completions come on that thread too, as they do from a real USB stack.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/Instrument.h"
#include "sim/USBDeviceModel.h"
#include "tolk/usb/Platform.h"

namespace Sim {

class CSimUSB : public Tolk::USB::IPlatform {
public:
    CSimUSB();
    ~CSimUSB() override;

    // Puts an instrument on the bus, powered on unless told otherwise; returns its number.
    size_t AddInstrument(const InstrumentConfig& config, const USBDeviceConfig& usb = {}, bool powered = true);
    // Plugs device in when instrument first leaves the bus (as it does when it restarts).
    void PlugInWhenLeaving(size_t device, size_t instrument);
    // Pulls the instrument's cable, or plugs it in again.
    void Unplug(size_t instrument);
    void PlugIn(size_t instrument);
    void SetUSBFaults(size_t instrument, const USBFaults& faults);
    void SetFaults(size_t instrument, const Faults& faults);
    // Calls inspect with the instrument while it stands still.
    void Inspect(size_t instrument, const std::function<void(const CInstrument&)>& inspect);
    // The device sends bytes of its own on its bulk-in pipe, as one transfer.
    void SendRaw(size_t instrument, std::vector<uint8_t> bytes);
    // The next (or the outstanding) bulk-in transfer ends with this system error while the device stays.
    void FailNextRead(size_t instrument, int error);
    // Whether a program has the device open (its interface claimed).
    bool IsOpened(size_t instrument);
    // How many times the devices were listed: one rescan lists them once.
    int Listings();
    // Every transfer the device took from its bulk-out pipe, in order, while logging is on (it is at first).
    std::vector<std::vector<uint8_t>> Received(size_t instrument);
    void SetLogging(bool logging);
    // The device path the instrument has now; empty while it is off the bus.
    std::string PathOf(size_t instrument);

    // The system is about to sleep, or has woken.
    void Suspend();
    void Resume();

    void SetListener(Tolk::USB::IPlatformListener* listener) override;
    int ListInterfaces(const std::string& interfaceClass, std::vector<std::string>& paths) override;
    int Open(const std::string& path, std::unique_ptr<Tolk::USB::IDevice>& device) override;
    int Identify(const std::string& path, uint16_t& vendorId, uint16_t& productId) override;

private:
    class CDevice;
    class CHandle;
    friend class CDevice;
    friend class CHandle;

    // Runs action on the bus thread after delayMs, with the bus locked.
    void Post(uint32_t delayMs, std::function<void()> action);
    // Queues a transfer completion; it runs on the bus thread, unlocked, after the current action.
    void Complete(std::function<void()> completion) { m_completions.push_back(std::move(completion)); }
    void DeviceSetChanged() { m_changed = true; }
    void Run();
    void RunCompletions(std::unique_lock<std::mutex>& lock);
    void Notify(const std::function<void(Tolk::USB::IPlatformListener&)>& notice);
    CDevice* Find(const std::string& path);

    std::mutex m_mutex; // the bus: devices, their transfers and the action queue
    std::condition_variable m_wake;
    std::condition_variable m_idle; // no completion is running
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> m_actions;
    std::vector<std::function<void()>> m_completions;
    int m_completing = 0;
    bool m_changed = false;
    bool m_stopping = false;
    bool m_logging = true;
    uint32_t m_nextAddress = 1;
    int m_listings = 0;
    std::vector<std::unique_ptr<CDevice>> m_devices;

    std::mutex m_listenerMutex;
    Tolk::USB::IPlatformListener* m_listener = nullptr;

    std::thread m_thread;
};

} // namespace Sim
