// The libusb platform on its own: which devices it lists, the notices it gives, and its error numbers.
#include <gio/gio.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/usb_libusb/LibusbRig.h"
#include "tolk/usb/LibusbErrors.h"
#include "tolk/usb/LibusbPlatform.h"
#include "tolk/usb/Probe.h"

using LibusbRig::RunUntil;
using Tolk::USB::CLibusbPlatform;
using Paths = std::vector<std::string>;

namespace {

class CCountingListener : public Tolk::USB::IPlatformListener {
public:
    void OnDeviceSetChanged() override { ++changes; }
    void OnSuspend() override { Add("suspend"); }
    void OnResume() override { Add("resume"); }
    std::vector<std::string> Sleeps()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sleeps;
    }

    std::atomic<int> changes{0};

private:
    void Add(const char* notice)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sleeps.push_back(notice);
    }
    std::mutex m_mutex;
    std::vector<std::string> m_sleeps;
};

// Sets an environment variable for the life of the object.
class CScopedEnv {
public:
    CScopedEnv(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        setenv(name, value, 1);
    }
    ~CScopedEnv()
    {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

} // namespace

TEST_F(LibusbOnEmulatedBus, ListsOnlyTheMakersVendorSpecificDevices)
{
    UsbEmu::Emulation otherVendor, otherClass;
    otherVendor.vendorId = 0x1234;
    otherClass.interfaceClass = 0x02;
    UsbEmu::CEmulatedInstrument instrument(Bus()), foreign(Bus(), {}, {}, otherVendor), modem(Bus(), {}, {}, otherClass);
    for (auto* device : {&foreign, &instrument, &modem})
        device->PowerOn();
    ASSERT_TRUE(RunUntil([&] { return !instrument.DevNode().empty() && !foreign.DevNode().empty() && !modem.DevNode().empty(); }));

    CLibusbPlatform platform;
    ASSERT_EQ(platform.StartError(), 0);
    for (const auto& row : Tolk::USB::InterfaceClasses()) {
        SCOPED_TRACE(row.guid);
        Paths paths;
        EXPECT_EQ(platform.ListInterfaces(row.guid, paths), 0);
        EXPECT_EQ(paths, row.winUSB ? Paths{instrument.DevNode()} : Paths{});
    }
    EXPECT_EQ(instrument.DevNode().rfind("/dev/bus/usb/001/", 0), 0u);
}

TEST_F(LibusbOnEmulatedBus, ArrivalsAndRemovalsAreNoticedByHotplugOrByPolling)
{
    const struct {
        const char* name;
        CLibusbPlatform::Watch watch;
        bool hotplug;
    } cases[] = {{"hotplug", CLibusbPlatform::Watch::Automatic, true},
                 {"polling", CLibusbPlatform::Watch::Polling, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UsbEmu::CEmulatedInstrument instrument(Bus());
        CCountingListener listener;
        CLibusbPlatform platform(c.watch);
        EXPECT_EQ(platform.UsesHotplug(), c.hotplug);
        platform.SetListener(&listener);

        instrument.PowerOn();
        EXPECT_TRUE(RunUntil([&] { return listener.changes > 0; })) << "arrival";
        Paths paths;
        platform.ListInterfaces(Tolk::USB::kWinUSBInterfaceClass, paths);
        EXPECT_EQ(paths, Paths{instrument.DevNode()});

        const int before = listener.changes;
        instrument.Unplug();
        EXPECT_TRUE(RunUntil([&] { return listener.changes > before; })) << "removal";
        platform.SetListener(nullptr);
    }
}

TEST_F(LibusbOnEmulatedBus, OpeningAPathThatIsNotThereAnswersNoDevice)
{
    CLibusbPlatform platform;
    std::unique_ptr<Tolk::USB::IDevice> device;
    EXPECT_EQ(platform.Open("/dev/bus/usb/001/099", device), ENODEV);
    EXPECT_EQ(device, nullptr);
}

TEST(LibusbErrors, BecomeTheSystemsErrorNumbers)
{
    const std::pair<int, int> errors[] = {
        {LIBUSB_SUCCESS, 0},           {LIBUSB_ERROR_BUSY, EBUSY},           {LIBUSB_ERROR_ACCESS, EACCES},
        {LIBUSB_ERROR_NO_DEVICE, ENODEV}, {LIBUSB_ERROR_NOT_FOUND, ENOENT},  {LIBUSB_ERROR_IO, EIO},
        {LIBUSB_ERROR_TIMEOUT, ETIMEDOUT}, {LIBUSB_ERROR_PIPE, EPIPE},        {LIBUSB_ERROR_OVERFLOW, EOVERFLOW},
        {LIBUSB_ERROR_NO_MEM, ENOMEM},  {LIBUSB_ERROR_INTERRUPTED, EINTR},    {LIBUSB_ERROR_NOT_SUPPORTED, EOPNOTSUPP},
        {LIBUSB_ERROR_INVALID_PARAM, EINVAL}, {LIBUSB_ERROR_OTHER, EIO}};
    for (const auto& [error, expected] : errors)
        EXPECT_EQ(Tolk::USB::ErrnoOf(error), expected) << libusb_error_name(error);

    const std::pair<libusb_transfer_status, int> statuses[] = {
        {LIBUSB_TRANSFER_COMPLETED, 0},          {LIBUSB_TRANSFER_NO_DEVICE, ENODEV},
        {LIBUSB_TRANSFER_CANCELLED, ECANCELED}, {LIBUSB_TRANSFER_TIMED_OUT, ETIMEDOUT},
        {LIBUSB_TRANSFER_STALL, EPIPE},          {LIBUSB_TRANSFER_OVERFLOW, EOVERFLOW},
        {LIBUSB_TRANSFER_ERROR, EIO}};
    for (const auto& [status, expected] : statuses)
        EXPECT_EQ(Tolk::USB::ErrnoOf(status), expected) << libusb_error_name(status);
}

namespace {

// A private message bus named as the system bus, with a stand-in for logind that announces sleep.
class SleepNotices : public testing::Test {
protected:
    void SetUp() override
    {
        gchar* daemon = g_find_program_in_path("dbus-daemon");
        const bool haveDaemon = daemon != nullptr;
        g_free(daemon);
        if (!haveDaemon)
            GTEST_SKIP() << "dbus-daemon is not installed";
        m_bus = g_test_dbus_new(G_TEST_DBUS_NONE);
        g_test_dbus_up(m_bus);
        m_systemBus.emplace("DBUS_SYSTEM_BUS_ADDRESS", g_test_dbus_get_bus_address(m_bus));
        m_logind = g_dbus_connection_new_for_address_sync(
            g_test_dbus_get_bus_address(m_bus),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        GVariant* owned = g_dbus_connection_call_sync(
            m_logind, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.login1", 4u /* do not queue */), nullptr, G_DBUS_CALL_FLAGS_NONE,
            -1, nullptr, nullptr);
        g_variant_unref(owned);
    }
    void TearDown() override
    {
        if (m_logind) {
            g_dbus_connection_close_sync(m_logind, nullptr, nullptr);
            g_object_unref(m_logind);
        }
        m_systemBus.reset();
        if (m_bus) {
            g_test_dbus_down(m_bus);
            g_object_unref(m_bus);
        }
    }

    void PrepareForSleep(bool start)
    {
        g_dbus_connection_emit_signal(m_logind, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                      "PrepareForSleep", g_variant_new("(b)", start), nullptr);
        g_dbus_connection_flush_sync(m_logind, nullptr, nullptr);
    }

private:
    // Starting the private bus clears DISPLAY; nothing here needs it, but later tests of the run may.
    CScopedEnv m_display{"DISPLAY", std::getenv("DISPLAY") ? std::getenv("DISPLAY") : ""};
    GTestDBus* m_bus = nullptr;
    std::optional<CScopedEnv> m_systemBus;
    GDBusConnection* m_logind = nullptr;
};

} // namespace

TEST_F(SleepNotices, PrepareForSleepSuspendsAndResumes)
{
    CCountingListener listener;
    CLibusbPlatform platform;
    ASSERT_TRUE(platform.WatchesSleep());
    platform.SetListener(&listener);
    PrepareForSleep(true);
    PrepareForSleep(false);
    EXPECT_TRUE(RunUntil([&] { return listener.Sleeps().size() == 2; }));
    EXPECT_EQ(listener.Sleeps(), (std::vector<std::string>{"suspend", "resume"}));
    platform.SetListener(nullptr);
}

TEST(SleepNoticesWithoutABus, NothingIsWatched)
{
    CScopedEnv noBus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket");
    CLibusbPlatform platform;
    EXPECT_FALSE(platform.WatchesSleep());
}
