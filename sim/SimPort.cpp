#include "sim/SimPort.h"

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "tolk/usb/USBResult.h"

namespace Sim {

namespace {

double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

} // namespace

CSimPort::CSimPort(Mirn::Port::DeviceFilter filter) : CPortUSBBase(std::move(filter)) {}

void CSimPort::At(uint64_t time, std::function<void()> action)
{
    m_waiting.emplace(std::make_pair(time, m_sequence++), std::move(action));
}

void CSimPort::Schedule(uint32_t delayMs, std::function<void()> action) { At(m_now + delayMs, std::move(action)); }

bool CSimPort::RunOne()
{
    if (m_waiting.empty())
        return false;
    auto first = m_waiting.begin();
    m_now = first->first.first;
    const std::function<void()> action = std::move(first->second);
    m_waiting.erase(first);
    action();
    return true;
}

size_t CSimPort::RunUntilIdle()
{
    size_t ran = 0;
    while (RunOne())
        ++ran;
    return ran;
}

// A write to a device that is not there fails as a bulk write does, and so does a frame larger than one transfer.
int32_t CSimPort::Send(Mirn::Port::CProtocolBase*, Mirn::CBitStreamO& out)
{
    if (!m_open || !m_instrument || out.GetPos() / 8 > Mirn::Port::kMaxFrameSize) {
        NotifyError({Tolk::USB::kPortBulkWriteFailed, ENODEV});
        return -1;
    }
    std::vector<uint8_t> frame(out.GetData(), out.GetData() + out.GetPos() / 8);
    if (m_keepFrames)
        m_frames.push_back({true, frame});
    Schedule(0, [this, frame = std::move(frame)] {
        const double start = ThreadCpuSeconds();
        m_instrument->Receive(frame.data(), uint32_t(frame.size()));
        m_instrumentSeconds += ThreadCpuSeconds() - start;
    });
    return m_nextTag++;
}

int32_t CSimPort::SendSync(Mirn::Port::CProtocolBase* sender, Mirn::CBitStreamO& out)
{
    return Send(sender, out) < 0 ? 1 : 0;
}

std::string CSimPort::GetLinkErrorText(const Mirn::Port::PortError& error) const
{
    return Tolk::USB::LinkErrorText(error.code, error.detail);
}

void CSimPort::Close()
{
    NotifyDisconnect();
    m_open = false;
}

// Frames reach the host as a completed bulk read does: later, and only while the port is open.
void CSimPort::SendToHost(const uint8_t* frame, uint32_t size)
{
    std::vector<uint8_t> bytes(frame, frame + size);
    if (m_keepFrames)
        m_frames.push_back({false, bytes});
    Schedule(0, [this, bytes = std::move(bytes)] {
        if (!m_open)
            return;
        DeliverFrame(bytes.data(), uint32_t(bytes.size()));
    });
}

// The pending bulk read fails when the device goes, then the stream closes; it is unbound before the port hears.
void CSimPort::LeaveBus()
{
    Schedule(0, [this] {
        if (!m_open)
            return;
        if (m_readFailsOnLeave)
            NotifyError({Tolk::USB::kPortBulkReadFailed, ENODEV});
        m_open = false;
        m_bound = false;
        AnnounceDisconnect();
    });
}

void CSimPort::JoinBus(const Mirn::Port::DeviceInfo& record)
{
    Schedule(0, [this, record] {
        if (m_open || !m_filter.Matches(record))
            return;
        m_record = record;
        // The cable stands in for the USB stack, whose probe holds the instrument's claim to one frame.
        m_record.maxMessageSize = std::min(record.maxMessageSize, Mirn::Port::kMaxFrameSize);
        m_bound = true;
        m_open = true;
        AnnounceConnect(m_record);
    });
}

} // namespace Sim
