// The system's own notices that libusb does not give: sleep and wake, and device changes where the system
// announces them instead. Each system brings its watch in its folder (linux/, windows/); the libusb platform starts
// the one its build has. Toolkit-free.
#pragma once

#include <functional>
#include <memory>

namespace Tolk::USB {

class ISystemWatch {
public:
    // sleep(true): the system is about to sleep; sleep(false): it has woken. deviceChanged: a device interface of
    // one of the classes the manager knows arrived or left. Both are called on the watch's thread.
    using SleepNotice = std::function<void(bool suspending)>;
    using DeviceNotice = std::function<void()>;

    virtual ~ISystemWatch() = default;
    virtual bool IsWatching() const = 0;
    // True when device changes come from here rather than from libusb's hotplug or polling.
    virtual bool WatchesDevices() const = 0;
    // While delay is set the system, before it sleeps, waits until the announcement has been handled and the
    // delay lifted, where it can be asked to.
    virtual void SetDelay(bool delay) = 0;
};

// Returns once the watch listens (or has found nothing to listen to), so that no notice after it is missed.
std::unique_ptr<ISystemWatch> StartSystemWatch(ISystemWatch::SleepNotice sleep,
                                               ISystemWatch::DeviceNotice deviceChanged);

} // namespace Tolk::USB
