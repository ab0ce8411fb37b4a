// systemd-logind holds a sleep inhibitor for as long as the file descriptor it hands out stays open.
#include "app/SleepBlock.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

namespace {

// A connection of our own rather than the shared one: the inhibitor lives in the descriptor, not in the
// connection, so nothing needs to stay connected after the call.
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

int Inhibit(GDBusConnection* bus, const char* who, const char* why)
{
    GUnixFDList* fds = nullptr;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
        g_variant_new("(ssss)", "sleep:idle", who, why, "block"), G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, -1,
        nullptr, &fds, nullptr, nullptr);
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
    return fd;
}

} // namespace

void CSleepBlock::Hold(const char* who, const char* why)
{
    if (IsHeld())
        return;
    GDBusConnection* bus = ConnectSystemBus();
    if (!bus)
        return;
    m_handle = Inhibit(bus, who, why);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
}

void CSleepBlock::Release()
{
    if (!IsHeld())
        return;
    close(m_handle);
    m_handle = -1;
}
