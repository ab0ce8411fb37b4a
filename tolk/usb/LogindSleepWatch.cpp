#include "tolk/usb/LogindSleepWatch.h"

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
    GDBusConnection* bus = Subscribe();
    Started(bus != nullptr);
    if (bus) {
        g_main_loop_run(m_loop);
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
    }
    g_main_context_pop_thread_default(m_context);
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
