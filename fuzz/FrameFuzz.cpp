// Frames from a hostile instrument, received by the port with the program's clients registered: the update engine
// (control), a transfer (image transfer) and its display client (UI). The script also presses Update, lets reply
// timers run out, and drops and restores the link, so that frames meet the clients in their other states.
// Whatever arrives, the engine never reports a completed update: the scripted instrument never runs the carried OS.
#include <wx/init.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/ITProtocol.h"
#include "engine/UpdateEngine.h"
#include "fuzz/FuzzScript.h"
#include "fuzz/SilentProgress.h"
#include "fuzz/SmallImage.h"
#include "mirn/port/Crc16.h"
#include "mirn/port/PortUSBBase.h"
#include "tolk/protocol/ui/UIProtocol.h"
#include "tolk/usb/USBResult.h"

namespace {

using namespace Mirn::Port;

// Messages read by a transfer that the script started, over the whole run.
size_t g_transferMessages = 0;

// A transfer started by someone other than the engine; it counts the messages that reach it.
class CCountedTransfer : public CITProtocol {
public:
    using CITProtocol::CITProtocol;
    void OnMessage(Mirn::CBitStreamI& in, const MsgHeader& header) override
    {
        ++g_transferMessages;
        CITProtocol::OnMessage(in, header);
    }
};

class CWatchedProgress : public Fuzz::CSilentProgress {
public:
    void ShowMessage(const wxString& text) override
    {
        if (text == "Update completed successfully.") {
            std::fputs("an instrument that never ran the carried OS was reported updated\n", stderr);
            std::abort();
        }
    }
};

// Whoever started the transfer that is not the engine's; it only listens.
class CQuietFinish : public IITFinish {
public:
    void ITProtocolFinished(bool) override {}
    void CodeSectionStarted(uint32_t) override {}
    void GetDeviceInfo(uint32_t& productId, uint16_t& bootVersion, uint16_t& bootBuild) override
    {
        productId = 37, bootVersion = 100, bootBuild = 3;
    }
};

// A port open to an instrument whose frames the script supplies; what the clients send goes nowhere.
class CScriptPort : public CPortUSBBase {
public:
    explicit CScriptPort(uint32_t maxMessageSize) : CPortUSBBase(DeviceFilter{{37}, 0})
    {
        m_record.productId = 37;
        // The probe holds every instrument's largest message to one frame before any client sees it.
        m_record.maxMessageSize = std::min(maxMessageSize, kMaxFrameSize);
    }

    int32_t Send(CProtocolBase*, Mirn::CBitStreamO&) override { return m_open ? m_nextTag++ : -1; }
    int32_t SendSync(CProtocolBase*, Mirn::CBitStreamO&) override { return m_open ? 0 : 1; }
    std::string GetLinkErrorText(const PortError& error) const override
    {
        return Tolk::USB::LinkErrorText(error.code, error.detail);
    }
    bool IsOpen() const override { return m_open; }
    const DeviceInfo* GetDeviceRecord() const override { return m_open ? &m_record : nullptr; }
    void Close() override { Disconnect(); }

