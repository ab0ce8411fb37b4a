#include "tolk/usb/USBMan.h"

#include <algorithm>
#include <cerrno>

#include "tolk/usb/Probe.h"
#include "tolk/usb/StreamCallback.h"
#include "tolk/usb/USBManSlot.h"

namespace Tolk::USB {

int CUSBDeviceDriverList::IndexOf(const std::string& path) const
{
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].path == path)
            return int(i);
    return -1;
}

void CUSBDeviceDriverList::Remove(const std::string& path)
{
    const int index = IndexOf(path);
    if (index >= 0)
        m_entries.erase(m_entries.begin() + index);
}

const std::string& CUSBDeviceDriverList::ClassOf(const std::string& path) const
{
    static const std::string none;
    const int index = IndexOf(path);
    return index >= 0 ? m_entries[size_t(index)].interfaceClass : none;
}

CUSBMan::CUSBMan(IFactoryCallback& callback, uint32_t slotCount, IPlatform& platform)
    : m_callback(callback), m_platform(platform), m_rescanTimer(this, kRescanTimerId),
      m_settleTimer(this, kSettleTimerId)
{
    for (uint32_t i = 0; i < slotCount; ++i)
        m_slots.push_back(std::make_unique<Slot>());
    Bind(wxEVT_TIMER, &CUSBMan::OnRescanTimer, this, kRescanTimerId);
    Bind(wxEVT_TIMER, &CUSBMan::OnSettleTimer, this, kSettleTimerId);
    m_platform.SetListener(this);
}

// Notices stop first, so nothing new is queued; then every device closes, which waits for its completions.
CUSBMan::~CUSBMan()
{
    m_platform.SetListener(nullptr);
    m_rescanTimer.Stop();
    m_settleTimer.Stop();
    for (uint32_t i = 0; i < m_slots.size(); ++i)
        try {
            ClosePort(i);
        } catch (const XUSBException&) {
        }
}

int32_t CUSBMan::NextWriteTag()
{
    static std::mutex lock;
    static int32_t counter = 0;
    std::lock_guard<std::mutex> hold(lock);
    const int32_t tag = counter;
    counter = counter >= 0x7FFFFFFD ? 0 : counter + 1;
    return tag;
}

void CUSBMan::ScheduleRescan() { m_rescanTimer.StartOnce(kRescanDelayMs); }

CUSBMan::Slot* CUSBMan::SlotAt(uint32_t slot) const { return slot < m_slots.size() ? m_slots[slot].get() : nullptr; }

const Mirn::Port::DeviceInfo* CUSBMan::GetDeviceRecord(uint32_t slot) const
{
    const Slot* s = SlotAt(slot);
    return s ? s->info.get() : nullptr;
}

bool CUSBMan::IsOpen(uint32_t slot) const
{
    const Slot* s = SlotAt(slot);
    return s && s->open && s->device;
}

bool CUSBMan::IsUsed(uint32_t slot) const
{
    const Slot* s = SlotAt(slot);
    return s && !s->path.empty();
}

std::string CUSBMan::GetPath(uint32_t slot) const
{
    const Slot* s = SlotAt(slot);
    return s ? s->path : std::string();
}

void CUSBMan::SetInUse(uint32_t slot, bool inUse)
{
    const Slot* s = SlotAt(slot);
    if (s && s->info)
        s->info->inUse = inUse;
}

// The platform's notices come on its own threads; they are handled on the GUI thread.
void CUSBMan::OnDeviceSetChanged()
{
    CallAfter([this] { ScheduleRescan(); });
}
void CUSBMan::OnSuspend()
{
    CallAfter([this] { Suspend(); });
}
void CUSBMan::OnResume()
{
    CallAfter([this] { Resume(); });
}

std::vector<CUSBDeviceDriverList::Entry> CUSBMan::BuildDeviceList()
{
    std::vector<CUSBDeviceDriverList::Entry> list;
    for (const InterfaceClassRow& row : InterfaceClasses()) {
        std::vector<std::string> paths;
        if (const int error = m_platform.ListInterfaces(row.guid, paths)) {
            m_callback.OnManagerError({kBuildDeviceListFailed, error});
            continue;
        }
        for (std::string& path : paths)
            list.push_back({std::move(path), row.guid});
    }
    return list;
}

void CUSBMan::OnRescanTimer(wxTimerEvent&) { Rescan(); }

void CUSBMan::OnSettleTimer(wxTimerEvent&)
{
    m_state = kNormal;
    ScheduleRescan();
}

void CUSBMan::Rescan()
{
    const auto current = BuildDeviceList();
    auto present = [&current](const std::string& path) {
        return std::any_of(current.begin(), current.end(), [&path](const auto& e) { return e.path == path; });
    };
    std::vector<std::string> removed;
    for (const auto& known : m_known.Entries())
        if (!present(known.path))
            removed.push_back(known.path);
    std::vector<CUSBDeviceDriverList::Entry> added;
    for (const auto& entry : current)
        if (m_known.IndexOf(entry.path) < 0)
            added.push_back(entry);
    for (const std::string& path : removed)
        HandleRemoval(path);
    for (const auto& entry : added)
        HandleArrival(entry);
}

