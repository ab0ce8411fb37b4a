// One emulated usbfs device node: it answers the ioctls through which libusb drives a USB device (claim, submit,
// reap and discard of URBs, and the few others libusb asks), carries frames on its bulk pipes and logs what the
// host did. Its handler runs on umockdev's thread.
//
// umockdev gives a node no poll() readiness of its own, and libusb's event thread waits for POLLOUT on it. The node
// is therefore a FIFO of one page, held open here: one byte in it fills its only slot, so the host's descriptor
// is not writable ("nothing to reap"); draining it makes the descriptor writable when a URB has completed.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <umockdev.h>

namespace UsbEmu {

struct ControlRequest {
    uint8_t requestType;
    uint8_t request;
    uint16_t value;
    uint16_t index;
    uint16_t length;
    bool operator==(const ControlRequest&) const = default;
};

// What the host did to the device.
struct DeviceLog {
    std::vector<ControlRequest> controlRequests;
    uint32_t claims = 0;
    uint32_t releases = 0;
    bool driverDetachedBeforeClaim = false;
    std::vector<uint32_t> bulkOutSizes;     // of each bulk-out URB, in order
    std::vector<bool> zeroLengthPackets;    // per bulk-out URB: a zero-length packet followed it on the wire
    uint32_t pendingReads = 0;              // bulk-in URBs waiting for a frame
    uint32_t unreaped = 0;                  // URBs submitted and not yet reaped
};

class CUsbfsDevice {
public:
    static constexpr uint8_t kBulkIn = 0x81;
    static constexpr uint16_t kPacketSize = 512;

    struct Behaviour {
        // A control-in request: the bytes answered, or minus an errno (EPIPE: the request is stalled).
        std::function<int(const ControlRequest&, uint8_t* data)> controlIn;
        // A frame the host wrote; called on umockdev's thread with the device unlocked.
        std::function<void(std::vector<uint8_t>)> bulkOut;
        bool claimBusy = false;          // another program holds the interface
        bool kernelDriverBound = false;  // a kernel driver has interface 0 until the host detaches it
        bool writesNeverComplete = false;
        mode_t nodeMode = 0666;
    };

    // Creates the node (devnode is the path libusb opens) and attaches the handler; the "add" uevent is the
    // caller's, afterwards.
    CUsbfsDevice(UMockdevTestbed* testbed, const std::string& nodeFile, const std::string& devnode,
                 Behaviour behaviour);
    ~CUsbfsDevice();
    CUsbfsDevice(const CUsbfsDevice&) = delete;
    CUsbfsDevice& operator=(const CUsbfsDevice&) = delete;

    // Completes the oldest waiting bulk-in URB with the frame, or keeps the frame until one comes.
    void SendToHost(std::vector<uint8_t> frame);
    // The cable is pulled: URBs in flight fail as the kernel fails them, everything after answers ENODEV.
    void Unplug();
    // The oldest waiting bulk-in URB ends with this error (an errno, as the kernel gives it) while the device
    // stays; false when no read is waiting.
    bool FailRead(int error);
    DeviceLog Log() const;

private:
    struct Urb {
        unsigned long address = 0; // in the host's memory
        UMockdevIoctlData* urb = nullptr;
        UMockdevIoctlData* buffer = nullptr;
        uint8_t type = 0;
        uint8_t endpoint = 0;
        int status = 0;
        int actual = 0;
        size_t answerOffset = 0;
        std::vector<uint8_t> answer; // written into the host's buffer when reaped
    };
    struct Outcome {
        long result = 0;
        int error = 0;
        std::vector<UMockdevIoctlData*> synced; // released once the host has them
    };
    static Outcome Answer(long result) { return {result, 0, {}}; }
    static Outcome Fail(int error) { return {-1, error, {}}; }

    static gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self);
    Outcome Handle(unsigned long request, UMockdevIoctlData* arg, std::vector<uint8_t>& written);
    Outcome Submit(UMockdevIoctlData* arg, std::vector<uint8_t>& written);
    void SubmitControl(Urb& urb);
    void SubmitBulkOut(Urb& urb, unsigned flags, std::vector<uint8_t>& written);
    Outcome Reap(UMockdevIoctlData* arg);
    Outcome Discard(UMockdevIoctlData* arg);
    Outcome GetDriver(UMockdevIoctlData* arg);
    Outcome DriverIoctl(UMockdevIoctlData* arg);
    void Deliver();
    void Complete(Urb urb);
    void UpdateReadiness();
    static void Release(Urb& urb);

    Behaviour m_behaviour;
    UMockdevTestbed* m_testbed;
    std::string m_devnode;
    int m_fifo = -1;
    UMockdevIoctlBase* m_handler = nullptr;

    mutable std::mutex m_mutex;
    bool m_gone = false;
    std::deque<Urb> m_pending;
    std::deque<Urb> m_completed;
    std::deque<std::vector<uint8_t>> m_toHost;
    DeviceLog m_log;
};

} // namespace UsbEmu
