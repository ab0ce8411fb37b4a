// One whole update of the full-size OS image through the real libusb path, the instrument rebooting twice.
#include <string>
#include <vector>

#include "engine/UpdateEngine.h"
#include "tests/support/DescribedImage.h"
#include "tests/support/RecordingProgress.h"
#include "tests/usb_libusb/LibusbRig.h"

using LibusbRig::RunUntil;
using Texts = std::vector<std::string>;

TEST_F(LibusbOnEmulatedBus, TheFullSizeImageUpdatesTheInstrument)
{
    // The described image is the full-size OS image being sent.
    const std::vector<uint8_t>& image = DescribedImage::Bytes();
    Sim::InstrumentConfig config;
    // The short reboot delay keeps the two reboots quick.
    config.rebootDelayMs = 20;
    UsbEmu::CEmulatedInstrument instrument(Bus(), config);
    instrument.PowerOn();
    CHostRig host;
    Tolk::Port::CPortUSB& port = host.OpenPort();
    CRecordingProgress progress;
    CUpdateEngine engine(&progress, &port);
    ASSERT_TRUE(engine.CheckImage(image.data(), uint32_t(image.size())));
    ASSERT_TRUE(RunUntil([&] { return progress.LastReport() == "status: Your current OS is v1.20."; }));
    // UpdatesDone counts across the whole program, so the check compares against its value before
    // this update.
    const int doneBefore = LibusbRig::UpdatesDone();

    ASSERT_TRUE(engine.StartUpdate(image.data(), uint32_t(image.size())));
    const std::string done = "message: Update completed successfully.";
    // Stopping on kFailed as well ends a failed run early instead of waiting out the 120 seconds.
    EXPECT_TRUE(RunUntil([&] { return progress.LastReport() == done || engine.GetState() == CUpdateEngine::kFailed; },
                         std::chrono::seconds(120)));

    // The exact sequence checks that no step was skipped or repeated.
    EXPECT_EQ(progress.Reports(),
              (Texts{"status: Your current OS is v1.20.", "message: Rebooting to update mode...",
                     "message: Freeing space for update...", "message: Sending update...", "message: Restarting...",
                     "message: Waiting for reboot to complete...", done}));
    EXPECT_EQ(engine.GetState(), CUpdateEngine::kIdle);
    EXPECT_EQ(LibusbRig::UpdatesDone(), doneBefore + 1);
    EXPECT_EQ(progress.Of("progress").back(), "100");
    // Inspect reads the instrument itself: it must have rebooted twice, refused no frames, and
    // have its flash begin with the image's bytes.
    instrument.Inspect([&](const Sim::CInstrument& i) {
        EXPECT_EQ(i.GetActivity().reboots, 2u);
        EXPECT_EQ(i.GetActivity().refusedFrames, 0u);
        EXPECT_EQ(i.Record().osVersion, 136);
        EXPECT_EQ(i.Record().osBuild, 364);
        EXPECT_TRUE(std::equal(image.begin(), image.end(), i.Flash().begin()));
    });
    EXPECT_EQ(host.window.Count("PortError"), 0u) << "a reboot is no error";
}
