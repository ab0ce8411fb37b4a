#include "tolk/usb/linux/LogindClient.h"

#include <utility>

#include <gio/gunixfdlist.h>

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

int TakeDescriptor(GVariant* reply, GUnixFDList* fds)
{
    if (!reply || !fds)
        return -1;
    gint32 index = -1;
    g_variant_get(reply, "(h)", &index);
    return g_unix_fd_list_get(fds, index, nullptr);
}

struct PendingInhibit {
    CLogindClient* client;
    CLogindClient::Answer answer;
};

} // namespace

std::shared_ptr<CLogindClient> CLogindClient::Shared()
{
    static std::mutex mutex;
    static std::weak_ptr<CLogindClient> shared;
    std::lock_guard<std::mutex> lock(mutex);
    std::shared_ptr<CLogindClient> client = shared.lock();
    if (!client) {
        client.reset(new CLogindClient);
        shared = client;
    }
    return client;
}

CLogindClient::CLogindClient() : m_context(g_main_context_new()), m_loop(g_main_loop_new(m_context, FALSE))
{
    m_thread = std::thread([this] { Run(); });
}

// The quit is a source of the client's own context, so it also ends a loop that has not begun to run yet.
CLogindClient::~CLogindClient()
{
    Post([this] { g_main_loop_quit(m_loop); });
    m_thread.join();
    g_main_loop_unref(m_loop);
    g_main_context_unref(m_context);
}

void CLogindClient::Run()
{
    g_main_context_push_thread_default(m_context);
    m_bus = ConnectSystemBus();
    g_main_loop_run(m_loop);
    // What was posted after the quit still runs; a request still on its way fails once the connection closes,
    // and its answer is taken in, so that nothing of it stays behind.
    while (g_main_context_iteration(m_context, FALSE)) {
    }
    if (m_bus) {
        StopWatching();
        g_dbus_connection_close_sync(m_bus, nullptr, nullptr);
    }
    while (m_pending > 0)
        g_main_context_iteration(m_context, TRUE);
    if (m_bus)
        g_object_unref(m_bus);
    g_main_context_pop_thread_default(m_context);
}

// The work itself passes through our own queue: GLib hands a source to the client's thread under locks of its own,
// which do not order the work's making before its run for every tool that checks threads. Each source runs the
// oldest work, so the order posted is kept.
void CLogindClient::Post(std::function<void()> work)
{
    {
        std::lock_guard<std::mutex> lock(m_postedMutex);
        m_posted.push_back(std::move(work));
    }
    GSource* source = g_idle_source_new();
    g_source_set_callback(source, RunPosted, this, nullptr);
    g_source_attach(source, m_context);
    g_source_unref(source);
}

gboolean CLogindClient::RunPosted(gpointer self)
{
    auto* client = static_cast<CLogindClient*>(self);
    std::function<void()> work;
    {
        std::lock_guard<std::mutex> lock(client->m_postedMutex);
        work = std::move(client->m_posted.front());
        client->m_posted.pop_front();
    }
    work();
    return G_SOURCE_REMOVE;
}

void CLogindClient::RunAndWait(std::function<void()> work)
{
    std::mutex mutex;
    std::condition_variable doneChanged;
    bool done = false;
    Post([&] {
        work();
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        doneChanged.notify_all();
    });
    std::unique_lock<std::mutex> lock(mutex);
    doneChanged.wait(lock, [&] { return done; });
}

void CLogindClient::Inhibit(const std::string& what, const std::string& who, const std::string& why,
                            const std::string& mode, Answer answer)
{
    Post([this, what, who, why, mode, answer = std::move(answer)] {
        if (!m_bus) {
            answer(-1);
            return;
        }
        ++m_pending;
        g_dbus_connection_call_with_unix_fd_list(
            m_bus, kLogind, kLogindPath, kLogindManager, "Inhibit",
            g_variant_new("(ssss)", what.c_str(), who.c_str(), why.c_str(), mode.c_str()), G_VARIANT_TYPE("(h)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, &CLogindClient::OnInhibitAnswered,
            new PendingInhibit{this, answer});
    });
}

void CLogindClient::OnInhibitAnswered(GObject* bus, GAsyncResult* result, gpointer pending)
{
    auto* inhibit = static_cast<PendingInhibit*>(pending);
    GUnixFDList* fds = nullptr;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(bus), &fds, result, nullptr);
    const int fd = TakeDescriptor(reply, fds);
    if (reply)
        g_variant_unref(reply);
    if (fds)
        g_object_unref(fds);
    --inhibit->client->m_pending;
    inhibit->answer(fd);
    delete inhibit;
}

// The round trip after the subscription makes sure the bus has taken the match rule before the watch counts as
// listening.
bool CLogindClient::WatchSleep(SleepNotice notice)
{
    bool watching = false;
    RunAndWait([&] {
        if (!m_bus)
            return;
        m_sleepNotice = std::move(notice);
        m_subscription =
            g_dbus_connection_signal_subscribe(m_bus, kLogind, kLogindManager, "PrepareForSleep", kLogindPath,
                                               nullptr, G_DBUS_SIGNAL_FLAGS_NONE, OnPrepareForSleep, this, nullptr);
        GVariant* id = g_dbus_connection_call_sync(m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                   "org.freedesktop.DBus", "GetId", nullptr, nullptr,
                                                   G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (id)
            g_variant_unref(id);
        watching = true;
    });
    return watching;
}

void CLogindClient::StopWatchingSleep()
{
    RunAndWait([this] { StopWatching(); });
}

// An announcement already queued may still be dispatched after the unsubscription: without a listener it is
// dropped.
void CLogindClient::StopWatching()
{
    if (m_subscription)
        g_dbus_connection_signal_unsubscribe(m_bus, m_subscription);
    m_subscription = 0;
    m_sleepNotice = nullptr;
}

void CLogindClient::OnPrepareForSleep(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                      GVariant* parameters, gpointer self)
{
    auto* client = static_cast<CLogindClient*>(self);
    if (!client->m_sleepNotice || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)")))
        return;
    gboolean suspending = FALSE;
    g_variant_get(parameters, "(b)", &suspending);
    client->m_sleepNotice(suspending != FALSE);
}

} // namespace Tolk::USB
