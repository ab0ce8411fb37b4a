/*
 * Serves the USB platform through libusb: one context, an event thread running libusb's event
 * handling for transfer completions and hotplug, and one of three ways of hearing that devices
 * changed: libusb hotplug, the system's device notices, or a thread that polls the set of device
 * paths. A device is named by a path built from its bus number and address; listing, opening and
 * identifying each enumerate anew and match that path. Every notice goes through Notify to the
 * single listener; suspend and resume come from the system watch. The destructor stops the parts
 * in reverse order, libusb last.
 */
#include "tolk/usb/LibusbPlatform.h"

#include <cerrno>
#include <cstdio>

#include "tolk/usb/LibusbDevice.h"
#include "tolk/usb/LibusbErrors.h"

namespace Tolk::USB {

namespace {

// The interface class that marks the instrument's interface 0.
constexpr int kVendorSpecificClass = LIBUSB_CLASS_VENDOR_SPEC;

std::string PathOf(libusb_device* device)
{
    // Bus 1, address 5 gives "/dev/bus/usb/001/005"; the path is only compared as a string, never
    // opened as a file.
    char path[32];
    std::snprintf(path, sizeof path, "/dev/bus/usb/%03u/%03u", libusb_get_bus_number(device),
                  libusb_get_device_address(device));
    return path;
}

// The instrument's family: the maker's vendor id and a vendor-specific interface 0. Both come from descriptors
// the system keeps, so no transfer is made.
bool IsMakerDevice(libusb_device* device)
{
    libusb_device_descriptor descriptor;
    // The configuration is read only for a device with the maker's vendor id.
    if (libusb_get_device_descriptor(device, &descriptor) != LIBUSB_SUCCESS || descriptor.idVendor != kMakerVendorId)
        return false;
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(device, &config) != LIBUSB_SUCCESS)
        return false;
    const bool vendorSpecific = config->bNumInterfaces > 0 && config->interface[0].num_altsetting > 0 &&
                                config->interface[0].altsetting[0].bInterfaceClass == kVendorSpecificClass;
    libusb_free_config_descriptor(config);
    return vendorSpecific;
}

// The present devices of the maker's family, in the system's order.
class CDeviceList {
public:
    // A negative count is a libusb error; the list is freed, with its device references dropped,
    // only when one was obtained.
    explicit CDeviceList(libusb_context* context) : m_count(libusb_get_device_list(context, &m_devices)) {}
    ~CDeviceList()
    {
        if (m_count >= 0)
            libusb_free_device_list(m_devices, 1);
    }
    CDeviceList(const CDeviceList&) = delete;
    CDeviceList& operator=(const CDeviceList&) = delete;

    // 0 when enumeration succeeded, even with no matching device.
    int Error() const { return m_count < 0 ? ErrnoOf(int(m_count)) : 0; }
    template <typename Visit>
    void ForEachMakerDevice(Visit visit) const
    {
        for (ssize_t i = 0; i < m_count; ++i)
            if (IsMakerDevice(m_devices[i]))
                visit(m_devices[i]);
    }

private:
    libusb_device** m_devices = nullptr;
    ssize_t m_count;
};

} // namespace

CLibusbPlatform::CLibusbPlatform(Watch watch)
{
    // Kept, so every later call on a platform without a context returns the same error.
    const int error = libusb_init(&m_context);
    m_startError = ErrnoOf(error);
    if (error != LIBUSB_SUCCESS)
        m_context = nullptr;
    // Started even without a context, so suspend and resume notices still reach the listener.
    m_systemWatch = StartSystemWatch(
        [this](bool suspending) { Notify(suspending ? &IPlatformListener::OnSuspend : &IPlatformListener::OnResume); },
        [this] { Notify(&IPlatformListener::OnDeviceSetChanged); });
    if (m_context)
        StartWatching(watch);
}

// Only changes of the maker's devices matter; the event thread must run before the first notice can come.
void CLibusbPlatform::StartWatching(Watch watch)
{
    m_eventThread = std::thread([this] { RunEvents(); });
    // Hotplug is registered for the maker's vendor id only; any watch mode other than Automatic
    // goes straight to polling.
    if (watch == Watch::Automatic && libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) &&
        libusb_hotplug_register_callback(
            m_context, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT,
            LIBUSB_HOTPLUG_NO_FLAGS, kMakerVendorId, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, OnHotplug,
            this, &m_hotplug) == LIBUSB_SUCCESS) {
        m_hotplugRegistered = true;
        return;
    }
    if (watch == Watch::Automatic && m_systemWatch->WatchesDevices()) {
        m_systemNotices = true;
        return;
    }
    m_pollThread = std::thread([this, first = MakerDevicePaths()] { RunPolling(first); });
}

