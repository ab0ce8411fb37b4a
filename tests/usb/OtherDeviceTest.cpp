// Another device of the maker beside the instrument, working or one that cannot be opened or read: the port leaves
// it alone (a failure to the window) and goes on with the instrument alone, on the simulated bus.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "resources/Resources.h"
#include "tests/support/EventLoop.h"
#include "tests/support/RecordingProgress.h"
#include "tests/usb/SimBus.h"
#include "tests/usb/USBRig.h"

namespace {

enum class Instrument { Absent, Present, RebootingMidUpdate };

// Another product of the maker: not the instrument, by its product id.
Sim::InstrumentConfig AnotherDevice()
{
    Sim::InstrumentConfig config = FastInstrument();
    config.product = L"Pelko Vimsa";
    config.productId = 0x26;
    return config;
}

TEST(OtherDevice, NeverTurnsIntoAnAccessDeniedInstrument)
{
    const struct {
        const char* name;
        Sim::USBFaults faults;
        std::string report; // what the window hears of the other device
    } devices[] = {
        {"held elsewhere", {.heldElsewhere = true}, "busy Device already opened by another application"},
        {"no permission", {.noPermission = true}, "device error Unable to open device: Permission denied"},
        {"incomplete probe", {.stallRequest = 2},
         "device error Device did not answer its identification: Broken pipe (vendor request 2, running image)"},
    };
    for (const auto& device : devices)
        for (const Instrument instrument : {Instrument::Absent, Instrument::Present, Instrument::RebootingMidUpdate}) {
            SCOPED_TRACE(std::string(device.name) + ", instrument " + std::to_string(int(instrument)));
            CUSBRig rig({}, FastInstrument(), instrument != Instrument::Absent);
            const size_t other = rig.sim.AddInstrument(AnotherDevice(), {.faults = device.faults},
                                                       instrument != Instrument::RebootingMidUpdate);
            CRecordingProgress progress;
            const auto image = Resources::Find(Resources::kOsImage);
            rig.engine = std::make_unique<CUpdateEngine>(&progress, rig.port.get());
            ASSERT_TRUE(rig.engine->CheckImage(image->data, image->size));
            if (instrument == Instrument::RebootingMidUpdate) {
                rig.sim.PlugInWhenLeaving(other, 0);
                ASSERT_TRUE(
                    RunEventsUntil([&] { return progress.LastReport() == "status: Your current OS is v1.20."; }));
                ASSERT_TRUE(rig.engine->StartUpdate(image->data, image->size));
            }
            ASSERT_TRUE(RunEventsUntil([&] { return rig.window.Saw(device.report); }, 20000))
                << testing::PrintToString(rig.window.seen);
            EXPECT_FALSE(rig.port->RetryTimer().IsRunning()) << "the port took the other device for the instrument";

            if (instrument == Instrument::Present) {
                EXPECT_TRUE(rig.WaitForOpen());
            }
            if (instrument == Instrument::RebootingMidUpdate) {
                ASSERT_TRUE(RunEventsUntil([&] { return !rig.engine->IsBusy(); }, 60000)) << progress.LastReport();
                EXPECT_EQ(progress.LastReport(), "message: Update completed successfully.");
            }
            for (const std::string& seen : rig.window.seen)
                EXPECT_EQ(seen.rfind("access denied", 0), std::string::npos) << seen;
            EXPECT_EQ(rig.port->IsOpen(), instrument != Instrument::Absent);
        }
}

size_t Arrivals(const CRecordingWindow& window)
{
    return size_t(std::count_if(window.seen.begin(), window.seen.end(),
                                [](const std::string& seen) { return seen.rfind("arrived ", 0) == 0; }));
}

// A working device of the maker that is plugged in while the instrument restarts, and seen well before the
// instrument is back, is no instrument: the stream waits on for the instrument and the update ends on it.
TEST(OtherDevice, AWorkingOneArrivingDuringARestartIsNeverBound)
{
    Sim::InstrumentConfig slow = FastInstrument();
    slow.rebootDelayMs = 1500; // the other device is seen within about 300 ms
    CUSBRig rig({}, slow);
    const size_t other = rig.sim.AddInstrument(AnotherDevice(), {}, false);
    rig.sim.PlugInWhenLeaving(other, 0);
    CRecordingProgress progress;
    const auto image = Resources::Find(Resources::kOsImage);
    rig.engine = std::make_unique<CUpdateEngine>(&progress, rig.port.get());
    ASSERT_TRUE(rig.engine->CheckImage(image->data, image->size));
    ASSERT_TRUE(RunEventsUntil([&] { return progress.LastReport() == "status: Your current OS is v1.20."; }));
    const size_t arrivals = Arrivals(rig.window);
    ASSERT_TRUE(rig.engine->StartUpdate(image->data, image->size));

    ASSERT_TRUE(RunEventsUntil([&] { return Arrivals(rig.window) > arrivals || rig.sim.IsOpened(other); }))
        << testing::PrintToString(rig.window.seen);
    EXPECT_TRUE(rig.sim.PathOf(0).empty()) << "the other device is seen while the instrument restarts";
    RunEventsFor(100);
    EXPECT_FALSE(rig.sim.IsOpened(other));
    EXPECT_FALSE(rig.port->IsOpen());
    EXPECT_EQ(rig.engine->GetState(), CUpdateEngine::kRebootingToUpdate);

    ASSERT_TRUE(RunEventsUntil([&] { return !rig.engine->IsBusy(); }, 60000)) << progress.LastReport();
    EXPECT_EQ(progress.LastReport(), "message: Update completed successfully.");
    EXPECT_FALSE(rig.window.Saw("connected Pelko Vimsa")) << testing::PrintToString(rig.window.seen);
    EXPECT_FALSE(rig.sim.IsOpened(other));
}

} // namespace
