// Sleep and wake as systemd-logind announces them on the system bus (PrepareForSleep). Runs GDBus on a GLib
// context and thread of its own, so the program's event loop need not be GLib's. Without a system bus it does
// nothing.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <gio/gio.h>

namespace Tolk::USB {

class CLogindSleepWatch {
public:
    // notice(true): the system is about to sleep; notice(false): it has woken. Called on the watch's thread.
    using Notice = std::function<void(bool suspending)>;

    // Returns once the watch listens (or has found no bus), so no announcement after it is missed.
    explicit CLogindSleepWatch(Notice notice);
    ~CLogindSleepWatch();
    CLogindSleepWatch(const CLogindSleepWatch&) = delete;
    CLogindSleepWatch& operator=(const CLogindSleepWatch&) = delete;

    bool IsWatching() const { return m_watching; }
    // Device changes come from libusb's hotplug here.
    bool WatchesDevices() const { return false; }
    // While delay is set the watch holds a logind "delay" inhibitor, so that the system, before it sleeps, waits
    // until the announcement has been handled and the delay lifted (logind waits a few seconds at most). Asking
    // and letting go happen on the watch's thread; a delay lifted before logind answered ends as soon as it does.
    void SetDelay(bool delay);
    // Whether logind's inhibitor is held now.
    bool HoldsDelay() const { return m_delayFd >= 0; }

private:
    void ApplyDelay();
    static void OnDelayAnswered(GObject* bus, GAsyncResult* result, gpointer self);
    void Run();
    GDBusConnection* Subscribe();
    void Started(bool watching);
    static void OnPrepareForSleep(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                  GVariant* parameters, gpointer self);

    Notice m_notice;
    GMainContext* m_context;
    GMainLoop* m_loop;
    std::mutex m_mutex;
    std::condition_variable m_startedChanged;
    bool m_started = false;
    bool m_watching = false;
    GDBusConnection* m_bus = nullptr;
    std::atomic<bool> m_wantDelay{false};
    bool m_asking = false;          // on the watch's thread only
    std::atomic<int> m_delayFd{-1};
    std::thread m_thread;
};

} // namespace Tolk::USB
