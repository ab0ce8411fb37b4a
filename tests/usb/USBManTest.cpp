// The USB manager over the simulated bus: discovery, the probe, arrivals and removals, sleep, and the pipe I/O of
// a slot.
#include <gtest/gtest.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

#include "mirn/port/PortUSBBase.h"
#include "sim/SimUSB.h"
#include "tests/support/EventLoop.h"
#include "tests/usb/SimBus.h"
#include "tolk/usb/StreamCallback.h"
#include "tolk/usb/USBMan.h"

using namespace Tolk::USB;
using Texts = std::vector<std::string>;

namespace {

// Tests the USB manager over the simulated bus by turning every factory and stream callback into a
// text, so that whole sequences compare as vectors. The USBManTest fixture owns a bus, a recording
// factory and a manager with 20 slots. Add puts instruments on the bus and waits until each has a
// path, and Rescan fires the rescan timer at once instead of waiting for it. USBPipeTest builds on
// this with slot 0 opened by hand onto a recording stream. Describe gives a result as
// "code/detail", the form every expected text uses.
std::string Describe(const USBResult& r) { return std::to_string(r.code) + "/" + std::to_string(r.detail); }

// Each manager notice becomes one text, naming the slot index and, for errors, the code and
// detail; unlike the stream recorder it takes no lock.
class CRecordingFactory : public IFactoryCallback {
public:
    void OnDeviceArrived(int32_t index) override { calls.push_back("arrived " + std::to_string(index)); }
    void OnDeviceRemoved(int32_t index) override { calls.push_back("removed " + std::to_string(index)); }
    void OnDeviceError(int32_t index, const USBResult& r) override
    {
        calls.push_back("error " + std::to_string(index) + " " + Describe(r));
    }
    void OnManagerError(const USBResult& r) override { calls.push_back("manager " + Describe(r)); }
    Texts calls;
};

// What a stream would hear; calls come on the bus's thread.
class CRecordingStream : public IStreamCallback {
public:
    // Data is recorded by size alone; the result and the bytes are ignored.
    void OnInterruptData(const USBResult&, const uint8_t*, uint32_t size) override { Add("interrupt", size); }
    void OnReadData(const USBResult&, const uint8_t*, uint32_t size) override { Add("read", size); }
    // The user value given to WriteAsync is recorded so a test can tell which write completed; the
    // last argument is ignored.
    void OnWriteDone(const USBResult& r, uint32_t written, uint64_t user, int32_t) override
    {
        Add("written " + Describe(r) + " user " + std::to_string(user), written);
    }
    // Error and gone carry no size, so they are recorded with 0, as in "gone 0".
    void OnStreamError(const USBResult& r) override { Add("error " + Describe(r), 0); }
    void OnDeviceGone() override { Add("gone", 0); }

    // Returns a copy taken under the lock, so the test thread can compare while the bus thread
    // keeps appending.
    Texts Calls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }

private:
    void Add(const std::string& what, uint32_t size)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(what + " " + std::to_string(size));
    }
    std::mutex m_mutex;
    Texts m_calls;
};

class USBManTest : public testing::Test {
protected:
    // Puts instruments on the bus and waits until they are there.
    void Add(size_t count, const Sim::USBDeviceConfig& usb = {})
    {
        // Remembers how many instruments were already added, so a later Add waits only for its own
        // indices.
        const size_t first = m_instruments;
        for (size_t i = 0; i < count; ++i)
            sim.AddInstrument(FastInstrument(), usb);
        m_instruments += count;
        // An ASSERT here returns from Add alone; the calling test goes on unless it checks for the
        // failure.
        for (size_t i = first; i < m_instruments; ++i)
            ASSERT_TRUE(WaitFor([&] { return !sim.PathOf(i).empty(); }));
    }
    // Calling Notify runs the rescan now, so the checks on the next lines already see its outcome.
    void Rescan() { manager.RescanTimer().Notify(); }

    Sim::CSimUSB sim;
    CRecordingFactory factory;
    // Declared after the bus and the factory it takes by reference, so both exist before it is
    // built; 20 is the slot count that the twenty-first-device test depends on.
    CUSBMan manager{factory, 20, sim};

private:
    size_t m_instruments = 0;
};

