/*
 * Runs the simulated bus on one background thread. That thread takes timed actions from a queue
 * ordered by due time and runs each one with m_mutex held. After each action it passes queued
 * transfer completions and device-set notices on with the mutex released. Public methods lock
 * m_mutex and either read or change a device directly or post an action, so plugging and
 * unplugging happen on the bus thread. Devices are owned by m_devices and addressed by the index
 * AddInstrument returns; handles and lambdas keep raw pointers to them, so a device lives as long
 * as the bus.
 */
#include "sim/SimUSB.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "sim/SimUSBDevice.h"

namespace Sim {

// m_thread is the last member declared, so every other member is built before Run starts reading
// them.
CSimUSB::CSimUSB() : m_thread([this] { Run(); }) {}

CSimUSB::~CSimUSB()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Because the flag is set under the lock, Run sees it either before it waits or through
        // the notify below. Actions still queued at that point are dropped, not run.
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void CSimUSB::Post(uint32_t delayMs, std::function<void()> action)
{
    // Post touches m_actions without a lock of its own, so the caller must hold m_mutex, as the
    // public methods here and actions on the bus thread do. Entries with equal due times keep
    // their posting order in the multimap, and Post(0, ...) uses the current time, so zero-delay
    // actions run in the order they were posted.
    m_actions.emplace(std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs), std::move(action));
    m_wake.notify_one();
}

void CSimUSB::Run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stopping) {
        if (m_actions.empty()) {
            m_wake.wait(lock);
            continue;
        }
        auto first = m_actions.begin();
        if (first->first > std::chrono::steady_clock::now()) {
            // wait_until can return early for a new, earlier action, for a stop or spuriously, so
            // continue reads the earliest entry again instead of assuming this one is due.
            m_wake.wait_until(lock, first->first);
            continue;
        }
        // The action is moved out and erased before it runs, so it may post further actions
        // without touching its own entry.
        const std::function<void()> action = std::move(first->second);
        m_actions.erase(first);
        action();
        // Completions queued by the action run here, after it; Complete by itself never wakes this
        // thread.
        RunCompletions(lock);
    }
}

// Completions and notices run unlocked, so that they may start new transfers.
void CSimUSB::RunCompletions(std::unique_lock<std::mutex>& lock)
{
    std::vector<std::function<void()>> completions;
    // Swapping out the batch means completions that queue further completions add to the next
    // round, not to this one.
    completions.swap(m_completions);
    const bool changed = std::exchange(m_changed, false);
    if (completions.empty() && !changed)
        return;
    // m_completing stays above zero while the lock is released; AbortPipe waits on m_idle for it
    // to return to zero before it cancels anything.
    ++m_completing;
    lock.unlock();
    for (auto& completion : completions)
        completion();
    if (changed)
        Notify([](Tolk::USB::IPlatformListener& listener) { listener.OnDeviceSetChanged(); });
    lock.lock();
    --m_completing;
    m_idle.notify_all();
}

void CSimUSB::Notify(const std::function<void(Tolk::USB::IPlatformListener&)>& notice)
{
    // The listener has its own mutex, so Notify can run while the bus mutex is released, and
    // Suspend and Resume notify without taking the bus mutex at all.
    std::lock_guard<std::mutex> lock(m_listenerMutex);
    if (m_listener)
        notice(*m_listener);
}

void CSimUSB::SetListener(Tolk::USB::IPlatformListener* listener)
{
    std::lock_guard<std::mutex> lock(m_listenerMutex);
    m_listener = listener;
}

size_t CSimUSB::AddInstrument(const InstrumentConfig& config, const USBDeviceConfig& usb, bool powered)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_devices.push_back(std::make_unique<CDevice>(*this, config, usb));
    CDevice* device = m_devices.back().get();
    if (powered)
        Post(0, [device] { device->instrument.PowerOn(); });
    return m_devices.size() - 1;
}

void CSimUSB::PlugInWhenLeaving(size_t device, size_t instrument)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    CDevice* plugged = m_devices.at(device).get();
    // The hook sits on instrument's entry and powers on device's. LeaveBus clears the hook as it
    // runs it, so only the first departure plugs device in, and a device already present is left
    // alone.
    m_devices.at(instrument)->onLeave = [this, plugged] {
        Post(0, [plugged] {
            if (!plugged->present)
                plugged->instrument.PowerOn();
        });
    };
}

