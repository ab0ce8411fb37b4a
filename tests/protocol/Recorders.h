// Protocols of the three families that record every message they receive, and the helpers that build, send and
// take apart frames for the message tests.
#pragma once

#include <cstdint>
#include <memory>
#include <typeindex>
#include <vector>

#include "mirn/protocol/ctrl/CtrlBase.h"
#include "mirn/protocol/it/ITBase.h"
#include "mirn/protocol/ui/UIBase.h"
#include "tests/support/LoopbackPort.h"

namespace ProtocolTest {

using Bytes = std::vector<uint8_t>;

// The whole frame a message writes.
Bytes WriteFrame(const Mirn::Port::CMsgBase& msg);
// Writes the message and sends it through its protocol; returns the frame.
Bytes SendMsg(const Mirn::Port::CMsgBase& msg);
// The bytes between header and trailer.
Bytes Payload(const Bytes& frame);
// A frame with a correct length word and check value around any header and payload, in a buffer of exactly its
// size, so that a read past its end is caught by the sanitizer.
Bytes MakeFrame(uint32_t protocolId, uint32_t version, uint32_t messageId, const Bytes& payload);

// A port that asks for the 7-bit form of every field, as a port over a 7-bit link would.
class CSevenBitPort final : public CLoopbackPort {
public:
    void WriteHeader(Mirn::Port::CProtocolBase* protocol, Mirn::CBitStreamO& out, uint32_t messageId,
                     bool* sevenBit) override;
    void ReadHeader(Mirn::Port::CProtocolBase* protocol, Mirn::CBitStreamI& in, uint32_t messageId,
                    Mirn::Port::MsgHeader* header) override;
};

// One received message: its class, a copy (byte blocks inside it point into a buffer that is gone), and the frame
// it wrote while its handler ran.
struct Received {
    std::type_index type;
    std::shared_ptr<const Mirn::Port::CMsgBase> msg;
    Bytes rewritten;
};

// Registers with the port for its lifetime and records every message handed to it.
template <typename Base>
class CRecording : public Base {
public:
    template <typename... Args>
    explicit CRecording(Mirn::Port::CPortUSBBase& port, Args... args) : Base(&port, args...), m_port(port)
    {
        m_port.RegisterProtocol(this);
    }
    ~CRecording() override { m_port.UnregisterProtocol(this); }

    const std::vector<Received>& All() const { return m_received; }

