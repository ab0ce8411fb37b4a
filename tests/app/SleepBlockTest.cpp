// Keeping the computer awake through systemd-logind, tried against a stand-in logind on a private bus.
#include <poll.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <gtest/gtest.h>

#include "app/ImageTransferFrame.h"
#include "tests/app/NoInstrument.h"
#include "app/SleepBlock.h"
#include "tests/support/ScopedEnv.h"
#include "tolk/usb/linux/LogindSleepWatch.h"

namespace {

struct InhibitCall {
    std::string what, who, why, mode;
    int readEnd; // of the pipe whose write end logind handed out: end-of-file here means the inhibition is over
    std::string sender; // the caller's unique name on the bus: one per connection
};

constexpr char kLogindInterface[] =
    "<node><interface name='org.freedesktop.login1.Manager'><method name='Inhibit'>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='h' direction='out'/>"
    "</method></interface></node>";

// Answers Inhibit on its own thread, at once or, once stalled, only when told to.
class CFakeLogind {
public:
    explicit CFakeLogind(const std::string& busAddress)
        : m_context(g_main_context_new()), m_loop(g_main_loop_new(m_context, FALSE))
    {
        m_thread = std::thread([this, busAddress] { Serve(busAddress); });
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_serving; });
    }
    ~CFakeLogind()
    {
        g_main_loop_quit(m_loop);
        m_thread.join();
        for (const InhibitCall& call : m_calls)
            close(call.readEnd);
        g_main_loop_unref(m_loop);
        g_main_context_unref(m_context);
    }

    std::vector<InhibitCall> Calls()
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

    // From now on, holds every request without an answer, as a logind that hangs would.
    void Stall()
    {
        std::lock_guard lock(m_mutex);
        m_stalled = true;
    }
    // Answers the requests held so far.
    void AnswerHeld()
    {
        g_main_context_invoke(
            m_context,
            [](gpointer self) {
                static_cast<CFakeLogind*>(self)->ReturnHeld();
                return gboolean(G_SOURCE_REMOVE);
            },
            this);
    }

private:
    struct HeldCall {
        GDBusMethodInvocation* invocation;
        GUnixFDList* fds;
    };

    // On the stand-in's own thread.
    void ReturnHeld()
    {
        std::vector<HeldCall> held;
        {
            std::lock_guard lock(m_mutex);
            held.swap(m_held);
        }
        for (const HeldCall& call : held) {
            g_dbus_method_invocation_return_value_with_unix_fd_list(call.invocation, g_variant_new("(h)", 0),
                                                                    call.fds);
            g_object_unref(call.fds);
        }
    }

    void Serve(const std::string& busAddress)
    {
        g_main_context_push_thread_default(m_context);
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
            busAddress.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kLogindInterface, nullptr);
        static const GDBusInterfaceVTable vtable = {&CFakeLogind::OnMethodCall, nullptr, nullptr, {}};
        g_dbus_connection_register_object(bus, "/org/freedesktop/login1", node->interfaces[0], &vtable, this, nullptr,
                                          nullptr);
        GVariant* owned = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.login1", 4u /* do not queue */), nullptr, G_DBUS_CALL_FLAGS_NONE,
            -1, nullptr, nullptr);
        g_variant_unref(owned);
        {
            std::lock_guard lock(m_mutex);
            m_serving = true;
        }
        m_changed.notify_all();
        g_main_loop_run(m_loop);
        ReturnHeld();
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
        g_dbus_node_info_unref(node);
        g_main_context_pop_thread_default(m_context);
    }

    static void OnMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self)
    {
        const gchar *what, *who, *why, *mode;
        g_variant_get(parameters, "(&s&s&s&s)", &what, &who, &why, &mode);
        int ends[2];
        if (pipe(ends) != 0)
            std::abort();
        GUnixFDList* fds = g_unix_fd_list_new();
        g_unix_fd_list_append(fds, ends[1], nullptr);
        close(ends[1]);
        auto* logind = static_cast<CFakeLogind*>(self);
        {
            std::lock_guard lock(logind->m_mutex);
            logind->m_calls.push_back({what, who, why, mode, ends[0], g_dbus_method_invocation_get_sender(invocation)});
            logind->m_held.push_back({invocation, fds});
            if (logind->m_stalled)
                return;
        }
        logind->ReturnHeld();
    }

    GMainContext* m_context;
    GMainLoop* m_loop;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_serving = false;
    bool m_stalled = false;
    std::vector<InhibitCall> m_calls;
    std::vector<HeldCall> m_held;
};