// Three ScheduleRescan calls leave one 250 ms one-shot timer running, restarted each time rather
// than queued.
TEST_F(USBManTest, ABurstOfChangesGivesOneRescanAQuarterSecondAfterTheLast)
{
    Add(1);
    for (int i = 0; i < 3; ++i)
        manager.ScheduleRescan();
    EXPECT_TRUE(manager.RescanTimer().IsRunning());
    EXPECT_TRUE(manager.RescanTimer().IsOneShot());
    EXPECT_EQ(manager.RescanTimer().GetInterval(), 250);

    // The device's own change notice joins the burst; a rescan lists the devices once.
    const int before = sim.Listings();
    // Waits for the first arrival and for the timer to stop; a Listings difference of 1 shows that
    // the burst led to a single listing.
    EXPECT_TRUE(RunEventsUntil([&] { return !factory.calls.empty() && !manager.RescanTimer().IsRunning(); }));
    EXPECT_EQ(sim.Listings() - before, 1) << "a rescan per change, not one per burst";
    EXPECT_EQ(factory.calls, Texts({"arrived 0"}));
}

TEST_F(USBManTest, ACompleteProbeFillsTheRecord)
{
    Add(1);
    Rescan();
    ASSERT_EQ(factory.calls, Texts({"arrived 0"}));
    // Dereferenced without a check, which is safe only because the assert above saw the arrival.
    const Mirn::Port::DeviceInfo& info = *manager.GetDeviceRecord(0);
    EXPECT_EQ(info.productId, 37);
    EXPECT_EQ(info.vendorId, kMakerVendorId);
    EXPECT_EQ(info.mode, 0);
    EXPECT_EQ(info.osVersion, 120);
    EXPECT_EQ(info.osBuild, 300);
    EXPECT_EQ(info.imageKind, 0);
    EXPECT_EQ(info.request1, 2);
    EXPECT_EQ(info.maxMessageSize, 49152u);
    EXPECT_EQ(info.product, L"Pelko Orvane");
    EXPECT_EQ(info.kindText, L"Pelko Orvane");
    EXPECT_EQ(info.manufacturer, L"Velmor Vox AB");
    EXPECT_EQ(info.serialNumber, L"ORV2-004711");
    EXPECT_EQ(info.identification, L"(unknown)");
    EXPECT_EQ(info.slotIndex, 0);
    EXPECT_EQ(info.eventCapable, 1);
    EXPECT_TRUE(manager.IsUsed(0));
    EXPECT_FALSE(manager.IsOpen(0));
}

TEST_F(USBManTest, ProbeOutcomesOfDevicesThatCannotBeRead)
{
    const struct {
        const char* name;
        Sim::USBFaults faults;
        Texts calls;
        std::string failure; // what the record says the probe could not read
    } cases[] = {
        {"empty product", {.emptyProduct = true}, {"error 0 20/" + std::to_string(ENODATA)}, "product string"},
        {"stalled request", {.stallRequest = 5}, {"error 0 20/" + std::to_string(EPIPE)},
         "vendor request 5, OS build"},
        {"held elsewhere", {.heldElsewhere = true}, {"error 0 2/" + std::to_string(EBUSY)}, ""},
        {"no permission", {.noPermission = true}, {"error 0 1/" + std::to_string(EACCES)}, ""},
    };
    // Each case gets its own bus and manager, so the faults are in place before the first probe.
    // The probe failures are reported as code 20 with the record naming what failed, while the
    // open refusals give codes 2 and 1 with an empty probeFailure.
    for (const auto& c : cases) {
        Sim::CSimUSB bus;
        CRecordingFactory callback;
        CUSBMan man(callback, 20, bus);
        bus.AddInstrument(FastInstrument(), {.faults = c.faults});
        ASSERT_TRUE(WaitFor([&] { return !bus.PathOf(0).empty(); }));
        man.RescanTimer().Notify();
        EXPECT_EQ(callback.calls, c.calls) << c.name;
        // Whether it was read or not, the record knows which device it is.
        EXPECT_EQ(man.GetDeviceRecord(0)->productId, 37) << c.name;
        EXPECT_EQ(man.GetDeviceRecord(0)->probeFailure, c.failure) << c.name;
        // The slot keeps the device, so it is not probed again until it comes back.
        EXPECT_TRUE(man.IsUsed(0)) << c.name;
        // A second rescan adds nothing: a slot kept by a failed probe is neither probed again nor
        // reported again.
        man.RescanTimer().Notify();
        EXPECT_EQ(callback.calls, c.calls) << c.name;
    }
}

