// The simulated bus's devices and the handles that open them: what a device's pipes hold, and the checks every
// operation on a handle makes before it reaches the instrument. Only the bus includes this.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <utility>

#include "sim/SimUSB.h"

namespace Sim {

using Tolk::USB::Completion;
using Tolk::USB::Pipe;
using Tolk::USB::PipeType;

// One queued transfer: the pipe, the buffer and size for a read, and the completion. A parked
// write is stored with a null buffer, which is never read because only bulk-in transfers are
// delivered to.
struct Transfer {
    uint8_t pipe;
    uint8_t* buffer;
    uint32_t size;
    Completion done;
};

// One device on the bus: the instrument and what its pipes hold. Everything here runs with the bus locked.
class CSimUSB::CDevice final : public IInstrumentLink {
public:
    // The instrument is built with this device as its link, so everything it sends, schedules,
    // joins or leaves goes through the methods below.
    CDevice(CSimUSB& bus, const InstrumentConfig& config, const USBDeviceConfig& usb)
        : usb(usb), instrument(config, *this), m_bus(bus)
    {
    }

    void SendToHost(const uint8_t* frame, uint32_t size) override
    {
        // The frame is copied, so the instrument's buffer may change once this returns. It is
        // delivered at once if a read waits; otherwise it is held in m_toHost.
        m_toHost.emplace_back(frame, frame + size);
        Deliver();
    }
    // Every transfer of a device that left fails as a vanished device's do.
    void LeaveBus() override
    {
        // The hook is exchanged out before it runs, so it fires only once, and it runs before any
        // of the state below changes.
        if (onLeave)
            std::exchange(onLeave, nullptr)();
        present = false;
        path.clear();
        // Frames not yet read are dropped, so a read made after the device comes back never
        // receives them.
        m_toHost.clear();
        // Pending transfers get ENODEV completions queued; these run after the current bus action,
        // with the lock released.
        Fail(ENODEV);
        opened = false;
        m_bus.DeviceSetChanged();
    }
    void JoinBus(const Mirn::Port::DeviceInfo& joined) override
    {
        record = joined;
        // Addresses come from a counter on the bus, so each join gives a fresh number and path.
        // For example, the third join anywhere on the bus gets address 3 and the path
        // sim/usb/001/003.
        address = m_bus.m_nextAddress++;
        char name[32];
        std::snprintf(name, sizeof name, "sim/usb/001/%03u", address);
        path = name;
        present = true;
        m_bus.DeviceSetChanged();
    }
    void Schedule(uint32_t delayMs, std::function<void()> action) override { m_bus.Post(delayMs, std::move(action)); }

    // A handle stores the address it saw at open as its generation. After a leave, or a rejoin
    // under a new address, this stays false for that handle.
    bool IsAlive(uint32_t generation) const { return present && address == generation; }

    void AddTransfer(Transfer transfer)
    {
        m_pending.push_back(std::move(transfer));
        // A read error that FailRead stored while no read waited is spent on this transfer. The
        // exchange clears it, so it fails only one read.
        if (m_readError)
            FailRead(std::exchange(m_readError, 0));
        else if (!m_toHost.empty())
            m_bus.Post(0, [this] { Deliver(); });
    }
    // Ends the outstanding bulk-in transfer with the error; without one, the next.
    void FailRead(int error)
    {
        // Only the first pending bulk-in read fails; reads on other pipes and any later reads stay
        // pending.
        auto read = std::find_if(m_pending.begin(), m_pending.end(), [](const Transfer& t) {
            return t.pipe == kBulkInPipe;
        });
        if (read == m_pending.end()) {
            // With no read waiting, the error is kept for AddTransfer to apply to the next one. It
            // replaces any error stored before.
            m_readError = error;
            return;
        }
        m_bus.Complete([done = std::move(read->done), error] { done(error, 0); });
        m_pending.erase(read);
    }
    std::vector<Transfer> TakeTransfers(uint8_t pipe)
    {
        std::vector<Transfer> taken;
        // stable_partition keeps the other pipes' transfers at the front in their order and moves
        // this pipe's transfers to the back, again in their order, where they are moved out.
        auto split = std::stable_partition(m_pending.begin(), m_pending.end(),
                                           [pipe](const Transfer& t) { return t.pipe != pipe; });
        std::move(split, m_pending.end(), std::back_inserter(taken));
        m_pending.erase(split, m_pending.end());
        return taken;
    }

