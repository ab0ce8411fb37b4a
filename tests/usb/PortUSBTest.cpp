// The USB port over the whole USB side (factory, manager, stream) on the simulated bus: connection notices, frame
// errors, the busy retry, events along the chain, and whole updates of the carried image.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/UpdateEngine.h"
#include "mirn/port/PortUSBBase.h"
#include "mirn/stream/BitStream.h"
#include "resources/Resources.h"
#include "sim/SimUSB.h"
#include "tests/support/EventLoop.h"
#include "tests/support/RecordingProgress.h"
#include "tests/support/TestApp.h"
#include "tests/usb/SimBus.h"
#include "tests/usb/USBRig.h"
#include "tolk/port/PortUSB.h"
#include "tolk/port/PortUSBEvents.h"
#include "tolk/usb/Factory.h"
#include "tolk/usb/StreamDuplex.h"

using namespace Tolk::USB;
using Tolk::Port::CPortUSB;
using Texts = std::vector<std::string>;

namespace {

TEST(PortUSBTest, AtStartTheStreamWaitsAndBindsWhenTheInstrumentArrives)
{
    // Before the instrument arrives the port is closed, has no device record and reports a maximum
    // message size of 0.
    CUSBRig rig;
    EXPECT_FALSE(rig.port->IsOpen());
    EXPECT_EQ(rig.port->GetDeviceRecord(), nullptr);
    EXPECT_EQ(rig.port->GetMaxMessageSize(), 0u);
    CRecordingProtocol protocol(rig.port.get());
    rig.port->RegisterProtocol(&protocol);
    EXPECT_TRUE(protocol.calls.empty());

    ASSERT_TRUE(rig.WaitForOpen());
    EXPECT_EQ(protocol.calls, Texts({"connect"}));
    // The size comes from the bound device and is only known once the stream is open.
    EXPECT_EQ(rig.port->GetMaxMessageSize(), 49152u);
    EXPECT_EQ(rig.port->GetDeviceRecord()->product, L"Pelko Orvane");
    // The stream took the arrival, so it went no further.
    EXPECT_FALSE(rig.window.Saw("arrived 0"));

    // A protocol that registers now is connected inside the registration.
    CRecordingProtocol late(rig.port.get(), 4);
    rig.port->RegisterProtocol(&late);
    EXPECT_EQ(late.calls, Texts({"connect"}));
    // Unregistering the late protocol keeps the unplug notices below to the first protocol alone.
    rig.port->UnregisterProtocol(&late);

    // After an unplug, the registered protocol hears a disconnect, the record is dropped and the
    // window sees the removal.
    rig.sim.Unplug(0);
    ASSERT_TRUE(RunEventsUntil([&] { return rig.window.Saw("disconnected"); }));
    EXPECT_EQ(protocol.calls, Texts({"connect", "disconnect"}));
    EXPECT_EQ(rig.port->GetDeviceRecord(), nullptr);
    EXPECT_TRUE(rig.window.Saw("removed 0"));
    rig.port->UnregisterProtocol(&protocol);
}

TEST(PortUSBTest, ABrokenFrameIsReportedToEveryProtocolAndTheWindowOnce)
{
    CUSBRig rig;
    CRecordingProtocol protocol(rig.port.get());
    rig.port->RegisterProtocol(&protocol);
    ASSERT_TRUE(rig.WaitForOpen());

    // The first copy is whole and reaches the protocol as message 3. The second has one bit of
    // byte 17 flipped, and the third lacks its last byte.
    auto frame = Mirn::Port::MakeEmptyFrame(5, 0, 3);
    rig.sim.SendRaw(0, {frame.begin(), frame.end()});
    frame[17] ^= 1;
    rig.sim.SendRaw(0, {frame.begin(), frame.end()});
    rig.sim.SendRaw(0, {frame.begin(), frame.end() - 1});
    ASSERT_TRUE(RunEventsUntil([&] { return protocol.calls.size() == 4; }));
    // The CRC fault arrives as error 2/0 and the short frame as error 3/0, in the order they were
    // sent.
    EXPECT_EQ(protocol.calls, Texts({"connect", "message 3", "error 2/0", "error 3/0"}));
    // Every protocol hears each error, but the window gets the CRC text exactly once.
    EXPECT_EQ(std::count(rig.window.seen.begin(), rig.window.seen.end(), "port error Message CRC error"), 1);
    EXPECT_TRUE(rig.window.Saw("port error Buffer size error"));
    rig.port->UnregisterProtocol(&protocol);
}

TEST(PortUSBTest, AWriteReachesItsSenderOnlyWhileItIsRegistered)
{
    CUSBRig rig;
    CRecordingProtocol protocol(rig.port.get()), marker(rig.port.get(), 4);
    rig.port->RegisterProtocol(&protocol);
    ASSERT_TRUE(rig.WaitForOpen());
    rig.port->RegisterProtocol(&marker);
    auto frame = Mirn::Port::MakeEmptyFrame(5, 0, 0);
    Mirn::CBitStreamO out(frame.data(), uint32_t(frame.size() * 8));
    // Placing the position at the end makes the port write the whole frame; Send takes its length
    // from the position.
    out.SetPos(uint32_t(frame.size() * 8));
    // A non-negative result means the port accepted the write.
    EXPECT_GE(rig.port->Send(&protocol, out), 0);
    ASSERT_TRUE(RunEventsUntil([&] { return protocol.calls.size() == 2; }));
    EXPECT_EQ(protocol.calls.back(), "sent");

    rig.port->Send(&protocol, out);
    rig.port->UnregisterProtocol(&protocol);
    // Writes complete in order: once the later write of a registered sender is done, so is the earlier one.
    rig.port->Send(&marker, out);
    ASSERT_TRUE(RunEventsUntil([&] { return marker.calls == Texts({"connect", "sent"}); }));
    // The second write of the protocol finished after it was unregistered, so no second "sent"
    // reached it.
    EXPECT_EQ(protocol.calls, Texts({"connect", "sent"}));
    rig.port->UnregisterProtocol(&marker);
}

TEST(PortUSBTest, AHeldInstrumentIsRetriedOnceThenReportedDenied)
{
    // An instrument held by another program is first taken as busy and retried once by a 500 ms
    // one-shot timer, with nothing shown to the window.
    CUSBRig rig({.faults = {.heldElsewhere = true}});
    ASSERT_TRUE(RunEventsUntil([&] { return rig.port->RetryTimer().IsRunning(); }));
    EXPECT_TRUE(rig.window.seen.empty()) << "the port handles the busy report";
    EXPECT_TRUE(rig.port->RetryTimer().IsOneShot());
    EXPECT_EQ(rig.port->RetryTimer().GetInterval(), 500);

    ASSERT_TRUE(RunEventsUntil([&] { return !rig.window.seen.empty(); }));
    // Waiting longer than the retry period shows that no second retry follows the denial.
    RunEventsFor(700);
    EXPECT_EQ(rig.window.seen, Texts({"access denied 0 Access denied"}));
    EXPECT_FALSE(rig.port->RetryTimer().IsRunning());
}

TEST(PortUSBTest, DeviceErrorsGoOnToTheWindow)
{
    // A permission failure goes straight to the window as a device error, with no retry, and the
    // port stays closed.
    CUSBRig rig({.faults = {.noPermission = true}});
    ASSERT_TRUE(RunEventsUntil([&] { return !rig.window.seen.empty(); }));
    EXPECT_EQ(rig.window.seen, Texts({"device error Unable to open device: Permission denied"}));
    EXPECT_FALSE(rig.port->IsOpen());
}

TEST(PortUSBTest, ThePortHasARecordEvenWithoutAStream)
{
    Sim::CSimUSB sim;
    CRecordingWindow window;
    CFactory factory(&window, -1, sim);
    CPortUSB port(factory, Mirn::Port::DeviceFilter{{37}, 0}, &window, true);
    EXPECT_EQ(port.GetStream(), nullptr);
    const Mirn::Port::DeviceInfo* record = port.GetDeviceRecord();
    ASSERT_NE(record, nullptr);
    // Without a stream the port still returns a record, filled with product id 0 and slot 255, and
    // has no device to switch to.
    EXPECT_EQ(record->productId, 0);
    EXPECT_EQ(record->slotIndex, 255);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_FALSE(port.SwitchDevice());
}

std::vector<uint8_t> CarriedImage()
{
    const auto image = Resources::Find(Resources::kOsImage);
    return {image->data, image->data + image->size};
}

TEST(USBUpdateTest, TheCarriedImageThroughTheWholeUSBSide)
{
    CUSBRig rig;
    CRecordingProgress progress;
    const std::vector<uint8_t> image = CarriedImage();
    rig.engine = std::make_unique<CUpdateEngine>(&progress, rig.port.get());
    ASSERT_TRUE(rig.engine->CheckImage(image.data(), uint32_t(image.size())));
    // The update may start only after the check has reported the instrument's current version.
    ASSERT_TRUE(RunEventsUntil([&] { return progress.LastReport() == "status: Your current OS is v1.20."; }))
        << testing::PrintToString(progress.calls);

    const int done = TestApp::UpdatesDone();
    ASSERT_TRUE(rig.engine->StartUpdate(image.data(), uint32_t(image.size())));
    ASSERT_TRUE(RunEventsUntil([&] { return !rig.engine->IsBusy(); }, 60000)) << progress.LastReport();
    EXPECT_EQ(progress.LastReport(), "message: Update completed successfully.");
    // A verified update is counted by the test application exactly once.
    EXPECT_EQ(TestApp::UpdatesDone(), done + 1);
    rig.sim.Inspect(0, [&](const Sim::CInstrument& instrument) {
        // A full update restarts the instrument twice. The flash is compared only over the length
        // of the image.
        EXPECT_EQ(instrument.GetActivity().reboots, 2u);
        EXPECT_EQ(instrument.Record().osVersion, 136);
        EXPECT_EQ(instrument.Record().osBuild, 364);
        EXPECT_TRUE(std::equal(image.begin(), image.end(), instrument.Flash().begin()));
    });
}

TEST(USBUpdateTest, AnUnplugDuringTheTransferEndsInLostContact)
{
    Sim::InstrumentConfig config = FastInstrument();
    // The instrument leaves the bus at this message, on its second occurrence as configured, so
    // contact is lost partway through the transfer.
    config.faults.leaveBusOn = Sim::MessageKey{2, 4}; // the third data block
    config.faults.leaveBusOnCount = 2;
    CUSBRig rig({}, config);
    CRecordingProgress progress;
    const std::vector<uint8_t> image = CarriedImage();
    rig.engine = std::make_unique<CUpdateEngine>(&progress, rig.port.get());
    rig.engine->CheckImage(image.data(), uint32_t(image.size()));
    ASSERT_TRUE(RunEventsUntil([&] { return progress.LastReport() == "status: Your current OS is v1.20."; }));
    rig.engine->StartUpdate(image.data(), uint32_t(image.size()));
    ASSERT_TRUE(RunEventsUntil([&] { return !rig.engine->IsBusy(); }, 60000)) << progress.LastReport();
    // The port is unbound from the device that left before the engine hears of it.
    EXPECT_EQ(progress.LastReport(), "message: ERROR: Lost contact with instrument");
    EXPECT_FALSE(rig.engine->IsRunning()) << "no time-out may follow the lost contact";
}

} // namespace
