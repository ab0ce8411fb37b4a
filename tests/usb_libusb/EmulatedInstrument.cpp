/*
 * A simulated instrument runs behind an emulated usbfs device on a thread of its own. Every change
 * goes through a queue ordered by due time: PowerOn, Unplug, frames the host writes and the
 * instrument's own Schedule calls each post an action, and Run executes it under the instrument
 * mutex. Joining the bus builds a device from the instrument's record, wiring its control-in
 * answers and bulk-out frames back to this object, then announces it with an add uevent. Leaving
 * sends a remove uevent and keeps the device among the departed, so Log can still read the last
 * one. The destructor stops the thread before taking off any device still on the bus.
 */
#include "tests/usb_libusb/EmulatedInstrument.h"

#include <algorithm>
#include <cerrno>

namespace UsbEmu {

namespace {

// idVendor sits at offset 8 of the standard device descriptor, low byte first.
constexpr size_t kVendorIdOffset = 8;
// Holds only while the interface descriptor directly follows the 9-byte configuration descriptor.
constexpr size_t kInterfaceClassOffset = 18 + 9 + 5; // device descriptor, configuration, bInterfaceClass

} // namespace

CEmulatedInstrument::CEmulatedInstrument(CUsbfsTestbed& testbed, Sim::InstrumentConfig config,
                                         Sim::USBDeviceConfig usb, Emulation emulation)
    : m_testbed(testbed), m_usb(std::move(usb)), m_emulation(std::move(emulation)), m_port(testbed.NextPort()),
      m_instrument(std::make_unique<Sim::CInstrument>(std::move(config), static_cast<Sim::IInstrumentLink&>(*this)))
{
    // Started in the body, after every member exists, since Run reads the queue at once.
    m_thread = std::thread([this] { Run(); });
}

CEmulatedInstrument::~CEmulatedInstrument()
{
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        // Set under the queue lock so Run cannot miss it between checking the flag and starting to
        // wait.
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
    // After the join no action can run, so the instrument can be destroyed without the lock.
    m_instrument.reset();
    // A device left on the bus would be found by the next host on it.
    LeaveBus();
    std::lock_guard<std::mutex> testbed(m_testbed.Mutex());
    // Cleared while holding the testbed's mutex, the lock that JoinBus and LeaveBus take around
    // the bus.
    m_departed.clear();
}

void CEmulatedInstrument::Post(uint32_t delayMs, std::function<void()> action)
{
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        // A multimap keeps actions with equal due times in the order they were inserted.
        m_actions.emplace(std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs), std::move(action));
    }
    m_wake.notify_all();
}

// Actions due at the same moment run in the order they were posted.
void CEmulatedInstrument::Run()
{
    std::unique_lock<std::mutex> queue(m_queueMutex);
    while (!m_stopping) {
        if (m_actions.empty()) {
            // No action is queued, so only a Post or the destructor ends this wait.
            m_wake.wait(queue);
            continue;
        }
        const auto first = m_actions.begin();
        if (first->first > std::chrono::steady_clock::now()) {
            // A Post of something due earlier also wakes this wait, and the loop then picks the
            // new first action.
            m_wake.wait_until(queue, first->first);
            continue;
        }
        // Taken off the queue before unlocking, so no other Post sees it; running it unlocked lets
        // the action Post through Schedule without deadlock.
        const std::function<void()> action = std::move(first->second);
        m_actions.erase(first);
        queue.unlock();
        {
            // Inspect, Log and the other readers therefore see the instrument only between
            // actions.
            std::lock_guard<std::mutex> instrument(m_instrumentMutex);
            action();
        }
        queue.lock();
    }
}

void CEmulatedInstrument::PowerOn()
{
    Post(0, [this] {
        // Checked inside the action, so a second PowerOn while it is on the bus does nothing.
        if (!m_instrument->OnBus())
            m_instrument->PowerOn();
    });
}

void CEmulatedInstrument::Unplug()
{
    Post(0, [this] {
        if (m_instrument->OnBus())
            m_instrument->Unplug();
    });
}

bool CEmulatedInstrument::FailRead(int error)
{
    std::lock_guard<std::mutex> lock(m_instrumentMutex);
    // False as well when no device is on the bus.
    return m_device && m_device->FailRead(error);
}

void CEmulatedInstrument::Inspect(const std::function<void(const Sim::CInstrument&)>& inspect)
{
    std::lock_guard<std::mutex> lock(m_instrumentMutex);
    inspect(*m_instrument);
}

void CEmulatedInstrument::SetFaults(const Sim::Faults& faults, const Sim::USBFaults& usbFaults)
{
    std::lock_guard<std::mutex> lock(m_instrumentMutex);
    m_instrument->SetFaults(faults);
    m_usb.faults = usbFaults;
}

std::vector<uint8_t> CEmulatedInstrument::LastTaken() const
{
    std::lock_guard<std::mutex> lock(m_instrumentMutex);
    return m_lastTaken;
}

std::string CEmulatedInstrument::DevNode() const
{
    std::lock_guard<std::mutex> lock(m_instrumentMutex);
    return m_devnode;
}