bool StillHeld(const InhibitCall& call)
{
    pollfd readable{call.readEnd, POLLIN, 0};
    return poll(&readable, 1, 0) == 0;
}

// Runs this thread's main loop, through which the answers to a request arrive, until the condition holds; the bound
// only keeps a broken request from hanging the run.
bool RunLoopUntil(const std::function<bool()>& done)
{
    const gint64 giveUp = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    while (!done()) {
        if (g_get_monotonic_time() > giveUp)
            return false;
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(1000);
    }
    return true;
}

// The end-of-file comes as soon as the last copy of the write end is closed.
bool Released(const InhibitCall& call)
{
    return RunLoopUntil([&] {
        pollfd readable{call.readEnd, POLLIN, 0};
        char byte;
        return poll(&readable, 1, 0) == 1 && read(call.readEnd, &byte, 1) == 0;
    });
}

// A private message bus, named as the system bus, with a stand-in logind on it.
class SleepBlockOnBus : public testing::Test {
protected:
    void SetUp() override
    {
        gchar* daemon = g_find_program_in_path("dbus-daemon");
        const bool haveDaemon = daemon != nullptr;
        g_free(daemon);
        if (!haveDaemon)
            GTEST_SKIP() << "dbus-daemon is not installed";
        m_bus = g_test_dbus_new(G_TEST_DBUS_NONE);
        g_test_dbus_up(m_bus);
        m_systemBus.emplace("DBUS_SYSTEM_BUS_ADDRESS", g_test_dbus_get_bus_address(m_bus));
        m_logind.emplace(g_test_dbus_get_bus_address(m_bus));
    }
    void TearDown() override
    {
        m_logind.reset();
        m_systemBus.reset();
        if (m_bus) {
            g_test_dbus_down(m_bus);
            g_object_unref(m_bus);
        }
    }

    CFakeLogind& Logind() { return *m_logind; }

private:
    // Starting the private bus clears DISPLAY, which later windows of this run still need.
    CScopedEnv m_display{"DISPLAY", std::getenv("DISPLAY") ? std::getenv("DISPLAY") : ""};
    GTestDBus* m_bus = nullptr;
    std::optional<CScopedEnv> m_systemBus;
    std::optional<CFakeLogind> m_logind;
};

TEST_F(SleepBlockOnBus, HoldsOneRequestUntilReleased)
{
    CSleepBlock block;
    block.Hold("Some program", "Some reason");
    block.Hold("Some program", "Asked again on its way");
    ASSERT_TRUE(RunLoopUntil([&] { return !block.IsAsking(); }));
    block.Hold("Some program", "Asked again while held");
    EXPECT_TRUE(block.IsHeld());

    const std::vector<InhibitCall> calls = Logind().Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].what, "sleep:idle");
    EXPECT_EQ(calls[0].who, "Some program");
    EXPECT_EQ(calls[0].why, "Some reason");
    EXPECT_EQ(calls[0].mode, "block");
    EXPECT_TRUE(StillHeld(calls[0]));

    block.Release();
    EXPECT_FALSE(block.IsHeld());
    EXPECT_TRUE(Released(calls[0]));
}

TEST_F(SleepBlockOnBus, WindowKeepsAwakeUntilTheUpdateIsDone)
{
    CImageTransferFrame* frame = new CImageTransferFrame("Pelko Orvane OS Update", NoInstrument());
    frame->KeepAwake(false);
    ASSERT_TRUE(RunLoopUntil([&] { return !Logind().Calls().empty(); }));
    const std::vector<InhibitCall> calls = Logind().Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].who, "Pelko Orvane OS Update");
    EXPECT_TRUE(StillHeld(calls[0]));

    frame->OnUpdateDone();
    EXPECT_TRUE(Released(calls[0]));
    frame->Destroy();
}