TEST_F(USBManTest, TheTwentyFirstDeviceIsKnownButGetsNoSlot)
{
    // Twenty arrivals fill the slots; Count is 21 because the device without a slot is still
    // known.
    Add(21);
    Rescan();
    EXPECT_EQ(factory.calls.size(), 20u);
    EXPECT_EQ(factory.calls.back(), "arrived 19");
    EXPECT_EQ(manager.Count(), 21u);

    // It is found when it comes back after a slot has freed.
    sim.Unplug(0);
    // Unplugging devices 0 and 20 frees slot 0. When device 20 comes back it takes that slot, so
    // the arrival names slot 0, and Count becomes 19 remaining plus 1.
    sim.Unplug(20);
    ASSERT_TRUE(WaitFor([&] { return sim.PathOf(0).empty() && sim.PathOf(20).empty(); }));
    Rescan();
    sim.PlugIn(20);
    ASSERT_TRUE(WaitFor([&] { return !sim.PathOf(20).empty(); }));
    Rescan();
    EXPECT_EQ(factory.calls.back(), "arrived 0");
    EXPECT_EQ(manager.Count(), 20u);
}

// The device with an empty product string never arrived, only errored, yet its removal is still
// reported and its record becomes null.
TEST_F(USBManTest, RemovingANeverAnnouncedDeviceClearsItsSlot)
{
    Add(1, {.faults = {.emptyProduct = true}});
    Rescan();
    EXPECT_TRUE(manager.IsUsed(0));
    sim.Unplug(0);
    ASSERT_TRUE(WaitFor([&] { return sim.PathOf(0).empty(); }));
    Rescan();
    EXPECT_EQ(factory.calls, Texts({"error 0 20/" + std::to_string(ENODATA), "removed 0"}));
    EXPECT_FALSE(manager.IsUsed(0));
    EXPECT_EQ(manager.GetDeviceRecord(0), nullptr);
    EXPECT_EQ(manager.Count(), 0u);
}

TEST_F(USBManTest, SleepRemovesDevicesAndTheWakeRescansEverySecondUntilSettled)
{
    Add(1, {.faults = {.emptyProduct = true}});
    Rescan();
    ASSERT_EQ(factory.calls, Texts({"error 0 20/" + std::to_string(ENODATA)}));
    factory.calls.clear();

    // Suspend reports every device removed and stops the rescan timer.
    manager.Suspend();
    EXPECT_EQ(factory.calls, Texts({"removed 0"}));
    EXPECT_FALSE(manager.RescanTimer().IsRunning());

    // Resume enters settling: the rescan timer repeats every second, and a 10 s one-shot settle
    // timer ends the settling.
    manager.Resume();
    EXPECT_EQ(manager.GetState(), CUSBMan::kSettling);
    EXPECT_FALSE(manager.RescanTimer().IsOneShot());
    EXPECT_EQ(manager.RescanTimer().GetInterval(), 1000);
    EXPECT_TRUE(manager.SettleTimer().IsOneShot());
    EXPECT_EQ(manager.SettleTimer().GetInterval(), 10000);

    // While settling, an incomplete probe is dropped and tried again at the next rescan.
    Rescan();
    EXPECT_FALSE(manager.IsUsed(0));
    EXPECT_EQ(manager.Count(), 0u);
    sim.SetUSBFaults(0, {});
    Rescan();
    EXPECT_EQ(factory.calls, Texts({"removed 0", "arrived 0"}));

    // Firing the settle timer by hand returns the manager to the normal state with the 250 ms
    // one-shot rescan.
    manager.SettleTimer().Notify();
    EXPECT_EQ(manager.GetState(), CUSBMan::kNormal);
    EXPECT_TRUE(manager.RescanTimer().IsOneShot());
    EXPECT_EQ(manager.RescanTimer().GetInterval(), 250);
}

// A slot opened by hand, with a recording stream on it.
class USBPipeTest : public USBManTest {
protected:
    void SetUp() override
    {
        Add(1);
        Rescan();
        // After this open a read is already pending, which both the refusal test and the close
        // test depend on.
        manager.OpenPort(0, &stream, true);
    }
    std::vector<std::vector<uint8_t>> Received() { return sim.Received(0); }

    CRecordingStream stream;
};

TEST_F(USBPipeTest, AReadWhileOneIsPendingIsRefused)
{
    try {
        manager.ReadAsync(0);
        FAIL() << "a second read started";
    } catch (const XUSBException& e) {
        // Code 5 with no system error, thrown at once rather than reported through the stream.
        EXPECT_EQ(Describe(e.GetResult()), "5/0");
    }
}

