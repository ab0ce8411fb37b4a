// The host's end of a simulated cable: a port with the status operations of a USB port, over an instrument model.
// Frames and the instrument's timed actions run in order of a simulated clock, one at a time, so a whole update
// runs without waiting for real time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "mirn/port/PortUSBBase.h"
#include "sim/Instrument.h"

namespace Sim {

class CSimPort : public Mirn::Port::CPortUSBBase, public IInstrumentLink {
public:
    explicit CSimPort(Mirn::Port::DeviceFilter filter);

    // The instrument on this port's bus; it joins when powered on.
    void Attach(CInstrument& instrument) { m_instrument = &instrument; }

    int32_t Send(Mirn::Port::CProtocolBase* sender, Mirn::CBitStreamO& out) override;
    int32_t SendSync(Mirn::Port::CProtocolBase* sender, Mirn::CBitStreamO& out) override;
    std::string GetLinkErrorText(const Mirn::Port::PortError& error) const override;
    bool IsOpen() const override { return m_open; }
    const Mirn::Port::DeviceInfo* GetDeviceRecord() const override { return m_bound ? &m_record : nullptr; }
    void Close() override;

    void SendToHost(const uint8_t* frame, uint32_t size) override;
    void LeaveBus() override;
    void JoinBus(const Mirn::Port::DeviceInfo& record) override;
    void Schedule(uint32_t delayMs, std::function<void()> action) override;

    // Whether a device that leaves makes the pending read fail before the stream closes (as it does on USB).
    void SetReadFailsOnLeave(bool fails) { m_readFailsOnLeave = fails; }
    // Reports a failure of the link to every protocol, as the USB layer would.
    void InjectError(const Mirn::Port::PortError& error) { NotifyError(error); }

    // Runs the earliest waiting action; false when nothing waits.
    bool RunOne();
    // Runs actions until nothing waits; returns how many ran.
    size_t RunUntilIdle();
    uint64_t Now() const { return m_now; }

    // Every frame that crossed the cable, in order.
    struct Frame {
        bool toInstrument;
        std::vector<uint8_t> bytes;
    };
    const std::vector<Frame>& Frames() const { return m_frames; }
    void KeepFrames(bool keep) { m_keepFrames = keep; }

    // The processor time the instrument spent on the host's frames, so that a benchmark can count the host alone.
    double InstrumentCpuSeconds() const { return m_instrumentSeconds; }

private:
    void At(uint64_t time, std::function<void()> action);

    CInstrument* m_instrument = nullptr;
    Mirn::Port::DeviceInfo m_record;
    bool m_open = false;
    bool m_bound = false;
    int32_t m_nextTag = 1;
    uint64_t m_now = 0;
    uint64_t m_sequence = 0;
    std::map<std::pair<uint64_t, uint64_t>, std::function<void()>> m_waiting;
    std::vector<Frame> m_frames;
    bool m_keepFrames = true;
    bool m_readFailsOnLeave = true;
    double m_instrumentSeconds = 0;
};

} // namespace Sim
