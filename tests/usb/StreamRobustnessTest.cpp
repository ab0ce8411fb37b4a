// What keeps a stream alive or lets it go cleanly, over the simulated bus: an open that fails half way undoes
// itself, a failed bulk read is cleared or reported but never ends reading in silence, and the sleep delay is held
// exactly while a device is open.
#include <gtest/gtest.h>

#include <cerrno>
#include <algorithm>
#include <string>
#include <vector>

#include "mirn/port/PortUSBBase.h"
#include "resources/Resources.h"
#include "tests/support/EventLoop.h"
#include "tests/support/RecordingProgress.h"
#include "tests/usb/SimBus.h"
#include "tests/usb/USBRig.h"
#include "tolk/usb/StreamDuplex.h"
#include "tolk/usb/USBMan.h"

using namespace Tolk::USB;
using Texts = std::vector<std::string>;

namespace {

// Waits for the instrument to be on the bus and probes it by hand, so that faults set afterwards meet the open.
void ProbeNow(CUSBRig& rig)
{
    ASSERT_TRUE(WaitFor([&] { return !rig.sim.PathOf(0).empty(); }));
    rig.factory->GetManager().RescanTimer().Notify();
}

TEST(OpenPortFailure, UndoesItselfAndAReArrivalBindsAgain)
{
    const struct {
        const char* name;
        Sim::USBFaults faults;
        std::string error; // the port error the window hears
    } cases[] = {
        {"open", {.openFails = true}, "port error Unable to open device: Input/output error"},
        {"pipe list", {.noBulkOut = true}, "port error Unable to open device: Protocol error"},
        {"interrupt read start", {.interruptReadFails = true},
         "port error Interrupt pipe read failed: Input/output error"},
        {"bulk read start", {.bulkReadFails = true}, "port error Bulk pipe read failed: Input/output error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CUSBRig rig;
        ProbeNow(rig);
        rig.sim.SetUSBFaults(0, c.faults);
        ASSERT_TRUE(RunEventsUntil([&] { return rig.window.Saw(c.error); })) << testing::PrintToString(rig.window.seen);
        EXPECT_FALSE(rig.port->IsOpen());
        EXPECT_FALSE(rig.factory->GetManager().IsOpen(0));
        EXPECT_FALSE(rig.sim.IsOpened(0)) << "the interface stayed claimed";
        EXPECT_EQ(rig.port->GetStream()->GetSlot(), CStreamDuplex::kUnbound) << "the stream stayed bound";

        // With no callback left in the slot, the removal tells no stream; the port hears nothing of it.
        rig.sim.Unplug(0);
        ASSERT_TRUE(RunEventsUntil([&] { return rig.window.Saw("removed 0"); }));
        EXPECT_FALSE(rig.window.Saw("disconnected"));

        rig.sim.SetUSBFaults(0, {});
        rig.sim.PlugIn(0);
        EXPECT_TRUE(rig.WaitForOpen()) << testing::PrintToString(rig.window.seen);
    }
}

// One whole update after a failed open: the stream that let the slot go is the one that carries it.
TEST(OpenPortFailure, TheStreamThatFailedCarriesAWholeUpdateAfterThePlugIn)
{
    CUSBRig rig;
    ProbeNow(rig);
    rig.sim.SetUSBFaults(0, {.bulkReadFails = true});
    ASSERT_TRUE(RunEventsUntil([&] { return rig.window.Saw("port error Bulk pipe read failed: Input/output error"); }));
    rig.sim.Unplug(0);
    ASSERT_TRUE(RunEventsUntil([&] { return rig.window.Saw("removed 0"); }));
    rig.sim.SetUSBFaults(0, {});

    CRecordingProgress progress;
    const auto image = Resources::Find(Resources::kOsImage);
    rig.engine = std::make_unique<CUpdateEngine>(&progress, rig.port.get());
    ASSERT_TRUE(rig.engine->CheckImage(image->data, image->size));
    rig.sim.PlugIn(0);
    ASSERT_TRUE(RunEventsUntil([&] { return progress.LastReport() == "status: Your current OS is v1.20."; }));
    ASSERT_TRUE(rig.engine->StartUpdate(image->data, image->size));
    ASSERT_TRUE(RunEventsUntil([&] { return !rig.engine->IsBusy(); }, 60000)) << progress.LastReport();
    EXPECT_EQ(progress.LastReport(), "message: Update completed successfully.");
}

// The window's report of a failed read, or nothing.
std::string ReadFailureShown(const Texts& seen)
{
    const auto shown = std::find_if(seen.begin(), seen.end(), [](const std::string& event) {
        return event.rfind("port error Bulk pipe read failed", 0) == 0;
    });
    return shown == seen.end() ? std::string() : *shown;
}

// A bulk-in transfer fails once while the device stays: a stall is cleared and reading goes on; other failures are
// reported and reading goes on; only a device that is gone ends reading, in silence, as its removal follows.
TEST(FailedBulkRead, IsClearedOrReportedButNeverEndsReadingInSilence)
{
    const struct {
        const char* name;
        int error;
        Texts calls;        // what the protocol hears: the failure, if reported, then the next frame
        const char* shown; // what the window shows of the failure, if anything
    } cases[] = {
        {"overflow", EOVERFLOW, {"connect", "error 19/" + std::to_string(EOVERFLOW), "message 3"},
         "port error Bulk pipe read failed: Value too large for defined data type"},
        {"stall", EPIPE, {"connect", "message 3"}, nullptr},
        {"protocol error", EPROTO, {"connect", "error 19/" + std::to_string(EPROTO), "message 3"},
         "port error Bulk pipe read failed: Protocol error"},
        {"no device", ENODEV, {"connect"}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CUSBRig rig;
        CRecordingProtocol protocol(rig.port.get());
        rig.port->RegisterProtocol(&protocol);
        ASSERT_TRUE(rig.WaitForOpen());

        rig.sim.FailNextRead(0, c.error);
        const auto frame = Mirn::Port::MakeEmptyFrame(5, 0, 3);
        rig.sim.SendRaw(0, {frame.begin(), frame.end()});
        if (c.error == ENODEV) {
            // The marker: the device leaving; by then the frame would have been read had reading gone on.
            rig.sim.Unplug(0);
            ASSERT_TRUE(RunEventsUntil([&] { return rig.window.Saw("disconnected"); }));
            EXPECT_EQ(protocol.calls, Texts({"connect", "disconnect"}));
        } else {
            ASSERT_TRUE(RunEventsUntil([&] { return protocol.calls.size() == c.calls.size(); }))
                << testing::PrintToString(protocol.calls);
            EXPECT_EQ(protocol.calls, c.calls);
            EXPECT_TRUE(rig.port->IsOpen());
        }
        EXPECT_EQ(ReadFailureShown(rig.window.seen), c.shown ? c.shown : "");
        rig.port->UnregisterProtocol(&protocol);
    }
}

// A platform that records what the manager asks of sleep, and whether the device was still open then.
class CSleepRecordingBus : public Sim::CSimUSB {
public:
    void DelaySleep(bool delay) override
    {
        delays.push_back(std::string(delay ? "delay" : "lift") + (IsOpened(0) ? " (open)" : " (closed)"));
    }
    Texts delays;
};

TEST(SleepDelay, IsHeldWhileTheInstrumentIsOpenAndLiftedOnceItIsClosedForSleep)
{
    CSleepRecordingBus bus;
    CRecordingWindow window;
    bus.AddInstrument(FastInstrument());
    CFactory factory(&window, -1, bus);
    Tolk::Port::CPortUSB port(factory, Mirn::Port::DeviceFilter{{37}, 0}, &window, false);
    ASSERT_TRUE(RunEventsUntil([&] { return port.IsOpen(); }));
    EXPECT_EQ(bus.delays, Texts({"delay (open)"}));

    bus.Suspend();
    ASSERT_TRUE(RunEventsUntil([&] { return window.Saw("removed 0"); }));
    EXPECT_TRUE(window.Saw("disconnected"));
    EXPECT_EQ(bus.delays, Texts({"delay (open)", "lift (closed)"}));
}

} // namespace