TEST_F(SleepBlockOnBus, AHangingLogindHoldsNothingUp)
{
    Logind().Stall();
    CSleepBlock block;
    block.Hold("Some program", "Some reason");
    EXPECT_TRUE(Logind().Calls().empty()) << "the request returned before logind even heard of it";
    EXPECT_TRUE(block.IsAsking());
    ASSERT_TRUE(RunLoopUntil([&] { return !Logind().Calls().empty(); }));
    block.Hold("Some program", "Asked again on its way");
    EXPECT_FALSE(block.IsHeld());

    // Let go of before logind answers: the descriptor that arrives later is closed at once.
    block.Release();
    EXPECT_FALSE(block.IsAsking());
    Logind().AnswerHeld();
    const std::vector<InhibitCall> calls = Logind().Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(Released(calls[0]));
    EXPECT_FALSE(block.IsHeld());
}

// The console front end keeps the computer awake for the update as the window does: the program itself, run as
// a user runs it, against the stand-in logind.
TEST_F(SleepBlockOnBus, ConsoleKeepsAwakeDuringTheUpdate)
{
    gchar* argv[] = {const_cast<gchar*>(ORVANE_UPDATE_PROGRAM), const_cast<gchar*>("--simulate"),
                     const_cast<gchar*>("--cli"), const_cast<gchar*>("--wait"), const_cast<gchar*>("5"), nullptr};
    gint status = -1;
    gchar* out = nullptr;
    ASSERT_TRUE(g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr, &out, nullptr,
                             &status, nullptr));
    const std::string output = out;
    g_free(out);
    ASSERT_TRUE(g_spawn_check_wait_status(status, nullptr)) << output;

    const std::vector<InhibitCall> calls = Logind().Calls();
    ASSERT_EQ(calls.size(), 1u) << output;
    EXPECT_EQ(calls[0].what, "sleep:idle");
    EXPECT_EQ(calls[0].who, "orvane-update");
    EXPECT_EQ(calls[0].why, "A new OS is being written to the Pelko Orvane.");
    EXPECT_EQ(calls[0].mode, "block");
    EXPECT_TRUE(Released(calls[0]));
}

// Before the system sleeps, logind waits for a program that holds a delay: the USB side holds one while the
// instrument is open, and lets it go once it has closed the instrument.
TEST_F(SleepBlockOnBus, TheSleepWatchHoldsADelayWhileAskedTo)
{
    Tolk::USB::CLogindSleepWatch watch([](bool) {});
    ASSERT_TRUE(watch.IsWatching());
    watch.SetDelay(true);
    ASSERT_TRUE(RunLoopUntil([&] { return watch.HoldsDelay(); }));
    watch.SetDelay(true);
    const std::vector<InhibitCall> calls = Logind().Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].what, "sleep");
    EXPECT_EQ(calls[0].mode, "delay");
    EXPECT_TRUE(StillHeld(calls[0]));

    watch.SetDelay(false);
    EXPECT_TRUE(Released(calls[0]));
    EXPECT_TRUE(RunLoopUntil([&] { return !watch.HoldsDelay(); }));
}

// The keep-awake block and the USB side's sleep watch reach logind over one connection of the program's.
TEST_F(SleepBlockOnBus, TheBlockAndTheSleepWatchShareOneConnection)
{
    Tolk::USB::CLogindSleepWatch watch([](bool) {});
    ASSERT_TRUE(watch.IsWatching());
    watch.SetDelay(true);
    ASSERT_TRUE(RunLoopUntil([&] { return watch.HoldsDelay(); }));
    CSleepBlock block;
    block.Hold("Some program", "Some reason");
    ASSERT_TRUE(RunLoopUntil([&] { return block.IsHeld(); }));

    const std::vector<InhibitCall> calls = Logind().Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].mode, "delay");
    EXPECT_EQ(calls[1].mode, "block");
    EXPECT_EQ(calls[0].sender, calls[1].sender);
    block.Release();
    EXPECT_TRUE(Released(calls[1]));
    EXPECT_TRUE(StillHeld(calls[0]));
}

TEST(SleepBlock, WithoutASystemBusNothingIsHeld)
{
    CScopedEnv noBus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket");
    CSleepBlock block;
    block.Hold("Some program", "Some reason");
    EXPECT_TRUE(RunLoopUntil([&] { return !block.IsAsking(); }));
    EXPECT_FALSE(block.IsHeld());
}

} // namespace
