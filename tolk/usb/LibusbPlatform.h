// The platform seam on libusb-1.0 (on Linux over usbfs, on Windows over WinUSB). The instrument's family is a
// device with the maker's vendor id whose interface 0 is vendor-specific, listed under the WinUSB interface class
// with its bus and address as path; the legacy driver family is not reached through libusb. One libusb event
// thread serves the process: transfer completions and hotplug notices run on it. Sleep notices come from
// systemd-logind on Linux; on Windows sleep and device changes come from a window's messages. Toolkit-free.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <libusb.h>

#include "tolk/usb/Platform.h"
#include "tolk/usb/SystemWatch.h"

namespace Tolk::USB {

class CLibusbPlatform : public IPlatform {
public:
    // How device arrivals and removals are noticed: libusb's hotplug where the build has it, else the system's
    // notices where it gives them (Windows), else a look at the device list once a second.
    enum class Watch { Automatic, Polling };
    static constexpr int kPollIntervalMs = 1000;

    explicit CLibusbPlatform(Watch watch = Watch::Automatic);
    // Every device must be closed before; the notices end and the event thread stops.
    ~CLibusbPlatform() override;
    CLibusbPlatform(const CLibusbPlatform&) = delete;
    CLibusbPlatform& operator=(const CLibusbPlatform&) = delete;

    void SetListener(IPlatformListener* listener) override;
    int ListInterfaces(const std::string& interfaceClass, std::vector<std::string>& paths) override;
    int Open(const std::string& path, std::unique_ptr<IDevice>& device) override;
    int Identify(const std::string& path, uint16_t& vendorId, uint16_t& productId) override;
    void DelaySleep(bool delay) override;

    // 0, or the system's error number when libusb could not start (no USB here): then no device is ever listed.
    int StartError() const { return m_startError; }
    bool UsesHotplug() const { return m_hotplugRegistered; }
    bool UsesSystemNotices() const { return m_systemNotices; }
    bool WatchesSleep() const;
    ISystemWatch& SystemWatch() { return *m_systemWatch; }

private:
    void Notify(void (IPlatformListener::*notice)());
    void StartWatching(Watch watch);
    void RunEvents();
    void RunPolling(std::set<std::string> last);
    std::set<std::string> MakerDevicePaths();
    static int LIBUSB_CALL OnHotplug(libusb_context*, libusb_device*, libusb_hotplug_event, void* self);

    libusb_context* m_context = nullptr;
    int m_startError = 0;
    libusb_hotplug_callback_handle m_hotplug = 0;
    bool m_hotplugRegistered = false;
    bool m_systemNotices = false;
    std::atomic<bool> m_stopping{false};
    std::thread m_eventThread;

    std::mutex m_pollMutex;
    std::condition_variable m_pollWake;
    std::thread m_pollThread;

    std::mutex m_listenerMutex;
    IPlatformListener* m_listener = nullptr;
    std::unique_ptr<ISystemWatch> m_systemWatch;
};

} // namespace Tolk::USB