    USBDeviceConfig usb;
    CInstrument instrument;
    std::vector<std::vector<uint8_t>> received;
    Mirn::Port::DeviceInfo record;
    std::function<void()> onLeave; // runs once, the first time the device leaves the bus
    std::string path;
    uint32_t address = 0;
    bool present = false;
    bool opened = false;

private:
    // A frame waits in the device until the host reads; one frame completes one read.
    void Deliver()
    {
        auto read = std::find_if(m_pending.begin(), m_pending.end(), [](const Transfer& t) {
            return t.pipe == kBulkInPipe;
        });
        // Delivery needs both a waiting read and a waiting frame, so whichever of the two arrives
        // second triggers it.
        if (read == m_pending.end() || m_toHost.empty())
            return;
        Transfer transfer = std::move(*read);
        m_pending.erase(read);
        std::vector<uint8_t> frame = std::move(m_toHost.front());
        m_toHost.pop_front();
        // A frame larger than the read's buffer is dropped and the read fails with EOVERFLOW and
        // zero bytes; for example, a 600-byte frame against a 512-byte read copies nothing.
        if (frame.size() > transfer.size) {
            m_bus.Complete([done = transfer.done] { done(EOVERFLOW, 0); });
            return;
        }
        std::copy(frame.begin(), frame.end(), transfer.buffer);
        m_bus.Complete([done = transfer.done, n = uint32_t(frame.size())] { done(0, n); });
    }
    void Fail(int error)
    {
        // Each completion is moved into the queue, so after clear() nothing is left that could be
        // completed twice.
        for (Transfer& t : m_pending)
            m_bus.Complete([done = std::move(t.done), error] { done(error, 0); });
        m_pending.clear();
    }

    CSimUSB& m_bus;
    std::vector<Transfer> m_pending;
    std::deque<std::vector<uint8_t>> m_toHost;
    int m_readError = 0;
};

// An open device. It stays tied to the device's presence at open time: once the device has left, or come back
// under a new address, every operation fails with ENODEV.
class CSimUSB::CHandle : public Tolk::USB::IDevice {
public:
    // The generation is the device's address at open time; IsAlive compares against it on each
    // call.
    CHandle(CSimUSB& bus, CDevice& device) : m_bus(bus), m_device(device), m_generation(device.address) {}

    ~CHandle() override
    {
        // The pending transfers on each of the three pipes are cancelled with ECANCELED before the
        // handle goes away.
        for (uint8_t pipe : {kInterruptPipe, kBulkInPipe, kBulkOutPipe})
            AbortPipe(pipe);
        std::lock_guard<std::mutex> lock(m_bus.m_mutex);
        // After the device left and rejoined, the opened flag may belong to a newer handle, so
        // only a handle of the current generation clears it.
        if (m_device.address == m_generation)
            m_device.opened = false;
    }

    int ControlIn(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                  uint16_t length) override
    {
        std::lock_guard<std::mutex> lock(m_bus.m_mutex);
        if (!m_device.IsAlive(m_generation))
            return -ENODEV;
        return AnswerControlIn(m_device.record, m_device.usb, requestType, request, value, index, data, length);
    }

    std::vector<Pipe> GetPipes() override
    {
        std::lock_guard<std::mutex> lock(m_bus.m_mutex);
        // The pipe list depends only on the device's faults and is built without an alive check;
        // noBulkOut drops the bulk-out pipe.
        std::vector<Pipe> pipes{{kBulkInPipe, PipeType::Bulk}, {kInterruptPipe, PipeType::Interrupt}};
        if (!m_device.usb.faults.noBulkOut)
            pipes.push_back({kBulkOutPipe, PipeType::Bulk});
        return pipes;
    }

