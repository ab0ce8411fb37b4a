/*
 * Wraps one libusb device handle as an IDevice. Open claims interface 0 and the constructor reads
 * that interface's endpoints once; reads and writes then go through Start, which attaches a
 * Pending completion to a libusb transfer and records it in m_inFlight under m_mutex. libusb calls
 * OnTransferDone on its event thread, which runs the completion and then Finished, which drops and
 * frees the transfer and signals m_finished. AbortPipe and the destructor cancel transfers and
 * wait on that signal, and every result is turned into an errno value.
 */
#include "tolk/usb/LibusbDevice.h"

#include <algorithm>
#include <cerrno>

#include "tolk/usb/LibusbErrors.h"

namespace Tolk::USB {

namespace {

// The interface that is claimed, read for endpoints and released.
constexpr int kInterface = 0;

PipeType PipeTypeOf(uint8_t attributes)
{
    // The low two bits of bmAttributes give the transfer type; whatever is not isochronous, bulk
    // or interrupt counts as control.
    switch (attributes & LIBUSB_TRANSFER_TYPE_MASK) {
    case LIBUSB_ENDPOINT_TRANSFER_TYPE_ISOCHRONOUS: return PipeType::Isochronous;
    case LIBUSB_ENDPOINT_TRANSFER_TYPE_BULK: return PipeType::Bulk;
    case LIBUSB_ENDPOINT_TRANSFER_TYPE_INTERRUPT: return PipeType::Interrupt;
    default: return PipeType::Control;
    }
}

// The endpoints of alternate setting 0 of interface 0 in the active configuration.
std::vector<Pipe> ReadPipes(libusb_device* device)
{
    std::vector<Pipe> pipes;
    libusb_config_descriptor* config = nullptr;
    // Without the configuration the pipe list stays empty, and then every transfer is refused with
    // EINVAL.
    if (libusb_get_active_config_descriptor(device, &config) != LIBUSB_SUCCESS)
        return pipes;
    // A configuration without interfaces or settings yields no pipes.
    if (config->bNumInterfaces > 0 && config->interface[0].num_altsetting > 0) {
        const libusb_interface_descriptor& setting = config->interface[0].altsetting[0];
        for (int i = 0; i < setting.bNumEndpoints; ++i)
            pipes.push_back({setting.endpoint[i].bEndpointAddress, PipeTypeOf(setting.endpoint[i].bmAttributes)});
    }
    libusb_free_config_descriptor(config);
    return pipes;
}

// Bit 7 of the endpoint address gives the direction: 0x81 is in, 0x01 is out.
bool IsIn(uint8_t pipe) { return (pipe & LIBUSB_ENDPOINT_IN) != 0; }

} // namespace

// What a transfer carries besides libusb's own fields.
struct CLibusbDevice::Pending {
    // Lets the static libusb callback reach Finished; a Pending lives from a successful submit
    // until Finished deletes it.
    CLibusbDevice& device;
    Completion done;
};

int CLibusbDevice::Open(libusb_device* device, std::unique_ptr<IDevice>& opened)
{
    libusb_device_handle* handle = nullptr;
    if (const int error = libusb_open(device, &handle))
        return ErrnoOfOpen(error);
    // A driver is detached only when libusb reports one active (1); 0 or an error goes straight on
    // to claiming.
    int error = libusb_kernel_driver_active(handle, kInterface) == 1 ? libusb_detach_kernel_driver(handle, kInterface)
                                                                      : LIBUSB_SUCCESS;
    if (error == LIBUSB_SUCCESS)
        error = libusb_claim_interface(handle, kInterface);
    // On any failure the handle is closed and opened is left untouched.
    if (error != LIBUSB_SUCCESS) {
        libusb_close(handle);
        return ErrnoOfOpen(error);
    }
    // The constructor is private, so Open is the only way to get a device; opened takes ownership.
    opened.reset(new CLibusbDevice(handle));
    return 0;
}

CLibusbDevice::CLibusbDevice(libusb_device_handle* handle)
    : m_handle(handle), m_pipes(ReadPipes(libusb_get_device(handle)))
{
}

CLibusbDevice::~CLibusbDevice()
{
    // Start accepts only addresses in m_pipes, so aborting each of them leaves no transfer in
    // flight before the interface is released.
    for (const Pipe& pipe : m_pipes)
        AbortPipe(pipe.address);
    libusb_release_interface(m_handle, kInterface);
    libusb_close(m_handle);
}

int CLibusbDevice::ControlIn(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                             uint16_t length)
{
    const int received =
        libusb_control_transfer(m_handle, requestType, request, value, index, data, length, kControlTimeoutMs);
    // A byte count on success; a libusb error turns into a negative errno, such as -ETIMEDOUT on a
    // timeout.
    return received < 0 ? -ErrnoOf(received) : received;
}

PipeType CLibusbDevice::TypeOf(uint8_t pipe) const
{
    const auto it = std::find_if(m_pipes.begin(), m_pipes.end(), [pipe](const Pipe& p) { return p.address == pipe; });
    // An address that is not one of the endpoints answers Control, which Start refuses.
    return it == m_pipes.end() ? PipeType::Control : it->type;
}

int CLibusbDevice::StartRead(uint8_t pipe, uint8_t* buffer, uint32_t size, Completion done)
{
    // A timeout of 0 makes libusb wait without limit; only completion, cancelling or losing the
    // device ends the read.
    return Start(pipe, buffer, size, 0, std::move(done));
}

// libusb leaves an outgoing buffer as it is.
int CLibusbDevice::StartWrite(uint8_t pipe, const uint8_t* data, uint32_t size, Completion done)
{
    return Start(pipe, const_cast<uint8_t*>(data), size, kWriteTimeoutMs, std::move(done));
}

// Through the same path as an asynchronous write, so that it too ends with a short or zero-length packet.
int CLibusbDevice::WriteSync(uint8_t pipe, const uint8_t* data, uint32_t size, uint32_t timeoutMs, uint32_t& written)
{
    // Outcome lives on this frame, so the function must not return before the completion has run;
    // the wait below ensures that.
    struct Outcome {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        int error = 0;
        uint32_t written = 0;
    } outcome;
    const int error = Start(pipe, const_cast<uint8_t*>(data), size, timeoutMs, [&outcome](int e, uint32_t n) {
        std::lock_guard<std::mutex> lock(outcome.mutex);
        outcome.finished = true;
        outcome.error = e;
        outcome.written = n;
        outcome.done.notify_all();
    });
    // A failed submit never runs the completion, so there is nothing to wait for.
    if (error)
        return error;
    std::unique_lock<std::mutex> lock(outcome.mutex);
    // The predicate covers a completion that ran before the wait began as well as spurious
    // wakeups.
    outcome.done.wait(lock, [&outcome] { return outcome.finished; });
    written = outcome.written;
    return outcome.error;
}

// Bulk or interrupt as the pipe is; the transfer is in the list before libusb can complete it.
int CLibusbDevice::Start(uint8_t pipe, uint8_t* buffer, uint32_t size, unsigned timeoutMs, Completion done)
{
    const PipeType type = TypeOf(pipe);
    // Control and isochronous endpoints, and unknown addresses, get EINVAL.
    if (type != PipeType::Bulk && type != PipeType::Interrupt)
        return EINVAL;
    libusb_transfer* transfer = libusb_alloc_transfer(0);
    if (!transfer)
        return ENOMEM;
    // Freed in Finished, or below when the submit fails.
    auto* pending = new Pending{*this, std::move(done)};
    if (type == PipeType::Interrupt)
        libusb_fill_interrupt_transfer(transfer, m_handle, pipe, buffer, int(size), OnTransferDone, pending, timeoutMs);
    else
        libusb_fill_bulk_transfer(transfer, m_handle, pipe, buffer, int(size), OnTransferDone, pending, timeoutMs);
    // A bulk write whose length is a multiple of the packet size, such as 512 bytes on a 512-byte
    // endpoint, gets a zero-length packet after it.
    if (type == PipeType::Bulk && !IsIn(pipe))
        transfer->flags = LIBUSB_TRANSFER_ADD_ZERO_PACKET;
    // The lock spans submit and push_back, so Finished, which takes the same lock, cannot search
    // m_inFlight before the transfer is in it.
    std::lock_guard<std::mutex> lock(m_mutex);
    const int error = libusb_submit_transfer(transfer);
    if (error != LIBUSB_SUCCESS) {
        delete pending;
        libusb_free_transfer(transfer);
        return ErrnoOf(error);
    }
    m_inFlight.push_back(transfer);
    return 0;
}

// On the event thread. The completion runs unlocked, so that it may start the next transfer.
void LIBUSB_CALL CLibusbDevice::OnTransferDone(libusb_transfer* transfer)
{
    auto* pending = static_cast<Pending*>(transfer->user_data);
    // The length is what actually moved, which can be short even on success.
    pending->done(ErrnoOf(transfer->status), uint32_t(transfer->actual_length));
    pending->device.Finished(transfer);
}

void CLibusbDevice::Finished(libusb_transfer* transfer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The notify wakes AbortPipe, which waits for in-flight transfers to drop out.
    m_inFlight.erase(std::find(m_inFlight.begin(), m_inFlight.end(), transfer));
    delete static_cast<Pending*>(transfer->user_data);
    libusb_free_transfer(transfer);
    m_finished.notify_all();
}

bool CLibusbDevice::InFlight(uint8_t pipe) const
{
    // The caller holds m_mutex.
    return std::any_of(m_inFlight.begin(), m_inFlight.end(),
                       [pipe](const libusb_transfer* t) { return t->endpoint == pipe; });
}

// A transfer started on the pipe while this waits is cancelled too. Cancelling one already on its way back
// answers "not found", which is harmless.
void CLibusbDevice::AbortPipe(uint8_t pipe)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Checked again after each wakeup, since a completion on any pipe signals m_finished.
    while (InFlight(pipe)) {
        for (libusb_transfer* transfer : m_inFlight)
            if (transfer->endpoint == pipe)
                libusb_cancel_transfer(transfer);
        // The wait releases m_mutex, so Finished on the event thread can remove the cancelled
        // transfers.
        m_finished.wait(lock);
    }
}

// Clears a stall on the endpoint, reported as an errno value.
int CLibusbDevice::ClearHalt(uint8_t pipe) { return ErrnoOf(libusb_clear_halt(m_handle, pipe)); }

} // namespace Tolk::USB
