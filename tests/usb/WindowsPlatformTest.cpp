// The libusb platform's Windows side, under Wine: what an open refused by Windows means, and the notices that a
// window of the platform's receives. The messages are sent as Windows sends them; Wine itself sends none.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>

#include <windows.h>
#include <dbt.h>

#include "tolk/usb/LibusbErrors.h"
#include "tolk/usb/LibusbPlatform.h"
#include "tolk/usb/windows/WindowsNotices.h"

using namespace Tolk::USB;

namespace {

struct CountingListener : IPlatformListener {
    void OnDeviceSetChanged() override { ++changes; }
    void OnSuspend() override { ++suspends; }
    void OnResume() override { ++resumes; }
    std::atomic<int> changes{0}, suspends{0}, resumes{0};
};

// The platform with a listener; SendMessage returns once the window's thread has handled the message.
struct WindowsPlatform : testing::Test {
    void SetUp() override { platform.SetListener(&listener); }
    void TearDown() override { platform.SetListener(nullptr); }

    HWND NoticeWindow() { return static_cast<CWindowsNotices&>(platform.SystemWatch()).Window(); }

    void Send(UINT message, WPARAM event, const void* data = nullptr)
    {
        SendMessageW(NoticeWindow(), message, event, reinterpret_cast<LPARAM>(data));
    }

    CLibusbPlatform platform;
    CountingListener listener;
};

} // namespace

TEST(LibusbErrorsOnWindows, AnOpenRefusedWithAccessDeniedMeansHeldElsewhere)
{
    EXPECT_EQ(ErrnoOfOpen(LIBUSB_ERROR_ACCESS), EBUSY);
    EXPECT_EQ(ErrnoOfOpen(LIBUSB_ERROR_BUSY), EBUSY);
    EXPECT_EQ(ErrnoOfOpen(LIBUSB_ERROR_NO_DEVICE), ENODEV);
    // Only the open: elsewhere access denied stays what it says.
    EXPECT_EQ(ErrnoOf(LIBUSB_ERROR_ACCESS), EACCES);
}

TEST_F(WindowsPlatform, RegistersForTheDeviceClassesInsteadOfPolling)
{
    ASSERT_NE(NoticeWindow(), nullptr);
    EXPECT_TRUE(platform.SystemWatch().WatchesDevices());
    EXPECT_TRUE(platform.UsesSystemNotices());
    EXPECT_FALSE(platform.UsesHotplug());
    EXPECT_TRUE(platform.WatchesSleep());
}

// Other programs and tools that look for the USB layer's window know it by its class and title.
TEST_F(WindowsPlatform, TheNoticeWindowIsAHiddenUSBEventWindow)
{
    const HWND window = NoticeWindow();
    ASSERT_NE(window, nullptr);
    wchar_t text[64] = {};
    ASSERT_GT(GetClassNameW(window, text, 64), 0);
    EXPECT_STREQ(text, L"USBEventWindow");
    ASSERT_GT(GetWindowTextW(window, text, 64), 0);
    EXPECT_STREQ(text, L"NULL");
    RECT bounds = {};
    ASSERT_TRUE(GetWindowRect(window, &bounds));
    EXPECT_EQ(bounds.right - bounds.left, 200);
    EXPECT_EQ(bounds.bottom - bounds.top, 150);
    EXPECT_EQ(GetClassLongW(window, GCL_STYLE) & (CS_HREDRAW | CS_VREDRAW), UINT(CS_HREDRAW | CS_VREDRAW));
    EXPECT_EQ(GetAncestor(window, GA_PARENT), GetDesktopWindow());
    EXPECT_EQ(GetWindowLongW(window, GWL_STYLE) & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
    EXPECT_FALSE(IsWindowVisible(window));
}

TEST_F(WindowsPlatform, InterfaceArrivalsAndRemovalsAreDeviceChanges)
{
    DEV_BROADCAST_DEVICEINTERFACE_W interface = {};
    interface.dbcc_size = sizeof interface;
    interface.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    DEV_BROADCAST_HDR volume = {};
    volume.dbch_size = sizeof volume;
    volume.dbch_devicetype = DBT_DEVTYP_VOLUME;

    Send(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, &interface);
    EXPECT_EQ(listener.changes, 1);
    Send(WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, &interface);
    EXPECT_EQ(listener.changes, 2);
    // Not an interface, not an arrival or removal, or no description: none of the manager's business.
    Send(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, &volume);
    Send(WM_DEVICECHANGE, DBT_DEVICEQUERYREMOVE, &interface);
    Send(WM_DEVICECHANGE, DBT_DEVNODES_CHANGED);
    EXPECT_EQ(listener.changes, 2);
    EXPECT_EQ(listener.suspends + listener.resumes, 0);
}

TEST_F(WindowsPlatform, SleepAndWakeReachTheListenerOnceEach)
{
    Send(WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC); // a wake without a sleep before it
    EXPECT_EQ(listener.resumes, 0);
    Send(WM_POWERBROADCAST, PBT_APMSUSPEND);
    EXPECT_EQ(listener.suspends, 1);
    // A user is present: Windows announces the wake twice.
    Send(WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC);
    Send(WM_POWERBROADCAST, PBT_APMRESUMESUSPEND);
    EXPECT_EQ(listener.resumes, 1);
    Send(WM_POWERBROADCAST, PBT_APMSUSPEND);
    Send(WM_POWERBROADCAST, PBT_APMRESUMESUSPEND);
    EXPECT_EQ(listener.suspends, 2);
    EXPECT_EQ(listener.resumes, 2);
    EXPECT_EQ(listener.changes, 0);
}

TEST_F(WindowsPlatform, NoNoticeReachesAListenerThatWasTakenAway)
{
    DEV_BROADCAST_DEVICEINTERFACE_W interface = {};
    interface.dbcc_size = sizeof interface;
    interface.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    platform.SetListener(nullptr);
    Send(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, &interface);
    Send(WM_POWERBROADCAST, PBT_APMSUSPEND);
    EXPECT_EQ(listener.changes + listener.suspends, 0);
}