    int StartRead(uint8_t pipe, uint8_t* buffer, uint32_t size, Completion done) override
    {
        std::lock_guard<std::mutex> lock(m_bus.m_mutex);
        if (!m_device.IsAlive(m_generation))
            return ENODEV;
        const USBFaults& faults = m_device.usb.faults;
        // These faults refuse the read at once with EIO; nothing is queued and done is never
        // called.
        if ((pipe == kInterruptPipe && faults.interruptReadFails) || (pipe == kBulkInPipe && faults.bulkReadFails))
            return EIO;
        m_device.AddTransfer({pipe, buffer, size, std::move(done)});
        return 0;
    }

    // The instrument takes the frame in the bus's next turn; the write completes before it answers.
    int StartWrite(uint8_t pipe, const uint8_t* data, uint32_t size, Completion done) override
    {
        std::lock_guard<std::mutex> lock(m_bus.m_mutex);
        if (!m_device.IsAlive(m_generation))
            return ENODEV;
        if (m_device.usb.faults.writeNeverCompletes) {
            // The write is parked as a pending transfer. Its completion runs only when AbortPipe
            // cancels it or the device leaves.
            m_device.AddTransfer({pipe, nullptr, size, std::move(done)});
            return 0;
        }
        // The data are copied into the action, so the caller's buffer need not outlive this call.
        m_bus.Post(0, [this, frame = std::vector<uint8_t>(data, data + size), done = std::move(done)] {
            // The device may leave between StartWrite and the bus's turn. In that case the write
            // fails with ENODEV and the instrument never sees the frame.
            if (!m_device.IsAlive(m_generation)) {
                m_bus.Complete([done] { done(ENODEV, 0); });
                return;
            }
            // The write's completion is queued before the instrument receives the frame, so any
            // read the instrument completes in reply is queued behind it and runs after it.
            m_bus.Complete([done, n = uint32_t(frame.size())] { done(0, n); });
            if (m_bus.m_logging)
                m_device.received.push_back(frame);
            m_device.instrument.Receive(frame.data(), uint32_t(frame.size()));
        });
        return 0;
    }

    int WriteSync(uint8_t pipe, const uint8_t* data, uint32_t size, uint32_t timeoutMs, uint32_t& written) override
    {
        struct Outcome {
            std::mutex mutex;
            std::condition_variable done;
            bool finished = false;
            int error = 0;
            uint32_t written = 0;
        };
        // The outcome is shared with the completion, so a completion that runs after a timeout
        // still writes to live memory.
        auto outcome = std::make_shared<Outcome>();
        const int error = StartWrite(pipe, data, size, [outcome](int e, uint32_t n) {
            std::lock_guard<std::mutex> lock(outcome->mutex);
            outcome->finished = true;
            outcome->error = e;
            outcome->written = n;
            outcome->done.notify_all();
        });
        // If the write cannot be started, its error is returned at once, without waiting.
        if (error)
            return error;
        std::unique_lock<std::mutex> lock(outcome->mutex);
        if (!outcome->done.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return outcome->finished; })) {
            // The lock is released before aborting because cancelling calls the completion, which
            // takes this same mutex.
            lock.unlock();
            // Aborting cancels a parked write, such as one held under writeNeverCompletes, and its
            // completion runs with ECANCELED; this call still returns ETIMEDOUT.
            AbortPipe(pipe);
            return ETIMEDOUT;
        }
        written = outcome->written;
        return outcome->error;
    }

    void AbortPipe(uint8_t pipe) override
    {
        std::vector<Transfer> cancelled;
        {
            std::unique_lock<std::mutex> lock(m_bus.m_mutex);
            // Waiting for m_completing to reach zero means any completions the bus thread had
            // already taken have finished before the cancelled ones run.
            m_bus.m_idle.wait(lock, [this] { return m_bus.m_completing == 0; });
            // A handle from an earlier generation cancels nothing, so the transfers of the
            // device's new life are left alone.
            if (m_device.address == m_generation)
                cancelled = m_device.TakeTransfers(pipe);
        }
        // The cancelled completions run here, on the caller's thread, after the bus lock is
        // released.
        for (Transfer& t : cancelled)
            t.done(ECANCELED, 0);
    }

private:
    CSimUSB& m_bus;
    CDevice& m_device;
    uint32_t m_generation;
};

} // namespace Sim