TEST_F(USBPipeTest, WritesUpToOneFrameGoOutAndLargerOnesNot)
{
    // One byte over kMaxTransferSize is refused with code 8, while exactly kMaxTransferSize goes
    // out as a single transfer of 49152 bytes, tagged user 9.
    std::vector<uint8_t> data(kMaxTransferSize + 1, 0xAB);
    try {
        manager.WriteAsync(0, data.data(), uint32_t(data.size()), 9);
        FAIL() << "an oversized write started";
    } catch (const XUSBException& e) {
        EXPECT_EQ(Describe(e.GetResult()), "8/0");
    }
    const int32_t tag = manager.WriteAsync(0, data.data(), kMaxTransferSize, 9);
    EXPECT_GE(tag, 0);
    ASSERT_TRUE(WaitFor([&] { return !stream.Calls().empty(); }));
    EXPECT_EQ(stream.Calls(), Texts({"written 0/0 user 9 49152"}));
    ASSERT_EQ(Received().size(), 1u);
    EXPECT_EQ(Received()[0].size(), kMaxTransferSize);
    // Tags increase: the next tag is above the one just returned.
    EXPECT_GT(CUSBMan::NextWriteTag(), tag);
}

TEST_F(USBPipeTest, AnEmptyTransferPostsNoDataButTheReadGoesOn)
{
    // The zero-length transfer produces no read call; the 3-byte transfer after it shows that the
    // read was armed again.
    sim.SendRaw(0, {});
    sim.SendRaw(0, {1, 2, 3});
    EXPECT_TRUE(RunEventsUntil([&] { return !stream.Calls().empty(); }));
    EXPECT_EQ(stream.Calls(), Texts({"read 3"}));
}

TEST_F(USBPipeTest, ClosingWithAReadOutstandingSendsTheEmptyControlQueryOnce)
{
    // Closing with the read outstanding sends exactly one empty control query, a frame of kind 7,
    // and keeps the slot used though no longer open.
    manager.ClosePort(0);
    const auto query = Mirn::Port::MakeEmptyFrame(7, 0, 0);
    EXPECT_EQ(Received(), std::vector<std::vector<uint8_t>>({{query.begin(), query.end()}}));
    EXPECT_FALSE(manager.IsOpen(0));
    EXPECT_TRUE(manager.IsUsed(0));
    // Its answer completed the read, and as the slot was closing it went nowhere: opened again, the stream hears
    // only what the device sends after.
    manager.OpenPort(0, &stream, true);
    sim.SendRaw(0, {1, 2, 3});
    EXPECT_TRUE(RunEventsUntil([&] { return !stream.Calls().empty(); }));
    EXPECT_EQ(stream.Calls(), Texts({"read 3"}));
}

TEST_F(USBPipeTest, AnUnpluggedDeviceTellsItsStreamAndFreesItsSlot)
{
    // An unplug both frees the slot and tells the open stream once that its device is gone.
    sim.Unplug(0);
    EXPECT_TRUE(RunEventsUntil([&] { return factory.calls.size() == 2; }));
    EXPECT_EQ(factory.calls, Texts({"arrived 0", "removed 0"}));
    EXPECT_EQ(stream.Calls(), Texts({"gone 0"}));
    EXPECT_FALSE(manager.IsUsed(0));
}

TEST(USBOpenTest, OpeningRefusals)
{
    const struct {
        const char* name;
        Sim::USBFaults faults;
        std::string thrown;
        bool inUse;
    } cases[] = {
        {"held elsewhere", {.heldElsewhere = true}, "2/0", true},
        {"no permission", {.noPermission = true}, "1/" + std::to_string(EACCES), false},
        {"no bulk-out pipe", {.noBulkOut = true}, "1/" + std::to_string(EPROTO), false},
    };
    for (const auto& c : cases) {
        Sim::CSimUSB bus;
        CRecordingFactory callback;
        CUSBMan man(callback, 20, bus);
        bus.AddInstrument(FastInstrument());
        ASSERT_TRUE(WaitFor([&] { return !bus.PathOf(0).empty(); }));
        man.RescanTimer().Notify();
        // The faults are set after the rescan, so the probe succeeded and only the open meets
        // them.
        bus.SetUSBFaults(0, c.faults);
        CRecordingStream stream;
        try {
            // ADD_FAILURE rather than FAIL, so the checks below and the remaining cases still run.
            man.OpenPort(0, &stream, true);
            ADD_FAILURE() << c.name << " opened";
        } catch (const XUSBException& e) {
            EXPECT_EQ(Describe(e.GetResult()), c.thrown) << c.name;
        }
        EXPECT_FALSE(man.IsOpen(0)) << c.name;
        EXPECT_EQ(man.GetDeviceRecord(0)->inUse, c.inUse) << c.name;
        // Only a device held elsewhere is marked in use, and that case also reports code 2 with
        // EBUSY to the factory.
        if (c.inUse) {
            EXPECT_EQ(callback.calls.back(), "error 0 2/" + std::to_string(EBUSY));
        }
    }
}

} // namespace
