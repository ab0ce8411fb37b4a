// systemd-logind holds a sleep inhibitor for as long as the file descriptor it hands out stays open. Connecting to
// the system bus and asking logind both complete later, on the GLib main loop that the toolkit runs: a bus that
// stalls must not freeze the window that asks. Where no such loop runs, a request stays on its way and costs nothing.
#include "app/SleepBlock.h"

#include <string>

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

// Outlives the block when the block lets go first, so that a descriptor arriving after that is still closed.
struct CSleepBlock::Request {
    CSleepBlock* owner; // null once the block has let go
    std::string who;
    std::string why;

    static void OnConnected(GObject*, GAsyncResult* result, gpointer self);
    static void OnAnswered(GObject* bus, GAsyncResult* result, gpointer self);
    void Deliver(int fd);
};

namespace {

// The inhibitor lives in the descriptor, not in the connection, so the connection goes as soon as the answer is in.
void CloseBus(GDBusConnection* bus)
{
    g_dbus_connection_close(bus, nullptr, nullptr, nullptr);
    g_object_unref(bus);
}

int TakeDescriptor(GVariant* reply, GUnixFDList* fds)
{
    if (!reply || !fds)
        return -1;
    gint32 index = -1;
    g_variant_get(reply, "(h)", &index);
    return g_unix_fd_list_get(fds, index, nullptr);
}

} // namespace

void CSleepBlock::Hold(const char* who, const char* why)
{
    if (IsHeld() || IsAsking())
        return;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
    if (!address)
        return;
    m_asking = new Request{this, who, why};
    // A connection of our own rather than the shared one, which would stay open for the life of the program.
    g_dbus_connection_new_for_address(address,
                                      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                      nullptr, nullptr, &Request::OnConnected, m_asking);
    g_free(address);
}

void CSleepBlock::Release()
{
    if (m_asking) {
        m_asking->owner = nullptr;
        m_asking = nullptr;
    }
    if (IsHeld()) {
        close(m_handle);
        m_handle = -1;
    }
}

// The answers come on the GLib context of the thread that asked; the console's loop is not GLib's.
void CSleepBlock::DeliverAnswers()
{
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

void CSleepBlock::Request::OnConnected(GObject*, GAsyncResult* result, gpointer self)
{
    auto* request = static_cast<Request*>(self);
    GDBusConnection* bus = g_dbus_connection_new_for_address_finish(result, nullptr);
    // Let go of while connecting: nothing is asked at all.
    if (!bus || !request->owner) {
        if (bus)
            CloseBus(bus);
        request->Deliver(-1);
        return;
    }
    g_dbus_connection_call_with_unix_fd_list(
        bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
        g_variant_new("(ssss)", "sleep:idle", request->who.c_str(), request->why.c_str(), "block"),
        G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, &Request::OnAnswered, request);
}

void CSleepBlock::Request::OnAnswered(GObject* bus, GAsyncResult* result, gpointer self)
{
    GUnixFDList* fds = nullptr;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(bus), &fds, result, nullptr);
    const int fd = TakeDescriptor(reply, fds);
    if (reply)
        g_variant_unref(reply);
    if (fds)
        g_object_unref(fds);
    CloseBus(G_DBUS_CONNECTION(bus));
    static_cast<Request*>(self)->Deliver(fd);
}

// The block that asked takes the descriptor; when it has let go meanwhile, the inhibitor ends at once.
void CSleepBlock::Request::Deliver(int fd)
{
    if (owner) {
        owner->m_asking = nullptr;
        owner->m_handle = fd;
    } else if (fd >= 0) {
        close(fd);
    }
    delete this;
}
