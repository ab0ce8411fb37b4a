// The application's side of the UI protocol: it asks the instrument for its display elements, opens and closes a
// period of display use, and shows texts and progress there. It serves one owner, the image-transfer client.
#pragma once

#include <cstdint>
#include <memory>

#include "mirn/protocol/ui/UIBase.h"
#include "tolk/port/TimeoutHandler.h"

class wxString;

namespace Tolk::Protocol::UI {

class IUIFinish {
public:
    virtual void AfterUIBegin(bool failed) = 0;
    virtual void AfterUIEnd(bool failed) = 0;
    virtual void OnInfoRecevied(bool failed, uint32_t count, const Mirn::Protocol::UI::DisplayElement* elements) = 0;
    virtual ~IUIFinish() = default;
};

class CUIProtocol : public Mirn::Protocol::UI::CUIBase, public Tolk::Port::CTimeoutHandler {
public:
    enum State : int32_t { kIdle = 1, kAwaitingInfo = 2, kAwaitingBegin = 3, kAwaitingEnd = 4, kFailed = 5 };
    // Results of the requests.
    enum Result : int32_t { kSent = 0, kBusy = 2, kNoDisplay = 3 };

    static constexpr uint32_t kBufferSize = 4096;

    // Registers with the port at once.
    CUIProtocol(Mirn::Port::CPortBase* port, IUIFinish* finish);
    ~CUIProtocol() override;

    int32_t SendQryInfo();
    int32_t SendBegin();
    int32_t SendEnd();
    int32_t SendProgress(int32_t percent);
    int32_t SendText(const wxString& text);

    int32_t GetState() const { return m_state; }

    void OnDisconnect() override;
    void OnError(const Mirn::Port::PortError& error) override;
    void Notify() override;

    void OnMsg(const Mirn::Protocol::UI::CReqProgress&) override {}
    void OnMsg(const Mirn::Protocol::UI::CReqText&) override {}
    void OnMsg(const Mirn::Protocol::UI::CQryInfo&) override {}
    void OnMsg(const Mirn::Protocol::UI::CReqEnd&) override {}
    void OnMsg(const Mirn::Protocol::UI::CReqBegin&) override {}
    void OnMsg(const Mirn::Protocol::UI::CRpyInfo& msg) override;
    void OnMsg(const Mirn::Protocol::UI::CAckEnd& msg) override;
    void OnMsg(const Mirn::Protocol::UI::CAckBegin& msg) override;

private:
    int32_t Refusal(bool needsDisplay) const;
    void SendMessage(const Mirn::Port::CMsgBase& msg);
    void Request(const Mirn::Port::CMsgBase& msg, State next);

    std::unique_ptr<uint8_t[]> m_buffer;
    IUIFinish* m_finish;
    int32_t m_state = kIdle;
    uint32_t m_elementCount = 0;
    Mirn::Protocol::UI::DisplayElement m_elements[Mirn::Protocol::UI::CRpyInfo::kMaxElements];
};

} // namespace Tolk::Protocol::UI
