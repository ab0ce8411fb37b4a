/*
 * Emulates a usbfs device node under umockdev: every ioctl that libusb issues reaches OnIoctl,
 * which dispatches it through Handle under the mutex and then refreshes the FIFO's readiness byte.
 * Control URBs, and bulk-out URBs unless writes never complete, finish at once; bulk-in, interrupt
 * and held bulk-out URBs wait in m_pending until a frame, discard, failed read or unplug completes
 * them. Completed URBs sit in m_completed until a reap writes status, length and answer bytes back
 * into the host's memory. Frames from the test side queue in m_toHost, and Deliver pairs each one
 * with the oldest waiting read.
 */
#include "tests/usb_libusb/UsbfsDevice.h"

#include <fcntl.h>
#include <linux/usb/ch9.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <linux/usbdevice_fs.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace UsbEmu {

namespace {

// A control URB's buffer starts with its setup packet, so the answer is written after these bytes.
constexpr size_t kSetupSize = 8;
// The FIFO's capacity is shrunk to this single page.
constexpr int kPipePage = 4096;
// Reported to libusb by USBDEVFS_GET_CAPABILITIES.
constexpr uint32_t kCapabilities = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_SCATTER_GATHER |
                                   USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_REAP_AFTER_DISCONNECT;

// Writes the bytes of value over the host data at offset; value is a by-value copy, so a temporary
// can be passed.
template <typename Field>
void Update(UMockdevIoctlData* data, size_t offset, Field value)
{
    umockdev_ioctl_data_update(data, offset, reinterpret_cast<guint8*>(&value), gint(sizeof value));
}

// Follows the pointer stored at offset in data to length bytes of host memory; every caller here
// either unrefs the result or keeps it in a Urb.
UMockdevIoctlData* Resolve(UMockdevIoctlData* data, size_t offset, size_t length)
{
    return umockdev_ioctl_data_resolve(data, offset, length, nullptr);
}

// Reads a little-endian word: the bytes 0x34, 0x12 give 0x1234.
uint16_t Little16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

} // namespace

CUsbfsDevice::CUsbfsDevice(UMockdevTestbed* testbed, const std::string& nodeFile, const std::string& devnode,
                           Behaviour behaviour)
    : m_behaviour(std::move(behaviour)), m_testbed(testbed), m_devnode(devnode)
{
    // Removing the last device of a bus takes its directory away.
    std::filesystem::create_directories(std::filesystem::path(nodeFile).parent_path());
    // Clears a node left at the same path by an earlier device, so mkfifo does not fail with
    // EEXIST.
    unlink(nodeFile.c_str());
    if (mkfifo(nodeFile.c_str(), 0600) != 0)
        throw std::runtime_error("cannot create the device node " + nodeFile + ": " + std::strerror(errno));
    // Opened read-write, this process holds both ends, so the open does not wait for a peer and
    // the FIFO never loses its reader or writer.
    m_fifo = open(nodeFile.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    fcntl(m_fifo, F_SETPIPE_SZ, kPipePage);
    // The mode is applied only after the open, so a restrictive nodeMode cannot stop this process
    // from opening its own node.
    chmod(nodeFile.c_str(), m_behaviour.nodeMode);
    // m_completed is empty here, so this puts the byte in and starts the node in the "nothing to
    // reap" state.
    UpdateReadiness();
    m_handler = umockdev_ioctl_base_new();
    // this is the callback's user data, so the destructor detaches before any member is torn down.
    g_signal_connect(m_handler, "handle-ioctl", G_CALLBACK(OnIoctl), this);
    if (!umockdev_testbed_attach_ioctl(m_testbed, m_devnode.c_str(), m_handler, nullptr))
        throw std::runtime_error("cannot attach the handler of " + m_devnode);
}

CUsbfsDevice::~CUsbfsDevice()
{
    // Detached first, so no ioctl can reach OnIoctl while the queues are released below.
    umockdev_testbed_detach_ioctl(m_testbed, m_devnode.c_str(), nullptr);
    g_object_unref(m_handler);
    // URBs the host never reaped still hold references to its memory.
    for (Urb& urb : m_pending)
        Release(urb);
    for (Urb& urb : m_completed)
        Release(urb);
    close(m_fifo);
}

void CUsbfsDevice::Release(Urb& urb)
{
    // A URB submitted with a zero buffer_length has no buffer.
    if (urb.buffer)
        g_object_unref(urb.buffer);
    g_object_unref(urb.urb);
}

// The host's descriptor is writable exactly while a completed URB waits to be reaped.
void CUsbfsDevice::UpdateReadiness()
{
    char byte = 0;
    // The descriptor is non-blocking, so once the FIFO is empty the read fails and the loop ends.
    while (read(m_fifo, &byte, 1) == 1) {
    }
    if (m_completed.empty() && write(m_fifo, &byte, 1) != 1)
        throw std::runtime_error("the readiness FIFO does not take its byte");
}

DeviceLog CUsbfsDevice::Log() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    DeviceLog log = m_log;
    log.pendingReads = uint32_t(std::count_if(m_pending.begin(), m_pending.end(),
                                              [](const Urb& u) { return u.endpoint == kBulkIn; }));
    // unreaped counts both the waiting and the completed URBs, since neither has been reaped yet.
    log.unreaped = uint32_t(m_pending.size() + m_completed.size());
    return log;
}

