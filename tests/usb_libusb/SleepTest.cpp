// Sleep and wake as systemd-logind announces them, tried against a stand-in logind on a private bus.
#include <gio/gio.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ScopedEnv.h"
#include "tests/usb_libusb/LibusbRig.h"

using LibusbRig::RunUntil;
using Tolk::USB::CLibusbPlatform;
using Texts = std::vector<std::string>;

namespace {

// A private message bus named as the system bus, with a stand-in for logind that announces sleep.
class CPrivateSystemBus {
public:
    // Only whether a path came back matters, so the returned string is freed at once.
    static bool Available()
    {
        gchar* daemon = g_find_program_in_path("dbus-daemon");
        g_free(daemon);
        return daemon != nullptr;
    }

    // The order matters. The bus comes up first. DBUS_SYSTEM_BUS_ADDRESS then points at it, so a
    // platform created afterwards connects there as its system bus. Finally a separate connection
    // takes the login1 name, and the signals it emits come from that name.
    CPrivateSystemBus() : m_bus(g_test_dbus_new(G_TEST_DBUS_NONE))
    {
        g_test_dbus_up(m_bus);
        m_systemBus.emplace("DBUS_SYSTEM_BUS_ADDRESS", g_test_dbus_get_bus_address(m_bus));
        m_logind = g_dbus_connection_new_for_address_sync(
            g_test_dbus_get_bus_address(m_bus),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        // The reply is released without being read, so a refused name goes unnoticed here.
        GVariant* owned = g_dbus_connection_call_sync(
            m_logind, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.login1", 4u /* do not queue */), nullptr, G_DBUS_CALL_FLAGS_NONE,
            -1, nullptr, nullptr);
        g_variant_unref(owned);
    }
    // Teardown runs in the reverse order of setup. The system bus variable is restored before the
    // private bus stops.
    ~CPrivateSystemBus()
    {
        g_dbus_connection_close_sync(m_logind, nullptr, nullptr);
        g_object_unref(m_logind);
        m_systemBus.reset();
        g_test_dbus_down(m_bus);
        g_object_unref(m_bus);
    }

    // The flush sends the signal before returning, so a true followed by a false reach the
    // platform in that order.
    void PrepareForSleep(bool start)
    {
        g_dbus_connection_emit_signal(m_logind, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                      "PrepareForSleep", g_variant_new("(b)", start), nullptr);
        g_dbus_connection_flush_sync(m_logind, nullptr, nullptr);
    }

private:
    // Starting the private bus clears DISPLAY; nothing here needs it, but later tests of the run may.
    CScopedEnv m_display{"DISPLAY", std::getenv("DISPLAY") ? std::getenv("DISPLAY") : ""};
    GTestDBus* m_bus;
    // This is optional because the address exists only once the bus is up.
    std::optional<CScopedEnv> m_systemBus;
    GDBusConnection* m_logind;
};

} // namespace

TEST(SleepNotices, PrepareForSleepSuspendsAndResumes)
{
    if (!CPrivateSystemBus::Available())
        GTEST_SKIP() << "dbus-daemon is not installed";
    CPrivateSystemBus bus;
    LibusbRig::CPlatformNotices notices;
    CLibusbPlatform platform;
    ASSERT_TRUE(platform.WatchesSleep());
    platform.SetListener(&notices);
    bus.PrepareForSleep(true);
    bus.PrepareForSleep(false);
    // Sleeps returns a copy taken under the mutex, so it can be polled here while notices arrive
    // on another thread.
    EXPECT_TRUE(RunUntil([&] { return notices.Sleeps().size() == 2; }));
    EXPECT_EQ(notices.Sleeps(), (Texts{"suspend", "resume"}));
    platform.SetListener(nullptr);
}

TEST(SleepNotices, WithoutASystemBusNothingIsWatched)
{
    // The address names a socket that does not exist. The platform cannot connect and must report
    // that it watches nothing.
    CScopedEnv noBus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket");
    CLibusbPlatform platform;
    EXPECT_FALSE(platform.WatchesSleep());
}

// Before sleep the instrument is closed and reported removed; after waking the manager looks again every second
// and finds it.
TEST_F(LibusbOnEmulatedBus, SleepClosesTheInstrumentAndWakingFindsItAgain)
{
    if (!CPrivateSystemBus::Available())
        GTEST_SKIP() << "dbus-daemon is not installed";
    // The private bus must exist before CHostRig builds its platform, or that platform would not
    // hear the signals.
    CPrivateSystemBus bus;
    UsbEmu::CEmulatedInstrument instrument(Bus());
    instrument.PowerOn();
    CHostRig host;
    Tolk::Port::CPortUSB& port = host.OpenPort();
    ASSERT_TRUE(RunUntil([&] { return host.window.Count("PortConnected") == 1; }));

    bus.PrepareForSleep(true);
    // Sleeping must close the port and report slot 0 removed. unreaped at 0 shows that no transfer
    // was left outstanding.
    ASSERT_TRUE(RunUntil([&] { return host.window.Has("PortDisconnected -1") && host.window.Has("DeviceRemoved 0"); }));
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(instrument.Log().unreaped, 0u);

    bus.PrepareForSleep(false);
    // A second PortConnected shows the instrument was found again after waking.
    ASSERT_TRUE(RunUntil([&] { return host.window.Count("PortConnected") == 2; }));
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(host.Manager().GetState(), Tolk::USB::CUSBMan::kSettling);
}
