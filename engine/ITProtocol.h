// The image-transfer client: reads the instrument's memory table, erases the sectors the image needs, sends the
// image in blocks with a closing checksum, and shows its progress in the window and on the instrument's display.
//
// Transfer states (awaiting an answer of the instrument) alternate with display states (a text or a progress value
// just handed to the display client, which answers at once through AfterUIText / AfterUIProgress). Without a
// display only the left column runs; without a text display the "Shown" text states are skipped.
//
//   StartTransfer ──> kAwaitingDisplay ── OnInfoRecevied, AfterUIBegin ──┐      (display present)
//         └─────────────────────────────────────────────────────────────┴──> kAwaitingInfo      CQryInfo
//   CRpyInfo ──> kErasingShown ("Erasing...") ──> kFirstProgressShown (0) ──> kAwaitingErase  CReqErase sector 0
//   CAckErase ──> kEraseProgressShown (0..30) ──> kAwaitingErase             ... once per sector
//   last CAckErase ──> kReceivingShown ("Receiving...") ──> kAwaitingBegin   CReqXfrBegin
//   CAckXfrBegin ──> kAwaitingData
//   CAckXfrData ──> kBlockProgressShown (30..100) ──> kAwaitingData          CReqXfrData, once per block
//   last block acknowledged ──> kAwaitingEnd                                 CReqXfrEnd with the checksum
//   CAckXfrEnd ──> kWritten (the display closed, then the engine told)
//   any fault on the way ──> kFailed (the engine told once, unless it heard of the fault from the port itself)
#pragma once

#include <cstdint>
#include <memory>

#include "mirn/protocol/it/ITBase.h"
#include "tolk/port/TimeoutHandler.h"
#include "tolk/protocol/ui/UIProtocol.h"

class IITFinish;
class IProgress;
namespace Mirn::Port {
class CPortUSBBase;
}

class CITProtocol : public Mirn::Protocol::IT::CITBase,
                    public Tolk::Protocol::UI::IUIFinish,
                    public Tolk::Port::CTimeoutHandler {
public:
    enum State : int32_t {
        kCreated = 0,
        kWritten = 1,
        kFailed = 2,
        kAwaitingDisplay = 3,
        kBlockProgressShown = 4,
        kErasingShown = 5,
        kFirstProgressShown = 6,
        kEraseProgressShown = 7,
        kReceivingShown = 8,
        kAwaitingInfo = 9,
        kAwaitingErase = 11,
        kAwaitingBegin = 12,
        kAwaitingData = 14,
        kAwaitingEnd = 15,
    };

    // Requests are built in the given message buffer (the engine's); itVersion is the version the instrument
    // reported for this protocol.
    CITProtocol(Mirn::Port::CPortUSBBase* port, IITFinish* finish, IProgress* progress, uint8_t* messageBuffer,
                uint32_t messageBufferSize, bool uiAvailable, int32_t itVersion);
    ~CITProtocol() override;

    // The image must stay valid until the transfer ends.
    bool StartTransfer(const uint8_t* image, uint32_t size);

    int32_t GetState() const { return m_state; }
    uint32_t GetBlockSize() const { return m_blockSize; }
    Tolk::Protocol::UI::CUIProtocol* GetDisplay() const { return m_ui.get(); }

    void AfterUIBegin(bool failed) override;
    void AfterUIEnd(bool failed) override;
    void OnInfoRecevied(bool failed, uint32_t count, const Mirn::Protocol::UI::DisplayElement* elements) override;

    void OnDisconnect() override;
    void OnError(const Mirn::Port::PortError& error) override;
    void Notify() override;

    void OnMsg(const Mirn::Protocol::IT::CReqIdentify&) override {}
    void OnMsg(const Mirn::Protocol::IT::CReqUpdRefChecksum&) override {}
    void OnMsg(const Mirn::Protocol::IT::CReqChecksum&) override {}
    void OnMsg(const Mirn::Protocol::IT::CReqMemWrite&) override {}
    void OnMsg(const Mirn::Protocol::IT::CReqMemDump&) override {}
    void OnMsg(const Mirn::Protocol::IT::CReqReset&) override {}
    void OnMsg(const Mirn::Protocol::IT::CReqErase&) override {}
    void OnMsg(const Mirn::Protocol::IT::CReqXfrEnd&) override {}
    void OnMsg(const Mirn::Protocol::IT::CReqXfrData&) override {}
    void OnMsg(const Mirn::Protocol::IT::CReqXfrBegin&) override {}
    void OnMsg(const Mirn::Protocol::IT::CQryInfo&) override {}
    void OnMsg(const Mirn::Protocol::IT::CAckIdentify&) override {}
    void OnMsg(const Mirn::Protocol::IT::CAckUpdRefChecksum&) override {}
    void OnMsg(const Mirn::Protocol::IT::CRpyChecksum&) override {}
    void OnMsg(const Mirn::Protocol::IT::CAckMemWrite&) override {}
    void OnMsg(const Mirn::Protocol::IT::CAckMemDump&) override {}
    void OnMsg(const Mirn::Protocol::IT::CAckReset& msg) override;
    void OnMsg(const Mirn::Protocol::IT::CAckErase& msg) override;
    void OnMsg(const Mirn::Protocol::IT::CAckXfrEnd& msg) override;
    void OnMsg(const Mirn::Protocol::IT::CAckXfrData& msg) override;
    void OnMsg(const Mirn::Protocol::IT::CAckXfrBegin& msg) override;
    void OnMsg(const Mirn::Protocol::IT::CRpyInfo& msg) override;

private:
    template <typename Msg>
    void SendRequest(const Msg& msg, State next);
    bool ExpectState(State expected, const char* what);
    void Fail(const wxString& text);

    void QueryMemory();
    void AfterUIText();
    void AfterUIProgress();
    void FirstErase();
    void EraseNext();
    void BeginTransfer();
    void SendNextBlock();
    void Finish();

    IProgress* m_progress;
    IITFinish* m_finish;
    Mirn::Port::CPortUSBBase* m_port;
    int32_t m_state = kCreated;
    std::unique_ptr<Tolk::Protocol::UI::CUIProtocol> m_ui;
    uint32_t m_blockSize;
    uint8_t* m_messageBuffer;
    uint32_t m_messageBufferSize;
    bool m_uiAvailable;
    bool m_hasTextDisplay = false;
    const uint8_t* m_image = nullptr;
    uint32_t m_imageSize = 0;
    uint32_t m_flashAddress = 0;
    uint32_t m_sectorsNeeded = 0;
    uint32_t m_sectorsErased = 0;
    uint32_t m_checksum = 0;
    uint32_t m_remaining = 0;
    uint32_t m_sent = 0;
    bool m_success = false;
};
