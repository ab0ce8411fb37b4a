// The USB manager: finds the maker's devices, probes each one into its DeviceInfo, keeps one slot per device
// present and tells the factory when a device arrives, leaves or fails. It also owns the slots' pipe I/O, which
// the duplex stream uses. Everything but the transfer completions runs on the GUI thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <wx/event.h>
#include <wx/timer.h>

#include "mirn/port/DeviceInfo.h"
#include "mirn/port/PortUSBBase.h"
#include "tolk/usb/Platform.h"
#include "tolk/usb/USBEvents.h"

namespace Tolk::USB {

class IStreamCallback;

// The largest transfer in either direction: one frame.
constexpr uint32_t kMaxTransferSize = Mirn::Port::kMaxFrameSize;

// The device paths the manager has seen, with the interface class each was found under.
class CUSBDeviceDriverList {
public:
    struct Entry {
        std::string path;
        std::string interfaceClass;
    };

    int IndexOf(const std::string& path) const;
    void Add(const std::string& path, const std::string& interfaceClass) { m_entries.push_back({path, interfaceClass}); }
    void Remove(const std::string& path);
    const std::string& ClassOf(const std::string& path) const;
    size_t Count() const { return m_entries.size(); }
    const std::vector<Entry>& Entries() const { return m_entries; }

private:
    std::vector<Entry> m_entries;
};

class CUSBMan : public wxEvtHandler, private IPlatformListener {
public:
    // Probe results.
    enum ProbeResult { kProbeComplete = 0, kProbeAccessDenied = 1, kProbeRefused = 2, kProbeIncomplete = 3,
                       kProbeNoPermission = 4 };
    enum State { kNormal = 0, kSettling = 2 };

    static constexpr int kRescanTimerId = 0;
    static constexpr int kSettleTimerId = 1;
    static constexpr int kRescanDelayMs = 250;
    static constexpr int kResumeRescanMs = 1000;
    static constexpr int kSettleMs = 10000;

    CUSBMan(IFactoryCallback& callback, uint32_t slotCount, IPlatform& platform);
    ~CUSBMan() override;

    // Rescans 250 ms from now; a burst of calls gives one rescan after the last.
    void ScheduleRescan();

    const Mirn::Port::DeviceInfo* GetDeviceRecord(uint32_t slot) const;
    bool IsOpen(uint32_t slot) const;
    bool IsUsed(uint32_t slot) const;
    // The device path of a used slot, else empty.
    std::string GetPath(uint32_t slot) const;
    uint32_t SlotCount() const { return uint32_t(m_slots.size()); }
    void SetInUse(uint32_t slot, bool inUse);
    size_t Count() const { return m_known.Count(); }
    int GetState() const { return m_state; }
    const CUSBDeviceDriverList& GetKnownDevices() const { return m_known; }
    // Interface classes and their paths, the table's classes in order.
    std::vector<CUSBDeviceDriverList::Entry> BuildDeviceList();

    // Fills info from the device at path: one of the probe results; a refused open leaves its system error.
    ProbeResult QueryDeviceCapabilities(const std::string& path, const std::string& interfaceClass,
                                        Mirn::Port::DeviceInfo& info, int* systemError = nullptr);

    // Pipe I/O of a slot; each throws XUSBException as the stream's operations describe.
    void OpenPort(uint32_t slot, IStreamCallback* callback, bool startReading);
    void ClosePort(uint32_t slot);
    bool ReadAsync(uint32_t slot);
    int32_t WriteAsync(uint32_t slot, const uint8_t* data, uint32_t size, uint64_t userValue);
    uint32_t WriteSync(uint32_t slot, const uint8_t* data, uint32_t size);

    // The sleep notices, as the platform gives them.
    void Suspend();
    void Resume();

    // The timers, so that tests can make them expire.
    wxTimer& RescanTimer() { return m_rescanTimer; }
    wxTimer& SettleTimer() { return m_settleTimer; }

    // The process-wide write-tag counter: each asynchronous write takes the next tag.
    static int32_t NextWriteTag();

private:
    struct Slot;

    void OnDeviceSetChanged() override;
    void OnSuspend() override;
    void OnResume() override;

    void OnRescanTimer(wxTimerEvent& event);
    void OnSettleTimer(wxTimerEvent& event);
    void Rescan();
    void HandleRemoval(const std::string& path);
    void HandleArrival(const CUSBDeviceDriverList::Entry& entry);
    void ClearSlot(Slot& slot);
    void IdentifyUnopened(const std::string& path, Mirn::Port::DeviceInfo& info);
    int FreeSlot() const;
    Slot* SlotAt(uint32_t slot) const;

    // The pipe machinery behind OpenPort and ClosePort.
    void DiscoverPipes(Slot& slot);
    int StartInterruptRead(uint32_t index);
    void OnReadComplete(uint32_t index, uint32_t generation, int error, uint32_t transferred);
    void OnWriteComplete(uint32_t index, int error, uint32_t transferred);
    void RearmRead(uint32_t index, uint32_t generation, bool halted);
    void UndoOpen(Slot& slot);
    void UpdateSleepDelay();
    void CancelTransfers(uint32_t index);
    void ReleaseDevice(Slot& slot);

    IFactoryCallback& m_callback;
    IPlatform& m_platform;
    CUSBDeviceDriverList m_known;
    wxTimer m_rescanTimer;
    wxTimer m_settleTimer;
    int m_state = kNormal;
    std::vector<std::unique_ptr<Slot>> m_slots;
};

} // namespace Tolk::USB