gboolean CUsbfsDevice::OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self)
{
    auto& device = *static_cast<CUsbfsDevice*>(self);
    std::vector<uint8_t> written;
    Outcome outcome;
    {
        std::lock_guard<std::mutex> lock(device.m_mutex);
        outcome = device.Handle(umockdev_ioctl_client_get_request(client), umockdev_ioctl_client_get_arg(client),
                                written);
        // Runs after every ioctl, still under the lock, so a reap that empties m_completed makes
        // the descriptor unwritable before the host's call returns.
        device.UpdateReadiness();
    }
    umockdev_ioctl_client_complete(client, outcome.result, outcome.error);
    // Released only after the call completes, so the updated URB, buffer and pointer reach the
    // host first.
    for (UMockdevIoctlData* data : outcome.synced)
        if (data)
            g_object_unref(data);
    // Called after the mutex is released, so the callback may call SendToHost, which takes the
    // mutex, without deadlocking.
    if (!written.empty() && device.m_behaviour.bulkOut)
        device.m_behaviour.bulkOut(std::move(written));
    return TRUE;
}

// After the cable is pulled only URBs that already failed can be reaped, as the kernel allows.
CUsbfsDevice::Outcome CUsbfsDevice::Handle(unsigned long request, UMockdevIoctlData* arg,
                                           std::vector<uint8_t>& written)
{
    // Checked before m_gone so that URBs failed by Unplug can still be drained.
    if (request == USBDEVFS_REAPURBNDELAY)
        return Reap(arg);
    if (m_gone)
        return Fail(ENODEV);
    switch (request) {
    case USBDEVFS_SUBMITURB: return Submit(arg, written);
    case USBDEVFS_DISCARDURB: return Discard(arg);
    case USBDEVFS_GET_CAPABILITIES: {
        UMockdevIoctlData* caps = Resolve(arg, 0, sizeof(uint32_t));
        Update(caps, 0, kCapabilities);
        g_object_unref(caps);
        return Answer(0);
    }
    case USBDEVFS_CLAIMINTERFACE:
        // Another program holds the interface, or a kernel driver that nobody detached.
        if (m_behaviour.claimBusy || m_behaviour.kernelDriverBound)
            return Fail(EBUSY);
        ++m_log.claims;
        return Answer(0);
    case USBDEVFS_RELEASEINTERFACE: ++m_log.releases; return Answer(0);
    case USBDEVFS_GETDRIVER: return GetDriver(arg);
    case USBDEVFS_IOCTL: return DriverIoctl(arg);
    // High speed, matching the "480" speed attribute the testbed gives the device.
    case USBDEVFS_GET_SPEED: return Answer(USB_SPEED_HIGH);
    // Accepted with no effect on the emulation.
    case USBDEVFS_SETINTERFACE:
    case USBDEVFS_SETCONFIGURATION:
    case USBDEVFS_CLEAR_HALT:
    case USBDEVFS_RESETEP:
    case USBDEVFS_RESET: return Answer(0);
    default: return Fail(ENOTTY);
    }
}

CUsbfsDevice::Outcome CUsbfsDevice::GetDriver(UMockdevIoctlData* arg)
{
    // With no kernel driver bound, the query fails with ENODATA.
    if (!m_behaviour.kernelDriverBound)
        return Fail(ENODATA);
    UMockdevIoctlData* query = Resolve(arg, 0, sizeof(usbdevfs_getdriver));
    static const char kDriver[] = "orvane-emulated";
    // Copies the name together with its terminating zero into the host's driver field.
    umockdev_ioctl_data_update(query, offsetof(usbdevfs_getdriver, driver), (guint8*)kDriver, sizeof kDriver);
    g_object_unref(query);
    return Answer(0);
}

