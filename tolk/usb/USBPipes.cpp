// The pipe I/O of the manager's slots: open, one bulk read always outstanding, asynchronous and synchronous
// writes, and close. Completions run on the platform's thread and only call the stream, which only posts events.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "mirn/port/PortUSBBase.h"
#include "tolk/usb/Probe.h"
#include "tolk/usb/StreamCallback.h"
#include "tolk/usb/USBMan.h"
#include "tolk/usb/USBManSlot.h"

namespace Tolk::USB {

namespace {

// How long WriteAsync waits for the previous write to complete: a device that stops taking data must not hold
// the GUI thread for ever. The platform gives a bulk write as long before it fails it.
constexpr int kWriteWaitMs = 5000;
constexpr int kWriteSyncWaitMs = 100;
constexpr uint32_t kWriteSyncTimeoutMs = 1000;
constexpr int kCancelAnswerSteps = 100;
constexpr auto kCancelAnswerStep = std::chrono::milliseconds(5);

// Waits in steps of 1 ms for a flag to clear; false when it is still set after the given time.
bool WaitForClear(const std::atomic<bool>& flag, int milliseconds)
{
    for (int waited = 0; flag; ++waited) {
        if (waited >= milliseconds)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A device that left ends its transfers with ENODEV, or on Linux with ESHUTDOWN from usbfs.
bool IsGoneOrCancelled(int error)
{
#ifdef ESHUTDOWN
    if (error == ESHUTDOWN)
        return true;
#endif
    return error == ENODEV || error == ECANCELED;
}

} // namespace

void CUSBMan::OpenPort(uint32_t index, IStreamCallback* callback, bool startReading)
{
    Slot* slot = SlotAt(index);
    if (!slot || slot->path.empty())
        throw XUSBException(kOpenFailed, ENODEV);
    slot->callback = callback;
    if (const int error = m_platform.Open(slot->path, slot->device)) {
        slot->callback = nullptr;
        if (error != EBUSY)
            throw XUSBException(kOpenFailed, error);
        if (slot->info)
            slot->info->inUse = 1;
        m_callback.OnDeviceError(int32_t(index), {kAlreadyOpened, error});
        throw XUSBException(kAlreadyOpened, 0);
    }
    try {
        const InterfaceClassRow* row = FindInterfaceClass(m_known.ClassOf(slot->path));
        if (!row || !row->winUSB)
            throw XUSBException(kDeviceNotSupported, 0);
        DiscoverPipes(*slot);
        slot->closing = slot->writePending = slot->readPending = false;
        ++slot->generation;
        slot->open = true;
        // Without the first interrupt read the slot cannot be driven as the instrument expects.
        if (const int error = StartInterruptRead(index))
            throw XUSBException(kInterruptReadFailed, error);
        if (startReading)
            ReadAsync(index);
    } catch (const XUSBException&) {
        UndoOpen(*slot);
        throw;
    }
    UpdateSleepDelay();
}

// An open device holds the system's sleep until the manager has closed it (see Suspend).
void CUSBMan::UpdateSleepDelay()
{
    const bool anyOpen =
        std::any_of(m_slots.begin(), m_slots.end(), [](const std::unique_ptr<Slot>& s) { return s->open.load(); });
    m_platform.DelaySleep(anyOpen);
}

// Whatever failed after the device opened, the slot ends as it was before: not open, the interface released with
// every transfer on it ended, and no callback to a stream that may soon be gone.
void CUSBMan::UndoOpen(Slot& slot)
{
    slot.closing = true;
    ReleaseDevice(slot);
    slot.open = slot.readPending = slot.writePending = false;
    slot.callback = nullptr;
}

// The instrument's interface has an interrupt-in, a bulk-in and a bulk-out pipe; without all three it cannot be
// driven.
void CUSBMan::DiscoverPipes(Slot& slot)
{
    bool interrupt = false, in = false, out = false;
    for (const Pipe& pipe : slot.device->GetPipes()) {
        if (pipe.type == PipeType::Interrupt && (pipe.address & 0x80)) {
            slot.interruptPipe = pipe.address;
            interrupt = true;
        } else if (pipe.type == PipeType::Bulk && (pipe.address & 0x80)) {
            slot.bulkIn = pipe.address;
            in = true;
        } else if (pipe.type == PipeType::Bulk) {
            slot.bulkOut = pipe.address;
            out = true;
        }
    }
    if (!(interrupt && in && out))
        throw XUSBException(kOpenFailed, EPROTO);
}

void CUSBMan::ReleaseDevice(Slot& slot)
{
    slot.device.reset();
    slot.interruptPipe = slot.bulkIn = slot.bulkOut = 0;
}

// Interrupt data is passed on as it comes; reading stops for the slot at the first failure. 0 or the system's
// error number when the read could not start.
int CUSBMan::StartInterruptRead(uint32_t index)
{
    Slot& slot = *m_slots[index];
    return slot.device->StartRead(slot.interruptPipe, slot.interruptBuffer, Slot::kInterruptSize,
                                  [this, index](int error, uint32_t transferred) {
                                      Slot& s = *m_slots[index];
                                      if (error || s.closing)
                                          return;
                                      if (transferred >= 1 && transferred <= Slot::kInterruptSize)
                                          s.callback->OnInterruptData({kSuccess, 0}, s.interruptBuffer, transferred);
                                      StartInterruptRead(index);
                                  });
}

bool CUSBMan::ReadAsync(uint32_t index)
{
    Slot* slot = SlotAt(index);
    if (!slot || !slot->device)
        throw XUSBException(kBulkReadFailed, ENODEV);
    if (slot->readPending.exchange(true))
        throw XUSBException(kReadAlreadyPending, 0);
    const uint32_t generation = slot->generation;
    const int error = slot->device->StartRead(
        slot->bulkIn, slot->readBuffer.get(), kMaxTransferSize,
        [this, index, generation](int e, uint32_t n) { OnReadComplete(index, generation, e, n); });
    if (error) {
        slot->readPending = false;
        throw XUSBException(kBulkReadFailed, error);
    }
    return true;
}

// A read that failed is never the end of reading while the device stays: a stalled pipe is cleared and read
// again; any other failure is reported to the stream and reading goes on. Only a device that has gone ends the
// cycle in silence, as its removal follows.
void CUSBMan::OnReadComplete(uint32_t index, uint32_t generation, int error, uint32_t transferred)
{
    Slot& slot = *m_slots[index];
    slot.readPending = false;
    if (slot.closing || IsGoneOrCancelled(error))
        return;
    if (error && error != EPIPE)
        slot.callback->OnStreamError({kBulkReadFailed, error});
    else if (transferred > 0)
        slot.callback->OnReadData({kSuccess, 0}, slot.readBuffer.get(), transferred);
    CallAfter([this, index, generation, halted = error == EPIPE] { RearmRead(index, generation, halted); });
}

// On the GUI thread, so that reads are only ever started there, and only for the opening that read. A device
// that has left ends its read cycle in silence, as a failed read does: its removal is what the user hears of.
void CUSBMan::RearmRead(uint32_t index, uint32_t generation, bool halted)
{
    Slot& slot = *m_slots[index];
    if (slot.closing || !slot.open || !slot.device || slot.generation != generation)
        return;
    try {
        const int cleared = halted ? slot.device->ClearHalt(slot.bulkIn) : 0;
        if (cleared)
            throw XUSBException(kBulkReadFailed, cleared);
        ReadAsync(index);
    } catch (const XUSBException& e) {
        if (e.GetResult().detail != ENODEV)
            slot.callback->OnStreamError(e.GetResult());
    }
}

int32_t CUSBMan::WriteAsync(uint32_t index, const uint8_t* data, uint32_t size, uint64_t userValue)
{
    if (size > kMaxTransferSize)
        throw XUSBException(kBulkWriteFailed, 0);
    Slot* slot = SlotAt(index);
    if (!slot || !slot->open || !slot->device)
        throw XUSBException(kBulkWriteFailed, ENODEV);
    if (!WaitForClear(slot->writePending, kWriteWaitMs))
        throw XUSBException(kBulkWriteFailed, ETIMEDOUT);
    slot->writePending = true;
    slot->writeUserValue = userValue;
    slot->writeTag = NextWriteTag();
    std::copy(data, data + size, slot->writeBuffer.get());
    const int error = slot->device->StartWrite(slot->bulkOut, slot->writeBuffer.get(), size,
                                               [this, index](int e, uint32_t n) { OnWriteComplete(index, e, n); });
    if (error) {
        slot->writePending = false;
        throw XUSBException(kBulkWriteFailed, error);
    }
    return slot->writeTag;
}

void CUSBMan::OnWriteComplete(uint32_t index, int error, uint32_t transferred)
{
    Slot& slot = *m_slots[index];
    if (!slot.closing)
        slot.callback->OnWriteDone({error ? kBulkWriteFailed : kSuccess, error}, transferred, slot.writeUserValue,
                                   slot.writeTag);
    slot.writePending = false;
}

uint32_t CUSBMan::WriteSync(uint32_t index, const uint8_t* data, uint32_t size)
{
    Slot* slot = SlotAt(index);
    if (!slot || !slot->open || !slot->device)
        throw XUSBException(kBulkWriteFailed, ENODEV);
    if (!WaitForClear(slot->writePending, kWriteSyncWaitMs))
        throw XUSBException(kBulkWriteFailed, ETIMEDOUT);
    slot->writeUserValue = 0;
    uint32_t written = 0;
    const int error = slot->device->WriteSync(slot->bulkOut, data, size, kWriteSyncTimeoutMs, written);
    if (error || written == 0)
        throw XUSBException(kBulkWriteFailed, error ? error : EIO);
    return written;
}

void CUSBMan::ClosePort(uint32_t index)
{
    Slot* slot = SlotAt(index);
    if (!slot || !slot->open || !slot->device)
        return;
    slot->closing = true;
    if (slot->readPending || slot->writePending)
        CancelTransfers(index);
    slot->device->AbortPipe(slot->interruptPipe);
    slot->device->AbortPipe(slot->bulkIn);
    slot->device->AbortPipe(slot->bulkOut);
    ReleaseDevice(*slot);
    slot->open = slot->readPending = slot->writePending = false;
    slot->callback = nullptr;
    UpdateSleepDelay();
}

// The outstanding read is best completed by the instrument itself: it answers an empty control-protocol query,
// and as the slot is closing the answer is dropped.
void CUSBMan::CancelTransfers(uint32_t index)
{
    Slot& slot = *m_slots[index];
    if (slot.writePending)
        slot.device->AbortPipe(slot.bulkOut);
    if (!slot.readPending)
        return;
    const auto frame = Mirn::Port::MakeEmptyFrame(Mirn::Port::kProtocolCtrl, 0, 0);
    try {
        if (WriteSync(index, frame.data(), uint32_t(frame.size())) != frame.size())
            return;
    } catch (const XUSBException&) {
        return;
    }
    for (int step = 0; step < kCancelAnswerSteps && slot.readPending; ++step)
        std::this_thread::sleep_for(kCancelAnswerStep);
}

} // namespace Tolk::USB
