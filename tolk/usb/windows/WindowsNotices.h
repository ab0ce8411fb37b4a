// Device arrivals and removals, sleep and wake, as Windows tells a window of them. libusb has no hot-plug notices
// on Windows, and sleep is announced only to windows. The window is hidden and top-level (a message-only window
// would get no power broadcasts), of the class "USBEventWindow" that other tools know the USB layer's window by, on a
// thread with its own message loop, so that the program's event loop need not be Windows'. Toolkit-free.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <windows.h>

#include "tolk/usb/SystemWatch.h"

namespace Tolk::USB {

class CWindowsNotices : public ISystemWatch {
public:
    // Returns once the window exists and is registered (or could not be made), so no notice after it is missed.
    CWindowsNotices(SleepNotice sleep, DeviceNotice deviceChanged);
    ~CWindowsNotices() override;
    CWindowsNotices(const CWindowsNotices&) = delete;
    CWindowsNotices& operator=(const CWindowsNotices&) = delete;

    bool IsWatching() const override { return m_window != nullptr; }
    // True when every class the manager knows is registered for device-interface notices.
    bool WatchesDevices() const override { return m_watchesDevices; }
    // Windows holds its sleep until the window has handled the announcement, which calls the notice before it
    // returns: there is nothing more to hold.
    void SetDelay(bool) override {}
    // The window the notices arrive at.
    HWND Window() const { return m_window; }

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void Run();
    HWND CreateNoticeWindow();
    void RegisterDeviceClasses(HWND window);
    void Started(HWND window);
    void OnDeviceChange(WPARAM event, LPARAM data);
    void OnPowerBroadcast(WPARAM event);

    SleepNotice m_sleep;
    DeviceNotice m_deviceChanged;
    std::mutex m_mutex;
    std::condition_variable m_startedChanged;
    bool m_started = false;
    HWND m_window = nullptr;
    bool m_watchesDevices = false;
    std::vector<HDEVNOTIFY> m_registrations; // on the watch's thread only
    bool m_asleep = false;                   // on the watch's thread only
    std::thread m_thread;
};

} // namespace Tolk::USB
