// The process's one connection to systemd-logind on the system bus, shared by the USB layer's sleep watch and the
// application's keep-awake block. GDBus runs on a GLib context and thread of the client's own, so neither the
// program's event loop nor its callers wait for the bus: connecting happens on that thread, and everything asked
// before the connection stands is done once it does. Without a system bus every request is answered with nothing.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <gio/gio.h>

namespace Tolk::USB {

class CLogindClient {
public:
    // The inhibitor's descriptor (its owner closes it to end the inhibition), or -1 when logind refused or there
    // is no bus. Called on the client's thread.
    using Answer = std::function<void(int fd)>;
    // true: the system is about to sleep; false: it has woken. Called on the client's thread.
    using SleepNotice = std::function<void(bool suspending)>;

    // The client of the process, made on first use; the connection closes when the last user lets go.
    static std::shared_ptr<CLogindClient> Shared();

    ~CLogindClient();
    CLogindClient(const CLogindClient&) = delete;
    CLogindClient& operator=(const CLogindClient&) = delete;

    // Asks logind for an inhibitor ("Inhibit": what, who, why, mode); returns at once.
    void Inhibit(const std::string& what, const std::string& who, const std::string& why, const std::string& mode,
                 Answer answer);
    // Runs work on the client's thread, in the order posted.
    void Post(std::function<void()> work);
    // Hears PrepareForSleep from now on (one listener at a time). Returns once the bus has taken the subscription,
    // so that no announcement after it is missed: false when there is no bus.
    bool WatchSleep(SleepNotice notice);
    // Returns once no notice can come any more.
    void StopWatchingSleep();

private:
    CLogindClient();
    void Run();
    void RunAndWait(std::function<void()> work);
    void StopWatching();
    static void OnPrepareForSleep(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                  GVariant* parameters, gpointer self);
    static void OnInhibitAnswered(GObject* bus, GAsyncResult* result, gpointer answer);
    static gboolean RunPosted(gpointer self);

    GMainContext* m_context;
    GMainLoop* m_loop;
    std::mutex m_postedMutex;
    std::deque<std::function<void()>> m_posted; // one source attached for each
    // On the client's thread only, from its start.
    GDBusConnection* m_bus = nullptr;
    int m_pending = 0;
    guint m_subscription = 0;
    SleepNotice m_sleepNotice;
    std::thread m_thread;
};

} // namespace Tolk::USB
