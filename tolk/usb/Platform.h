// What the USB manager needs of the operating system, behind one thin seam: the device interfaces present, notices
// of change and of sleep, exclusive open, control-in transfers, and asynchronous transfers on the pipes of
// interface 0. Toolkit-free; one implementation talks to real devices, another to simulated ones.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mirn/Product.h"

namespace Tolk::USB {

// The instrument is found by interface class, never by vendor id. The vendor id is what a record shows when the
// device descriptor cannot be read, and what the access rules and the driver tools match.
using Mirn::kMakerVendorId;
using Mirn::kWinUSBInterfaceClass;

enum class PipeType { Control, Isochronous, Bulk, Interrupt };

struct Pipe {
    uint8_t address; // bit 0x80 set: in
    PipeType type;
};

// A finished asynchronous transfer: error 0 or the system's error number, and the bytes moved.
using Completion = std::function<void(int error, uint32_t transferred)>;

// One device, opened exclusively. Completions run on the platform's own thread, one at a time.
class IDevice {
public:
    // Aborts every transfer and waits for their completions before the device is released.
    virtual ~IDevice() = default;

    // A control-in transfer on the default pipe: the bytes received, or minus the system's error number.
    virtual int ControlIn(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                          uint16_t length) = 0;
    // The pipes of alternate setting 0 of interface 0.
    virtual std::vector<Pipe> GetPipes() = 0;
    // Start a transfer; 0 when under way (its completion follows), else the system's error number and no
    // completion. Bulk-out transfers end with a short or zero-length packet.
    virtual int StartRead(uint8_t pipe, uint8_t* buffer, uint32_t size, Completion done) = 0;
    virtual int StartWrite(uint8_t pipe, const uint8_t* data, uint32_t size, Completion done) = 0;
    // Writes and waits up to timeoutMs: 0 or the system's error number.
    virtual int WriteSync(uint8_t pipe, const uint8_t* data, uint32_t size, uint32_t timeoutMs,
                          uint32_t& written) = 0;
    // Cancels the transfers on a pipe and returns once their completions have run.
    virtual void AbortPipe(uint8_t pipe) = 0;
    // Clears a stall of a pipe so that it takes transfers again: 0 or the system's error number. A device that
    // never stalls has nothing to clear.
    virtual int ClearHalt(uint8_t /*pipe*/) { return 0; }
};

// Notices from the platform; they may arrive on any thread.
class IPlatformListener {
public:
    virtual void OnDeviceSetChanged() = 0;
    virtual void OnSuspend() = 0;
    virtual void OnResume() = 0;

protected:
    ~IPlatformListener() = default;
};

class IPlatform {
public:
    virtual ~IPlatform() = default;

    // null stops the notices; once this returns no notice to the previous listener is running.
    virtual void SetListener(IPlatformListener* listener) = 0;
    // The paths of the present devices that expose an interface class (a GUID in braces, upper case), in the
    // system's order: 0 or the system's error number. A path stays the same while the device stays on the bus.
    virtual int ListInterfaces(const std::string& interfaceClass, std::vector<std::string>& paths) = 0;
    // Opens a device exclusively: 0; EBUSY when another program holds it; EACCES without permission to it; else
    // the system's error number.
    virtual int Open(const std::string& path, std::unique_ptr<IDevice>& device) = 0;
    // The vendor and product id of a present device as the system keeps them, without opening it: so that a
    // device that cannot be opened can still be told apart from the instrument. 0 or the system's error number.
    virtual int Identify(const std::string& path, uint16_t& vendorId, uint16_t& productId) = 0;
    // While set, the system that announces sleep waits until the suspend notice has been handled and this is
    // cleared: the manager sets it while a device is open, and clears it once the devices are closed. A platform
    // that cannot delay sleep ignores it.
    virtual void DelaySleep(bool /*delay*/) {}
};

} // namespace Tolk::USB