// A device that arrived while every slot was taken has no slot; it is forgotten too, so that it is found again
// when it comes back.
void CUSBMan::HandleRemoval(const std::string& path)
{
    auto it = std::find_if(m_slots.begin(), m_slots.end(), [&path](const auto& s) { return s->path == path; });
    if (it == m_slots.end()) {
        m_known.Remove(path);
        return;
    }
    Slot& slot = **it;
    const int32_t index = int32_t(it - m_slots.begin());
    if (slot.open && slot.device && slot.callback)
        slot.callback->OnDeviceGone();
    m_known.Remove(path);
    try {
        ClosePort(uint32_t(index));
    } catch (const XUSBException&) {
    }
    ClearSlot(slot);
    m_callback.OnDeviceRemoved(index);
}

void CUSBMan::ClearSlot(Slot& slot)
{
    slot.path.clear();
    slot.device.reset();
    slot.info.reset();
    slot.callback = nullptr;
    slot.eventCapable = 0;
    slot.open = slot.readPending = slot.writePending = slot.closing = false;
    slot.interruptPipe = slot.bulkIn = slot.bulkOut = 0;
    slot.writeUserValue = 0;
    slot.writeTag = -1;
    ++slot.generation;
}

int CUSBMan::FreeSlot() const
{
    for (size_t i = 0; i < m_slots.size(); ++i)
        if (m_slots[i]->path.empty())
            return int(i);
    return -1;
}

void CUSBMan::HandleArrival(const CUSBDeviceDriverList::Entry& entry)
{
    m_known.Add(entry.path, entry.interfaceClass);
    const int index = FreeSlot();
    if (index < 0)
        return;
    Slot& slot = *m_slots[size_t(index)];
    slot.info = std::make_unique<Mirn::Port::DeviceInfo>();
    slot.info->slotIndex = uint8_t(index);
    slot.path = entry.path;
    int error = 0;
    switch (QueryDeviceCapabilities(entry.path, entry.interfaceClass, *slot.info, &error)) {
    case kProbeComplete:
        slot.eventCapable = slot.info->eventCapable;
        m_callback.OnDeviceArrived(index);
        break;
    case kProbeIncomplete:
        // While the system settles after a resume, a device may answer only in part: it is probed again. Else the
        // device stays as it is, and whoever may be after it hears which read failed.
        if (m_state == kSettling) {
            slot.info.reset();
            slot.path.clear();
            m_known.Remove(entry.path);
        } else {
            m_callback.OnDeviceError(index, {kIdentifyFailed, error});
        }
        break;
    case kProbeAccessDenied:
        m_callback.OnDeviceError(index, {kAlreadyOpened, error});
        break;
    case kProbeNoPermission:
        m_callback.OnDeviceError(index, {kOpenFailed, error});
        break;
    case kProbeRefused:
        break;
    }
}

CUSBMan::ProbeResult CUSBMan::QueryDeviceCapabilities(const std::string& path, const std::string& interfaceClass,
                                                      Mirn::Port::DeviceInfo& info, int* systemError)
{
    const InterfaceClassRow* row = FindInterfaceClass(interfaceClass);
    if (!row) {
        m_callback.OnManagerError({kUndefinedProductType, 0});
        return kProbeRefused;
    }
    const uint8_t slotIndex = info.slotIndex;
    info = DefaultRecord(*row);
    info.slotIndex = slotIndex;
    // Only the WinUSB family is served here; the legacy drivers exist on another platform.
    if (!row->winUSB)
        return kProbeRefused;
    std::unique_ptr<IDevice> device;
    if (const int error = m_platform.Open(path, device)) {
        if (systemError)
            *systemError = error;
        IdentifyUnopened(path, info);
        return error == EBUSY ? kProbeAccessDenied : error == EACCES ? kProbeNoPermission : kProbeRefused;
    }
    const bool complete = ProbeWinUSBDevice(*device, info, systemError);
    device.reset();
    if (info.productId >= 3 && info.productId <= 5)
        info.eventCapable = 0;
    return complete ? kProbeComplete : kProbeIncomplete;
}

// A device that cannot be opened keeps the ids the system read from its descriptor, so that it is not taken for
// the instrument; without them its product is unknown.
void CUSBMan::IdentifyUnopened(const std::string& path, Mirn::Port::DeviceInfo& info)
{
    uint16_t vendorId = 0, productId = 0;
    if (m_platform.Identify(path, vendorId, productId) == 0) {
        info.vendorId = vendorId;
        info.productId = productId;
    } else {
        info.productId = Mirn::Port::kUnknownProduct;
    }
}

// Devices are closed and reported removed before the system sleeps.
void CUSBMan::Suspend()
{
    m_rescanTimer.Stop();
    for (const auto& entry : BuildDeviceList())
        HandleRemoval(entry.path);
}

// After a resume the system re-announces its devices slowly: rescan every second until it settles.
void CUSBMan::Resume()
{
    m_state = kSettling;
    m_settleTimer.StartOnce(kSettleMs);
    m_rescanTimer.Start(kResumeRescanMs, wxTIMER_CONTINUOUS);
}

} // namespace Tolk::USB