void CSimUSB::Unplug(size_t instrument)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    CDevice* device = m_devices.at(instrument).get();
    Post(0, [device] {
        // The present checks turn a repeated Unplug or PlugIn into a no-op on the bus thread
        // rather than a second event.
        if (device->present)
            device->instrument.Unplug();
    });
}

void CSimUSB::PlugIn(size_t instrument)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    CDevice* device = m_devices.at(instrument).get();
    Post(0, [device] {
        if (!device->present)
            device->instrument.PowerOn();
    });
}

void CSimUSB::SetUSBFaults(size_t instrument, const USBFaults& faults)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_devices.at(instrument)->usb.faults = faults;
}

void CSimUSB::SetFaults(size_t instrument, const Faults& faults)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_devices.at(instrument)->instrument.SetFaults(faults);
}

void CSimUSB::Inspect(size_t instrument, const std::function<void(const CInstrument&)>& inspect)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    inspect(m_devices.at(instrument)->instrument);
}

void CSimUSB::SendRaw(size_t instrument, std::vector<uint8_t> bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    CDevice* device = m_devices.at(instrument).get();
    Post(0, [device, bytes = std::move(bytes)] {
        if (device->present)
            device->SendToHost(bytes.data(), uint32_t(bytes.size()));
    });
}

std::vector<std::vector<uint8_t>> CSimUSB::Received(size_t instrument)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The log is returned as a copy, so the caller can read it after the lock is released while
    // the bus keeps logging.
    return m_devices.at(instrument)->received;
}

void CSimUSB::SetLogging(bool logging)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_logging = logging;
}

std::string CSimUSB::PathOf(size_t instrument)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_devices.at(instrument)->path;
}

void CSimUSB::FailNextRead(size_t instrument, int error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    CDevice* device = m_devices.at(instrument).get();
    Post(0, [device, error] {
        if (device->present)
            device->FailRead(error);
    });
}

bool CSimUSB::IsOpened(size_t instrument)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_devices.at(instrument)->opened;
}

int CSimUSB::Listings()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_listings;
}

int CSimUSB::Identify(const std::string& path, uint16_t& vendorId, uint16_t& productId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Find sees only present devices, so a path from before a reboot gives ENODEV here, as it does
    // in Open.
    const CDevice* device = Find(path);
    if (!device)
        return ENODEV;
    vendorId = Tolk::USB::kMakerVendorId;
    productId = uint16_t(device->record.productId);
    return 0;
}

void CSimUSB::Suspend()
{
    Notify([](Tolk::USB::IPlatformListener& listener) { listener.OnSuspend(); });
}

void CSimUSB::Resume()
{
    Notify([](Tolk::USB::IPlatformListener& listener) { listener.OnResume(); });
}

CSimUSB::CDevice* CSimUSB::Find(const std::string& path)
{
    for (auto& device : m_devices)
        if (device->present && device->path == path)
            return device.get();
    return nullptr;
}

int CSimUSB::ListInterfaces(const std::string& interfaceClass, std::vector<std::string>& paths)
{
    // Any other interface class lists nothing, succeeds and does not count as a listing.
    if (interfaceClass != Tolk::USB::kWinUSBInterfaceClass)
        return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_listings;
    for (auto& device : m_devices)
        if (device->present)
            paths.push_back(device->path);
    return 0;
}

int CSimUSB::Open(const std::string& path, std::unique_ptr<Tolk::USB::IDevice>& handle)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    CDevice* device = Find(path);
    // The checks run in this order, so a device that both refuses permission and is held elsewhere
    // answers EACCES, not EBUSY. A second Open of a device already open answers EBUSY until its
    // handle is destroyed or the device leaves.
    if (!device)
        return ENODEV;
    if (device->usb.faults.noPermission)
        return EACCES;
    if (device->usb.faults.openFails)
        return EIO;
    if (device->usb.faults.heldElsewhere || device->opened)
        return EBUSY;
    device->opened = true;
    handle = std::make_unique<CHandle>(*this, *device);
    return 0;
}

} // namespace Sim