DeviceLog CEmulatedInstrument::Log() const
{
    std::lock_guard<std::mutex> lock(m_instrumentMutex);
    if (m_device)
        return m_device->Log();
    // An empty log when the instrument has never joined the bus.
    return m_departed.empty() ? DeviceLog{} : m_departed.back()->Log();
}

void CEmulatedInstrument::SendToHost(const uint8_t* frame, uint32_t size)
{
    // A frame is dropped when no device is on the bus.
    if (m_device)
        m_device->SendToHost(std::vector<uint8_t>(frame, frame + size));
}

// Frames from the host reach the instrument on its own thread, in the order they were written.
void CEmulatedInstrument::FromHost(std::vector<uint8_t> frame)
{
    Post(0, [this, frame = std::move(frame)] {
        // Returns before m_lastTaken is set, so LastTaken keeps its previous frame in loopback.
        if (m_emulation.loopback) {
            SendToHost(frame.data(), uint32_t(frame.size()));
            return;
        }
        m_lastTaken = frame;
        m_instrument->Receive(frame.data(), uint32_t(frame.size()));
    });
}

// The device is complete (node, descriptors, handler) before its arrival is announced: a host that looked at a
// half-made device would fail every request to it.
void CEmulatedInstrument::JoinBus(const Mirn::Port::DeviceInfo& record)
{
    std::lock_guard<std::mutex> testbed(m_testbed.Mutex());
    const uint32_t number = m_testbed.NextDeviceNumber();
    // A fresh number on each join, so a rebooted instrument appears under a new node.
    m_devnode = UsbEmu::DevNode(CUsbfsTestbed::kBus, number);
    m_sysfs = m_testbed.AddDevice(m_port, number, m_emulation.vendorId, uint16_t(record.productId),
                                  Descriptors(record));
    CUsbfsDevice::Behaviour behaviour;
    // The record is copied into the handler, so answers keep this arrival's values even after
    // later joins.
    behaviour.controlIn = [this, record](const ControlRequest& request, uint8_t* data) {
        return AnswerControl(record, request, data);
    };
    behaviour.bulkOut = [this](std::vector<uint8_t> frame) { FromHost(std::move(frame)); };
    behaviour.claimBusy = m_usb.faults.heldElsewhere;
    behaviour.kernelDriverBound = m_emulation.kernelDriverBound;
    behaviour.writesNeverComplete = m_usb.faults.writeNeverCompletes;
    // With mode 0 the open is refused for any process that is not allowed to open every file.
    behaviour.nodeMode = m_usb.faults.noPermission ? 0 : 0666;
    m_device = std::make_unique<CUsbfsDevice>(m_testbed.Get(), m_testbed.NodeFile(m_devnode), m_devnode,
                                              std::move(behaviour));
    // The add uevent comes last, once node, descriptors and handler all exist.
    umockdev_testbed_uevent(m_testbed.Get(), m_sysfs.c_str(), "add");
}

// The host may still hold the departed device open; it stays, answering as a vanished device does.
void CEmulatedInstrument::LeaveBus()
{
    if (!m_device)
        return;
    std::lock_guard<std::mutex> testbed(m_testbed.Mutex());
    m_device->Unplug();
    umockdev_testbed_uevent(m_testbed.Get(), m_sysfs.c_str(), "remove");
    umockdev_testbed_remove_device(m_testbed.Get(), m_sysfs.c_str());
    // Kept alive because the host may still hold it open.
    m_departed.push_back(std::move(m_device));
    // An empty node is how DevNode and the tests know the device is off the bus.
    m_devnode.clear();
}

std::vector<uint8_t> CEmulatedInstrument::Descriptors(const Mirn::Port::DeviceInfo& record) const
{
    std::vector<uint8_t> descriptors = Sim::DeviceDescriptor(record);
    const std::vector<uint8_t> configuration = Sim::ConfigurationDescriptor(m_usb.faults);
    descriptors.insert(descriptors.end(), configuration.begin(), configuration.end());
    // The emulated vendor id replaces the model's, low byte first.
    descriptors[kVendorIdOffset] = uint8_t(m_emulation.vendorId);
    descriptors[kVendorIdOffset + 1] = uint8_t(m_emulation.vendorId >> 8);
    descriptors[kInterfaceClassOffset] = m_emulation.interfaceClass;
    return descriptors;
}

int CEmulatedInstrument::AnswerControl(const Mirn::Port::DeviceInfo& record, const ControlRequest& request,
                                       uint8_t* data) const
{
    // The lookup ignores the index and length of the request.
    const auto replaced = m_emulation.answers.find({request.requestType, request.request, request.value});
    if (replaced == m_emulation.answers.end())
        return Sim::AnswerControlIn(record, m_usb, request.requestType, request.request, request.value,
                                    request.index, data, request.length);
    // A stall is reported as -EPIPE.
    if (!replaced->second)
        return -EPIPE;
    // Cut to the requested length: a 7-byte answer to a 255-byte read gives 7, and a longer answer
    // to a 2-byte read gives 2.
    const size_t n = std::min<size_t>(replaced->second->size(), request.length);
    std::copy_n(replaced->second->begin(), n, data);
    return int(n);
}

} // namespace UsbEmu