CLibusbPlatform::~CLibusbPlatform()
{
    m_systemWatch.reset();
    m_stopping = true;
    if (m_pollThread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m_pollMutex);
        }
        m_pollWake.notify_all();
        m_pollThread.join();
    }
    // Deregistered while the event thread still runs.
    if (m_hotplugRegistered)
        libusb_hotplug_deregister_callback(m_context, m_hotplug);
    if (m_eventThread.joinable()) {
        // Wakes libusb_handle_events so the loop sees m_stopping.
        libusb_interrupt_event_handler(m_context);
        m_eventThread.join();
    }
    // Only after every thread that calls into the context has stopped.
    if (m_context)
        libusb_exit(m_context);
}

void CLibusbPlatform::RunEvents()
{
    // Each call blocks until an event arrives or the handler is interrupted.
    while (!m_stopping)
        libusb_handle_events(m_context);
}

// A notice as soon as the set of the maker's devices differs from the last look; the first look is taken before
// the platform is in use, so no change after it goes unnoticed.
void CLibusbPlatform::RunPolling(std::set<std::string> last)
{
    std::unique_lock<std::mutex> lock(m_pollMutex);
    const auto stopping = [this] { return m_stopping.load(); };
    // wait_for answers true once stopping; an interval that passes answers false and polls again.
    while (!m_pollWake.wait_for(lock, std::chrono::milliseconds(kPollIntervalMs), stopping)) {
        std::set<std::string> now = MakerDevicePaths();
        // Arrivals and removals alike change the set; an unchanged set gives no notice.
        if (now == last)
            continue;
        last = std::move(now);
        Notify(&IPlatformListener::OnDeviceSetChanged);
    }
}

std::set<std::string> CLibusbPlatform::MakerDevicePaths()
{
    std::set<std::string> paths;
    // The temporary list is freed at the end of this statement.
    CDeviceList(m_context).ForEachMakerDevice([&paths](libusb_device* device) { paths.insert(PathOf(device)); });
    return paths;
}

// On the event thread: no libusb call here, the listener hands the notice over to the GUI thread itself.
int LIBUSB_CALL CLibusbPlatform::OnHotplug(libusb_context*, libusb_device*, libusb_hotplug_event, void* self)
{
    // Returning 0 keeps the callback registered.
    static_cast<CLibusbPlatform*>(self)->Notify(&IPlatformListener::OnDeviceSetChanged);
    return 0;
}

void CLibusbPlatform::Notify(void (IPlatformListener::*notice)())
{
    // Called from the event, poll and system-watch threads; the lock keeps the listener from
    // changing during delivery.
    std::lock_guard<std::mutex> lock(m_listenerMutex);
    if (m_listener)
        (m_listener->*notice)();
}

void CLibusbPlatform::SetListener(IPlatformListener* listener)
{
    std::lock_guard<std::mutex> lock(m_listenerMutex);
    m_listener = listener;
}

bool CLibusbPlatform::WatchesSleep() const { return m_systemWatch->IsWatching(); }

void CLibusbPlatform::DelaySleep(bool delay)
{
    if (m_systemWatch->IsWatching())
        m_systemWatch->SetDelay(delay);
}

int CLibusbPlatform::ListInterfaces(const std::string& interfaceClass, std::vector<std::string>& paths)
{
    // Only the WinUSB class is served; any other class lists nothing and succeeds.
    if (interfaceClass != kWinUSBInterfaceClass)
        return 0;
    if (!m_context)
        return m_startError;
    const CDeviceList list(m_context);
    // Appends to paths without clearing it.
    list.ForEachMakerDevice([&paths](libusb_device* device) { paths.push_back(PathOf(device)); });
    return list.Error();
}

int CLibusbPlatform::Open(const std::string& path, std::unique_ptr<IDevice>& device)
{
    if (!m_context)
        return m_startError;
    // ENODEV when no present device has that path; once a match sets another result, later devices
    // are skipped.
    int error = ENODEV;
    const CDeviceList list(m_context);
    list.ForEachMakerDevice([&](libusb_device* candidate) {
        if (error == ENODEV && PathOf(candidate) == path)
            error = CLibusbDevice::Open(candidate, device);
    });
    return error;
}

// The descriptor comes from what the system read when the device joined the bus: no transfer, no open.
int CLibusbPlatform::Identify(const std::string& path, uint16_t& vendorId, uint16_t& productId)
{
    if (!m_context)
        return m_startError;
    // Same search as Open: only the first device with that path is read.
    int error = ENODEV;
    const CDeviceList list(m_context);
    list.ForEachMakerDevice([&](libusb_device* candidate) {
        libusb_device_descriptor descriptor;
        if (error != ENODEV || PathOf(candidate) != path)
            return;
        error = ErrnoOf(libusb_get_device_descriptor(candidate, &descriptor));
        vendorId = descriptor.idVendor;
        productId = descriptor.idProduct;
    });
    return error;
}

} // namespace Tolk::USB