// Only the detach of the interface's driver is known.
CUsbfsDevice::Outcome CUsbfsDevice::DriverIoctl(UMockdevIoctlData* arg)
{
    UMockdevIoctlData* call = Resolve(arg, 0, sizeof(usbdevfs_ioctl));
    // Only the nested request's code is read; the rest of the structure is ignored.
    const auto code = reinterpret_cast<const usbdevfs_ioctl*>(call->data)->ioctl_code;
    g_object_unref(call);
    if (code != int(USBDEVFS_DISCONNECT))
        return Fail(ENOTTY);
    if (!m_behaviour.kernelDriverBound)
        return Fail(ENODATA);
    m_behaviour.kernelDriverBound = false;
    // True only when the detach came before any successful claim; once the flag above is cleared,
    // a second detach fails with ENODATA.
    m_log.driverDetachedBeforeClaim = m_log.claims == 0;
    return Answer(0);
}

CUsbfsDevice::Outcome CUsbfsDevice::Submit(UMockdevIoctlData* arg, std::vector<uint8_t>& written)
{
    UMockdevIoctlData* urbData = Resolve(arg, 0, sizeof(usbdevfs_urb));
    const usbdevfs_urb request = *reinterpret_cast<const usbdevfs_urb*>(urbData->data);
    Urb urb;
    // The host's own address of its URB, which Discard matches against.
    urb.address = urbData->client_addr;
    // The Urb now holds this reference until Release or a reap hands it to synced.
    urb.urb = urbData;
    urb.type = request.type;
    urb.endpoint = request.endpoint;
    if (request.buffer_length > 0)
        urb.buffer = Resolve(urbData, offsetof(usbdevfs_urb, buffer), size_t(request.buffer_length));
    switch (request.type) {
    case USBDEVFS_URB_TYPE_CONTROL: SubmitControl(urb); break;
    case USBDEVFS_URB_TYPE_BULK:
        // Bit 0x80 of the endpoint marks IN; the new read is queued, then Deliver at once gives it
        // any frame already waiting.
        if (request.endpoint & USB_DIR_IN) {
            m_pending.push_back(std::move(urb));
            Deliver();
        } else {
            SubmitBulkOut(urb, request.flags, written);
        }
        break;
    // Interrupt URBs complete only by discard or unplug.
    case USBDEVFS_URB_TYPE_INTERRUPT: m_pending.push_back(std::move(urb)); break;
    // Drops the references taken above before refusing the unknown type.
    default: Release(urb); return Fail(EINVAL);
    }
    return Answer(0);
}

void CUsbfsDevice::SubmitControl(Urb& urb)
{
    const uint8_t* setup = urb.buffer->data;
    // The fields are taken in setup-packet order: request type, request, then value, index and
    // length as little-endian words.
    const ControlRequest request{setup[0], setup[1], Little16(setup + 2), Little16(setup + 4), Little16(setup + 6)};
    m_log.controlRequests.push_back(request);
    urb.answerOffset = kSetupSize;
    if (request.requestType & USB_DIR_IN) {
        // Sized to wLength; for example, wLength 18 and a callback result of 12 leave 12 bytes,
        // which the reap writes at offset 8.
        std::vector<uint8_t> answer(request.length);
        const int result = m_behaviour.controlIn(request, answer.data());
        // A negative result is minus an errno: it becomes the URB's status and no bytes are
        // answered.
        if (result < 0)
            urb.status = result;
        else
            answer.resize(size_t(result));
        urb.actual = result < 0 ? 0 : result;
        urb.answer = std::move(answer);
    } else {
        // An OUT request reports its whole wLength as transferred.
        urb.actual = request.length;
    }
    Complete(std::move(urb));
}

// The bytes go on the wire at once; a zero-length packet follows a full last packet when the host asked for one.
void CUsbfsDevice::SubmitBulkOut(Urb& urb, unsigned flags, std::vector<uint8_t>& written)
{
    const auto size = uint32_t(urb.buffer ? urb.buffer->data_len : 0);
    m_log.bulkOutSizes.push_back(size);
    // For example, 1024 bytes with the flag record true, 1000 record false, and 0 bytes with the
    // flag record true.
    m_log.zeroLengthPackets.push_back((flags & USBDEVFS_URB_ZERO_PACKET) && size % kPacketSize == 0);
    if (m_behaviour.writesNeverComplete) {
        // Held pending, written stays empty, so bulkOut is not called for it.
        m_pending.push_back(std::move(urb));
        return;
    }
    if (size > 0)
        written.assign(urb.buffer->data, urb.buffer->data + size);
    urb.actual = int(size);
    Complete(std::move(urb));
}

