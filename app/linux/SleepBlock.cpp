// systemd-logind holds a sleep inhibitor for as long as the file descriptor it hands out stays open. The request
// goes out from the main loop of the thread that asked, over the process's one logind connection, and the answer
// comes back through that loop: a bus that stalls must not freeze the window that asks. Where no such loop runs, a
// request stays on its way and costs nothing.
#include "app/SleepBlock.h"

#include <memory>
#include <string>

#include <glib.h>
#include <unistd.h>

#include "tolk/usb/linux/LogindClient.h"

// Outlives the block when the block lets go first, so that a descriptor arriving after that is still closed.
struct CSleepBlock::Request {
    CSleepBlock* owner; // null once the block has let go
    std::shared_ptr<Tolk::USB::CLogindClient> logind;
    GMainContext* asker;
    std::string who;
    std::string why;
    int fd = -1;

    static gboolean Ask(gpointer self);
    static gboolean Deliver(gpointer self);
    void Later(GSourceFunc step);
};

void CSleepBlock::Hold(const char* who, const char* why)
{
    if (IsHeld() || IsAsking())
        return;
    m_asking = new Request{this, Tolk::USB::CLogindClient::Shared(), g_main_context_ref_thread_default(), who, why};
    m_asking->Later(&Request::Ask);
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

void CSleepBlock::Request::Later(GSourceFunc step)
{
    GSource* source = g_idle_source_new();
    g_source_set_callback(source, step, this, nullptr);
    g_source_attach(source, asker);
    g_source_unref(source);
}

// Let go of before it went out: nothing is asked at all.
gboolean CSleepBlock::Request::Ask(gpointer self)
{
    auto* request = static_cast<Request*>(self);
    if (!request->owner)
        return Deliver(request);
    request->logind->Inhibit("sleep:idle", request->who, request->why, "block", [request](int fd) {
        request->fd = fd;
        request->Later(&Request::Deliver);
    });
    return G_SOURCE_REMOVE;
}

// The block that asked takes the descriptor; when it has let go meanwhile, the inhibitor ends at once.
gboolean CSleepBlock::Request::Deliver(gpointer self)
{
    auto* request = static_cast<Request*>(self);
    if (request->owner) {
        request->owner->m_asking = nullptr;
        request->owner->m_handle = request->fd;
    } else if (request->fd >= 0) {
        close(request->fd);
    }
    g_main_context_unref(request->asker);
    delete request;
    return G_SOURCE_REMOVE;
}
