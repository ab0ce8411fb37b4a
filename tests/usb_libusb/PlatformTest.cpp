// The libusb platform on its own: which devices it lists, the notices it gives, and its error numbers.
#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "tests/usb_libusb/LibusbRig.h"
#include "tolk/usb/LibusbErrors.h"
#include "tolk/usb/LibusbPlatform.h"
#include "tolk/usb/Probe.h"

using LibusbRig::RunUntil;
using Tolk::USB::CLibusbPlatform;
using Paths = std::vector<std::string>;

// Only the maker's instrument may be listed. The other two devices each differ from it in one
// respect: one has another vendor id, the other another interface class.
TEST_F(LibusbOnEmulatedBus, ListsOnlyTheMakersVendorSpecificDevices)
{
    UsbEmu::Emulation otherVendor, otherClass;
    otherVendor.vendorId = 0x1234;
    otherClass.interfaceClass = 0x02;
    UsbEmu::CEmulatedInstrument instrument(Bus()), foreign(Bus(), {}, {}, otherVendor);
    UsbEmu::CEmulatedInstrument modem(Bus(), {}, {}, otherClass);
    const auto devices = {&foreign, &instrument, &modem};
    for (auto* device : devices)
        device->PowerOn();
    // The platform is built only after every device has a node, so its first listing already sees
    // all three.
    ASSERT_TRUE(RunUntil([&] {
        return std::none_of(devices.begin(), devices.end(), [](auto* device) { return device->DevNode().empty(); });
    }));

    CLibusbPlatform platform;
    ASSERT_EQ(platform.StartError(), 0);
    // Rows marked winUSB must list exactly the instrument's node, and every other row must list
    // nothing.
    for (const auto& row : Tolk::USB::InterfaceClasses()) {
        SCOPED_TRACE(row.guid);
        Paths paths;
        EXPECT_EQ(platform.ListInterfaces(row.guid, paths), 0);
        EXPECT_EQ(paths, row.winUSB ? Paths{instrument.DevNode()} : Paths{});
    }
    // The node must lie under bus 001's device directory.
    EXPECT_EQ(instrument.DevNode().rfind("/dev/bus/usb/001/", 0), 0u);
}

// Each case builds its own instrument, listener and platform inside the loop body. All of them are
// torn down before the next watch mode is tried.
TEST_F(LibusbOnEmulatedBus, ArrivalsAndRemovalsAreNoticedByHotplugOrByPolling)
{
    const struct {
        const char* name;
        CLibusbPlatform::Watch watch;
        bool hotplug;
    } cases[] = {{"hotplug", CLibusbPlatform::Watch::Automatic, true},
                 {"polling", CLibusbPlatform::Watch::Polling, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UsbEmu::CEmulatedInstrument instrument(Bus());
        LibusbRig::CPlatformNotices listener;
        CLibusbPlatform platform(c.watch);
        // Automatic watching is expected to pick hotplug here, while Polling never does.
        EXPECT_EQ(platform.UsesHotplug(), c.hotplug);
        platform.SetListener(&listener);

        instrument.PowerOn();
        // Both watch modes must raise the change count on arrival. The count is atomic because
        // notices may arrive on another thread.
        EXPECT_TRUE(RunUntil([&] { return listener.changes > 0; })) << "arrival";
        Paths paths;
        platform.ListInterfaces(Tolk::USB::kWinUSBInterfaceClass, paths);
        EXPECT_EQ(paths, Paths{instrument.DevNode()});

        // The count taken before the unplug lets the removal show up as a further rise, not just a
        // nonzero count.
        const int before = listener.changes;
        instrument.Unplug();
        EXPECT_TRUE(RunUntil([&] { return listener.changes > before; })) << "removal";
        platform.SetListener(nullptr);
    }
}

// Nothing is present at device 099 on bus 001. Open must answer ENODEV and leave the out pointer
// empty.
TEST_F(LibusbOnEmulatedBus, OpeningAPathThatIsNotThereAnswersNoDevice)
{
    CLibusbPlatform platform;
    std::unique_ptr<Tolk::USB::IDevice> device;
    EXPECT_EQ(platform.Open("/dev/bus/usb/001/099", device), ENODEV);
    EXPECT_EQ(device, nullptr);
}

// Both LIBUSB_ERROR_IO and LIBUSB_ERROR_OTHER are expected to map to EIO.
TEST(LibusbErrors, BecomeTheSystemsErrorNumbers)
{
    const std::pair<int, int> errors[] = {
        {LIBUSB_SUCCESS, 0},           {LIBUSB_ERROR_BUSY, EBUSY},           {LIBUSB_ERROR_ACCESS, EACCES},
        {LIBUSB_ERROR_NO_DEVICE, ENODEV}, {LIBUSB_ERROR_NOT_FOUND, ENOENT},  {LIBUSB_ERROR_IO, EIO},
        {LIBUSB_ERROR_TIMEOUT, ETIMEDOUT}, {LIBUSB_ERROR_PIPE, EPIPE},        {LIBUSB_ERROR_OVERFLOW, EOVERFLOW},
        {LIBUSB_ERROR_NO_MEM, ENOMEM},  {LIBUSB_ERROR_INTERRUPTED, EINTR},    {LIBUSB_ERROR_NOT_SUPPORTED, EOPNOTSUPP},
        {LIBUSB_ERROR_INVALID_PARAM, EINVAL}, {LIBUSB_ERROR_OTHER, EIO}};
    for (const auto& [error, expected] : errors)
        EXPECT_EQ(Tolk::USB::ErrnoOf(error), expected) << libusb_error_name(error);

    // Transfer statuses have a separate mapping. A generic LIBUSB_TRANSFER_ERROR is expected as
    // EIO, like a generic error code.
    const std::pair<libusb_transfer_status, int> statuses[] = {
        {LIBUSB_TRANSFER_COMPLETED, 0},          {LIBUSB_TRANSFER_NO_DEVICE, ENODEV},
        {LIBUSB_TRANSFER_CANCELLED, ECANCELED}, {LIBUSB_TRANSFER_TIMED_OUT, ETIMEDOUT},
        {LIBUSB_TRANSFER_STALL, EPIPE},          {LIBUSB_TRANSFER_OVERFLOW, EOVERFLOW},
        {LIBUSB_TRANSFER_ERROR, EIO}};
    for (const auto& [status, expected] : statuses)
        EXPECT_EQ(Tolk::USB::ErrnoOf(status), expected) << libusb_error_name(status);

    // Here an open refused for access is a permission problem; on Windows it means another program holds the device.
    EXPECT_EQ(Tolk::USB::ErrnoOfOpen(LIBUSB_ERROR_ACCESS), EACCES);
}
