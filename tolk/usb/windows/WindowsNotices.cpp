/*
 * Hears device-interface arrivals and removals, and suspend and resume, through a hidden top-level
 * window on a thread of its own. The constructor starts that thread and waits until Started
 * reports the window or its failure, so the destructor knows whether a WM_CLOSE must be posted.
 * Closing lets the default procedure destroy the window; WM_DESTROY drops the device registrations
 * and quits the loop, and the join then returns. WindowProc finds the object through the pointer
 * stored at WM_NCCREATE, so both notices are called on the window's thread.
 */
#include "tolk/usb/windows/WindowsNotices.h"

#include <string>

#include <dbt.h>

#include "tolk/usb/Probe.h"

namespace Tolk::USB {

namespace {

constexpr wchar_t kWindowClass[] = L"USBEventWindow";
constexpr wchar_t kWindowTitle[] = L"NULL";
constexpr int kWindowWidth = 200;
constexpr int kWindowHeight = 150;

bool ParseGuid(const char* text, GUID& guid)
{
    const std::string narrow(text);
    // Each char is widened on its own. If CLSIDFromString rejects the result, that class gets no
    // registration.
    const std::wstring wide(narrow.begin(), narrow.end()); // the class names are ASCII
    return SUCCEEDED(CLSIDFromString(wide.c_str(), &guid));
}

// One class for every watch of the process; a second registration finds it there.
bool RegisterWindowClass(HINSTANCE instance, WNDPROC procedure)
{
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kWindowClass;
    return RegisterClassExW(&windowClass) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

} // namespace

std::unique_ptr<ISystemWatch> StartSystemWatch(ISystemWatch::SleepNotice sleep,
                                               ISystemWatch::DeviceNotice deviceChanged)
{
    return std::make_unique<CWindowsNotices>(std::move(sleep), std::move(deviceChanged));
}

CWindowsNotices::CWindowsNotices(SleepNotice sleep, DeviceNotice deviceChanged)
    : m_sleep(std::move(sleep)), m_deviceChanged(std::move(deviceChanged))
{
    m_thread = std::thread([this] { Run(); });
    std::unique_lock<std::mutex> lock(m_mutex);
    // Without this wait the destructor could read m_window before the thread sets it, post
    // nothing, and then join a thread blocked in GetMessageW forever.
    m_startedChanged.wait(lock, [this] { return m_started; });
}

CWindowsNotices::~CWindowsNotices()
{
    // A null window means Run has already returned, so the join needs no message.
    if (m_window)
        PostMessageW(m_window, WM_CLOSE, 0, 0);
    m_thread.join();
}

void CWindowsNotices::Run()
{
    const HWND window = CreateNoticeWindow();
    if (window)
        RegisterDeviceClasses(window);
    // This is called on failure too, or the constructor would wait forever.
    Started(window);
    if (!window)
        return;
    MSG message;
    // GetMessageW gives 0 on WM_QUIT and -1 on error, and "> 0" stops on both.
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
}

HWND CWindowsNotices::CreateNoticeWindow()
{
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    if (!RegisterWindowClass(instance, WindowProc))
        return nullptr;
    // Top-level, so that power broadcasts reach it; it is never shown.
    return CreateWindowExW(0, kWindowClass, kWindowTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                           kWindowWidth, kWindowHeight, nullptr, nullptr, instance, this);
}

void CWindowsNotices::RegisterDeviceClasses(HWND window)
{
    // This starts true and any class that fails clears it, so it stays true only when every row
    // registered (an empty table included).
    m_watchesDevices = true;
    for (const InterfaceClassRow& row : InterfaceClasses()) {
        DEV_BROADCAST_DEVICEINTERFACE_W filter = {};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        HDEVNOTIFY registration = nullptr;
        if (ParseGuid(row.guid, filter.dbcc_classguid))
            registration = RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
        if (registration)
            m_registrations.push_back(registration);
        else
            m_watchesDevices = false;
    }
}

void CWindowsNotices::Started(HWND window)
{
    // The lock makes m_window visible to the constructor's wait once m_started is seen.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_window = window;
    m_started = true;
    m_startedChanged.notify_all();
}

LRESULT CALLBACK CWindowsNotices::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // WM_NCCREATE is the first message carrying lpCreateParams (this). Messages before it find no
    // pointer and go to DefWindowProcW.
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    }
    auto* self = reinterpret_cast<CWindowsNotices*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self)
        return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
    case WM_DEVICECHANGE: self->OnDeviceChange(wParam, lParam); return TRUE;
    case WM_POWERBROADCAST: self->OnPowerBroadcast(wParam); return TRUE;
    case WM_DESTROY:
        // Registrations are dropped on their own thread before PostQuitMessage ends the loop in
        // Run.
        for (HDEVNOTIFY registration : self->m_registrations)
            UnregisterDeviceNotification(registration);
        self->m_registrations.clear();
        PostQuitMessage(0);
        return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

// Only interface arrivals and removals count: the registrations name the classes, so these are the manager's.
void CWindowsNotices::OnDeviceChange(WPARAM event, LPARAM data)
{
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
    // The header is checked for null because some WM_DEVICECHANGE events carry no data in lParam.
    if ((event == DBT_DEVICEARRIVAL || event == DBT_DEVICEREMOVECOMPLETE) && header &&
        header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE)
        m_deviceChanged();
}

// A wake is announced twice when a user is present (automatic, then suspend-resume): the manager hears it once.
void CWindowsNotices::OnPowerBroadcast(WPARAM event)
{
    // m_asleep is touched only on the window thread. For example, a suspend sends true; then the
    // automatic resume sends false; then the later suspend-resume finds m_asleep false and is
    // ignored. A second suspend in a row is ignored too.
    if (event == PBT_APMSUSPEND && !m_asleep) {
        m_asleep = true;
        m_sleep(true);
    } else if ((event == PBT_APMRESUMEAUTOMATIC || event == PBT_APMRESUMESUSPEND) && m_asleep) {
        m_asleep = false;
        m_sleep(false);
    }
}

} // namespace Tolk::USB