    void Connect()
    {
        if (m_open)
            return;
        m_open = true;
        AnnounceConnect(m_record);
    }
    void Disconnect()
    {
        if (!m_open)
            return;
        m_open = false;
        AnnounceDisconnect();
    }
    void Deliver(const std::vector<uint8_t>& frame)
    {
        if (m_open)
            DeliverFrame(frame.data(), uint32_t(frame.size()));
    }
    void Fail(const PortError& error) { NotifyError(error); }

private:
    DeviceInfo m_record;
    bool m_open = false;
    int32_t m_nextTag = 1;
};

std::vector<uint8_t> Sealed(std::vector<uint8_t> frame)
{
    if (frame.size() < kEmptyFrameSize)
        return frame;
    const uint32_t n = uint32_t(frame.size());
    const std::array<uint8_t, 4> length = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
    std::copy(length.begin(), length.end(), frame.begin());
    const uint16_t crc = Crc16(frame.data(), n - kFrameTrailerSize);
    frame[n - 2] = uint8_t(crc >> 8);
    frame[n - 1] = uint8_t(crc);
    return frame;
}

class CFrameRig {
public:
    explicit CFrameRig(Fuzz::CScriptReader& script)
        : m_flags(script.Byte()), m_port(script.Long())
    {
        const auto& image = Fuzz::SmallImage();
        m_port.Connect();
        m_engine = std::make_unique<CUpdateEngine>(&m_progress, &m_port);
        m_engine->CheckImage(image.data(), uint32_t(image.size()));
        // The transfer only writes its requests into the buffer, so one buffer serves every run.
        static std::vector<uint8_t> buffer(kMaxFrameSize);
        const bool display = (m_flags & 0x10) != 0;
        m_transfer = std::make_unique<CCountedTransfer>(&m_port, &m_finish, &m_progress, buffer.data(),
                                                        uint32_t(buffer.size()), display, (m_flags & 0x0F) % 5);
        if (m_flags & Fuzz::kTransferHoldsSlot)
            m_port.RegisterProtocol(m_transfer.get());
        m_transfer->StartTransfer(image.data(), uint32_t(image.size()));
    }

    void Run(Fuzz::CScriptReader& script)
    {
        while (!script.AtEnd())
            Step(script);
    }

private:
    void Step(Fuzz::CScriptReader& script)
    {
        switch (Fuzz::FrameStep(script.Byte() % uint8_t(Fuzz::FrameStep::Count))) {
        case Fuzz::FrameStep::RawFrame: m_port.Deliver(script.Bytes(script.Word())); break;
        case Fuzz::FrameStep::SealedFrame: m_port.Deliver(Sealed(script.Bytes(script.Word()))); break;
        case Fuzz::FrameStep::StartUpdate:
            m_engine->StartUpdate(Fuzz::SmallImage().data(), uint32_t(Fuzz::SmallImage().size()));
            break;
        case Fuzz::FrameStep::Timeout: RunOut(script.Byte()); break;
        case Fuzz::FrameStep::Disconnect: m_port.Disconnect(); break;
        case Fuzz::FrameStep::Connect: m_port.Connect(); break;
        case Fuzz::FrameStep::PortError: m_port.Fail({script.Byte(), int32_t(script.Long())}); break;
        case Fuzz::FrameStep::Count: break;
        }
    }

    // A timer that is waiting runs out, as the toolkit would let it.
    void RunOut(uint8_t which)
    {
        CITProtocol* engineTransfer = m_engine->GetTransfer();
        Tolk::Port::CTimeoutHandler* const timers[] = {
            m_engine.get(),
            engineTransfer,
            engineTransfer ? engineTransfer->GetDisplay() : nullptr,
            m_transfer.get(),
            m_transfer->GetDisplay(),
        };
        Tolk::Port::CTimeoutHandler* timer = timers[which % std::size(timers)];
        if (timer && timer->IsRunning()) {
            timer->Stop();
            timer->Notify();
        }
    }

    uint8_t m_flags;
    CWatchedProgress m_progress;
    CQuietFinish m_finish;
    CScriptPort m_port;
    std::unique_ptr<CUpdateEngine> m_engine;
    std::unique_ptr<CCountedTransfer> m_transfer;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static wxInitializer wx; // the clients' reply timers need the toolkit's base
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::CScriptReader script(data, size);
    CFrameRig rig(script);
    rig.Run(script);
    return 0;
}

extern "C" int FuzzReplayVerdict()
{
    std::printf("messages read by the script's transfer: %zu\n", g_transferMessages);
    if (g_transferMessages == 0) {
        std::fputs("no frame reached the image-transfer client\n", stderr);
        return 1;
    }
    return 0;
}