void CUsbfsDevice::Complete(Urb urb) { m_completed.push_back(std::move(urb)); }

void CUsbfsDevice::SendToHost(std::vector<uint8_t> frame)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // After unplug, frames are dropped.
    if (m_gone)
        return;
    m_toHost.push_back(std::move(frame));
    Deliver();
    UpdateReadiness();
}

// One frame completes one read; a frame larger than the read overflows it, as on the wire.
void CUsbfsDevice::Deliver()
{
    while (!m_toHost.empty()) {
        const auto isRead = [](const Urb& u) { return u.endpoint == kBulkIn; };
        auto read = std::find_if(m_pending.begin(), m_pending.end(), isRead);
        if (read == m_pending.end())
            return;
        Urb urb = std::move(*read);
        m_pending.erase(read);
        std::vector<uint8_t> frame = std::move(m_toHost.front());
        m_toHost.pop_front();
        // For example, a 600-byte frame sent to a 512-byte read completes that read with
        // -EOVERFLOW and no data, and the frame is consumed.
        if (!urb.buffer || frame.size() > size_t(urb.buffer->data_len)) {
            urb.status = -EOVERFLOW;
        } else {
            urb.actual = int(frame.size());
            urb.answer = std::move(frame);
        }
        Complete(std::move(urb));
    }
}

CUsbfsDevice::Outcome CUsbfsDevice::Discard(UMockdevIoctlData* arg)
{
    unsigned long address = 0;
    // The argument holds the host URB's address by value; at most data_len bytes of it are copied.
    std::memcpy(&address, arg->data, std::min<size_t>(sizeof address, size_t(arg->data_len)));
    const auto isIt = [address](const Urb& u) { return u.address == address; };
    auto it = std::find_if(m_pending.begin(), m_pending.end(), isIt);
    // A URB that has already completed, or an unknown address, is refused with EINVAL.
    if (it == m_pending.end())
        return Fail(EINVAL);
    Urb urb = std::move(*it);
    m_pending.erase(it);
    urb.status = -ENOENT;
    Complete(std::move(urb));
    return Answer(0);
}

// The results go into the host's URB and buffer, and the host's pointer is set to its URB.
CUsbfsDevice::Outcome CUsbfsDevice::Reap(UMockdevIoctlData* arg)
{
    if (m_completed.empty())
        return Fail(m_gone ? ENODEV : EAGAIN);
    Urb urb = std::move(m_completed.front());
    m_completed.pop_front();
    if (!urb.answer.empty())
        umockdev_ioctl_data_update(urb.buffer, urb.answerOffset, urb.answer.data(), gint(urb.answer.size()));
    Update(urb.urb, offsetof(usbdevfs_urb, status), urb.status);
    Update(urb.urb, offsetof(usbdevfs_urb, actual_length), urb.actual);
    // arg points at the host's pointer variable, which is set to the reaped URB's host address.
    UMockdevIoctlData* pointer = Resolve(arg, 0, sizeof(void*));
    umockdev_ioctl_data_set_ptr(pointer, 0, urb.urb);
    // They are written back to the host when the call completes, and only then let go.
    Outcome reaped = Answer(0);
    reaped.synced = {pointer, urb.buffer, urb.urb};
    return reaped;
}

bool CUsbfsDevice::FailRead(int error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto read = std::find_if(m_pending.begin(), m_pending.end(), [](const Urb& u) { return u.endpoint == kBulkIn; });
    // No read fails after unplug, because Unplug has already completed them all.
    if (m_gone || read == m_pending.end())
        return false;
    Urb urb = std::move(*read);
    m_pending.erase(read);
    // The caller passes a positive errno; URB status is stored negated.
    urb.status = -error;
    Complete(std::move(urb));
    UpdateReadiness();
    return true;
}

void CUsbfsDevice::Unplug()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_gone = true;
    // Frames still queued are discarded, since no read will take them.
    m_toHost.clear();
    while (!m_pending.empty()) {
        Urb urb = std::move(m_pending.front());
        m_pending.pop_front();
        // Every URB in flight, of any type, completes with -ESHUTDOWN.
        urb.status = -ESHUTDOWN;
        Complete(std::move(urb));
    }
    // With failed URBs now in m_completed, the descriptor becomes writable so libusb reaps them.
    UpdateReadiness();
}

} // namespace UsbEmu