    // The last message of that class received, or null.
    template <typename Msg>
    const Msg* Last() const
    {
        for (auto it = m_received.rbegin(); it != m_received.rend(); ++it)
            if (it->type == typeid(Msg))
                return static_cast<const Msg*>(it->msg.get());
        return nullptr;
    }

protected:
    template <typename Msg>
    void Record(const Msg& msg)
    {
        m_received.push_back({typeid(Msg), std::make_shared<Msg>(msg), WriteFrame(msg)});
    }

private:
    Mirn::Port::CPortUSBBase& m_port;
    std::vector<Received> m_received;
};

class CCtrlRecorder final : public CRecording<Mirn::Protocol::Ctrl::CCtrlBase> {
public:
    using CRecording::CRecording;
    void OnMsg(const Mirn::Protocol::Ctrl::CReqSetSerial& msg) override { Record(msg); }
    void OnMsg(const Mirn::Protocol::Ctrl::CQryVersionSpec& msg) override { Record(msg); }
    void OnMsg(const Mirn::Protocol::Ctrl::CReqBoot& msg) override { Record(msg); }
    void OnMsg(const Mirn::Protocol::Ctrl::CReqReboot& msg) override { Record(msg); }
    void OnMsg(const Mirn::Protocol::Ctrl::CQryProtocol& msg) override { Record(msg); }
    void OnMsg(const Mirn::Protocol::Ctrl::CQryVersion& msg) override { Record(msg); }
    void OnMsg(const Mirn::Protocol::Ctrl::CAckSetSerial& msg) override { Record(msg); }
    void OnMsg(const Mirn::Protocol::Ctrl::CRpyVersionSpec& msg) override { Record(msg); }
    void OnMsg(const Mirn::Protocol::Ctrl::CRpyProtocol& msg) override { Record(msg); }
    void OnMsg(const Mirn::Protocol::Ctrl::CRpyVersion& msg) override { Record(msg); }
};

class CITRecorder final : public CRecording<Mirn::Protocol::IT::CITBase> {
public:
    using CRecording::CRecording;
    void OnMsg(const Mirn::Protocol::IT::CReqIdentify& msg) override { Record(msg); }
    void OnMsg(const Mirn::Protocol::IT::CReqUpdRefChecksum& msg) override { Record(msg); }
    void OnMsg(const Mirn::Protocol::IT::CReqChecksum& msg) override { Record(msg); }
    void OnMsg(const Mirn::Protocol::IT::CReqMemWrite& msg) override { Record(msg); }
    void OnMsg(const Mirn::Protocol::IT::CReqMemDump& msg) override { Record(msg); }
    void OnMsg(const Mirn::Protocol::IT::CReqReset& msg) override { Record(msg); }
    void OnMsg(const Mirn::Protocol::IT::CReqErase& msg) override { Record(msg); }
    void OnMsg(const Mirn::Protocol::IT::CReqXfrEnd& msg) override { Record(msg); }
    void OnMsg(const Mirn::Protocol::IT::CReqXfrData& msg) override { Record(msg); }
    void OnMsg(const Mirn::Protocol::IT::CReqXfrBegin& msg) override { Record(msg); }
    void OnMsg(const Mirn::Protocol::IT::CQryInfo& msg) override { Record(msg); }
    void OnMsg(const Mirn::Protocol::IT::CAckIdentify& msg) override { Record(msg); }
    void OnMsg(const Mirn::Protocol::IT::CAckUpdRefChecksum& msg) override { Record(msg); }
    void OnMsg(const Mirn::Protocol::IT::CRpyChecksum& msg) override { Record(msg); }
    void OnMsg(const Mirn::Protocol::IT::CAckMemWrite& msg) override { Record(msg); }
    void OnMsg(const Mirn::Protocol::IT::CAckMemDump& msg) override { Record(msg); }
    void OnMsg(const Mirn::Protocol::IT::CAckReset& msg) override { Record(msg); }
    void OnMsg(const Mirn::Protocol::IT::CAckErase& msg) override { Record(msg); }
    void OnMsg(const Mirn::Protocol::IT::CAckXfrEnd& msg) override { Record(msg); }
    void OnMsg(const Mirn::Protocol::IT::CAckXfrData& msg) override { Record(msg); }
    void OnMsg(const Mirn::Protocol::IT::CAckXfrBegin& msg) override { Record(msg); }
    void OnMsg(const Mirn::Protocol::IT::CRpyInfo& msg) override { Record(msg); }
};

class CUIRecorder final : public CRecording<Mirn::Protocol::UI::CUIBase> {
public:
    using CRecording::CRecording;
    void OnMsg(const Mirn::Protocol::UI::CReqProgress& msg) override { Record(msg); }
    void OnMsg(const Mirn::Protocol::UI::CReqText& msg) override { Record(msg); }
    void OnMsg(const Mirn::Protocol::UI::CQryInfo& msg) override { Record(msg); }
    void OnMsg(const Mirn::Protocol::UI::CReqEnd& msg) override { Record(msg); }
    void OnMsg(const Mirn::Protocol::UI::CReqBegin& msg) override { Record(msg); }
    void OnMsg(const Mirn::Protocol::UI::CRpyInfo& msg) override { Record(msg); }
    void OnMsg(const Mirn::Protocol::UI::CAckEnd& msg) override { Record(msg); }
    void OnMsg(const Mirn::Protocol::UI::CAckBegin& msg) override { Record(msg); }
};

// The three families on one port; the IT side speaks the given version.
struct Wire {
    Wire(CLoopbackPort& port, int32_t itVersion) : port(port), ctrl(port), it(port, itVersion), ui(port) {}

    size_t ReceivedCount() const { return ctrl.All().size() + it.All().size() + ui.All().size(); }
    // What the family of that protocol id received.
    const std::vector<Received>& ReceivedBy(uint32_t protocolId) const;

    CLoopbackPort& port;
    CCtrlRecorder ctrl;
    CITRecorder it;
    CUIRecorder ui;
};

} // namespace ProtocolTest
