#include "tolk/usb/LogindSleepWatch.h"

#include <gio/gunixfdlist.h>
#include <unistd.h>

namespace Tolk::USB {

namespace {

constexpr char kLogind[] = "org.freedesktop.login1";
constexpr char kLogindPath[] = "/org/freedesktop/login1";
constexpr char kLogindManager[] = "org.freedesktop.login1.Manager";

// GIO's system bus address honours DBUS_SYSTEM_BUS_ADDRESS; a connection of our own keeps it off the shared one
// that other code on the GUI thread may use.
GDBusConnection* ConnectSystemBus()
{
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
    if (!address)
        return nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    return bus;
}

gboolean QuitLoop(gpointer loop)
{
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

} // namespace

CLogindSleepWatch::CLogindSleepWatch(Notice notice)
    : m_notice(std::move(notice)), m_context(g_main_context_new()), m_loop(g_main_loop_new(m_context, FALSE))
{
    m_thread = std::thread([this] { Run(); });
    std::unique_lock<std::mutex> lock(m_mutex);
    m_startedChanged.wait(lock, [this] { return m_started; });
}

// The quit is a source of the watch's own context, so it also ends a loop that has not begun to run yet.
CLogindSleepWatch::~CLogindSleepWatch()
{
    GSource* quit = g_idle_source_new();
    g_source_set_callback(quit, QuitLoop, m_loop, nullptr);
    g_source_attach(quit, m_context);
    g_source_unref(quit);
    m_thread.join();
    g_main_loop_unref(m_loop);
    g_main_context_unref(m_context);
}

void CLogindSleepWatch::Started(bool watching)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_watching = watching;
    m_started = true;
    m_startedChanged.notify_all();
}

void CLogindSleepWatch::Run()
{
    g_main_context_push_thread_default(m_context);
    m_bus = Subscribe();
    Started(m_bus != nullptr);
    if (m_bus) {
        g_main_loop_run(m_loop);
        // A request still on its way fails once the connection closes; its answer is taken in so that nothing of
        // it stays behind.
        m_wantDelay = false;
        ApplyDelay();
        g_dbus_connection_close_sync(m_bus, nullptr, nullptr);
        while (m_asking)
            g_main_context_iteration(m_context, TRUE);
        g_object_unref(m_bus);
    }
    g_main_context_pop_thread_default(m_context);
}

// The request is a source of the watch's context, so that it always runs on the watch's thread.
void CLogindSleepWatch::SetDelay(bool delay)
{
    m_wantDelay = delay;
    GSource* apply = g_idle_source_new();
    g_source_set_callback(
        apply,
        [](gpointer self) {
            static_cast<CLogindSleepWatch*>(self)->ApplyDelay();
            return gboolean(G_SOURCE_REMOVE);
        },
        this, nullptr);
    g_source_attach(apply, m_context);
    g_source_unref(apply);
}

// On the watch's thread: one request at a time; its answer applies what is wanted by then.
void CLogindSleepWatch::ApplyDelay()
{
    if (!m_wantDelay && m_delayFd >= 0) {
        close(m_delayFd.exchange(-1));
        return;
    }
    if (!m_wantDelay || m_delayFd >= 0 || m_asking || !m_bus)
        return;
    m_asking = true;
    g_dbus_connection_call_with_unix_fd_list(
        m_bus, kLogind, kLogindPath, kLogindManager, "Inhibit",
        g_variant_new("(ssss)", "sleep", "orvane-update", "The instrument's USB connection closes first.", "delay"),
        G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, &CLogindSleepWatch::OnDelayAnswered,
        this);
}

void CLogindSleepWatch::OnDelayAnswered(GObject* bus, GAsyncResult* result, gpointer self)
{
    auto* watch = static_cast<CLogindSleepWatch*>(self);
    GUnixFDList* fds = nullptr;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(bus), &fds, result, nullptr);
    int fd = -1;
    if (reply && fds) {
        gint32 index = -1;
        g_variant_get(reply, "(h)", &index);
        fd = g_unix_fd_list_get(fds, index, nullptr);
    }
    if (reply)
        g_variant_unref(reply);
    if (fds)
        g_object_unref(fds);
    watch->m_asking = false;
    watch->m_delayFd = fd;
    watch->ApplyDelay();
}

// The round trip after the subscription makes sure the bus has taken the match rule before the watch counts as
// listening.
GDBusConnection* CLogindSleepWatch::Subscribe()
{
    GDBusConnection* bus = ConnectSystemBus();
    if (!bus)
        return nullptr;
    g_dbus_connection_signal_subscribe(bus, kLogind, kLogindManager, "PrepareForSleep", kLogindPath, nullptr,
                                       G_DBUS_SIGNAL_FLAGS_NONE, OnPrepareForSleep, this, nullptr);
    GVariant* id = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                               "org.freedesktop.DBus", "GetId", nullptr, nullptr,
                                               G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (id)
        g_variant_unref(id);
    return bus;
}

void CLogindSleepWatch::OnPrepareForSleep(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                          GVariant* parameters, gpointer self)
{
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)")))
        return;
    gboolean suspending = FALSE;
    g_variant_get(parameters, "(b)", &suspending);
    static_cast<CLogindSleepWatch*>(self)->m_notice(suspending != FALSE);
}

} // namespace Tolk::USB
