#include "engine/ITProtocol.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "engine/IProgress.h"
#include "engine/Checksum.h"
#include "engine/IITFinish.h"
#include "mirn/port/PortUSBBase.h"

using namespace Mirn::Protocol::IT;

namespace {

constexpr int kReplyTimeoutMs = 60000;
constexpr uint32_t kMaxBlockSize = 65536;
constexpr uint32_t kLengthFieldSize = 4;
constexpr uint32_t kFlash = 0;

wxString Unexpected(const char* what, int32_t state)
{
    return wxString::Format("Unexpected %s. State seems broken (%d).", what, state);
}

} // namespace

CITProtocol::CITProtocol(Mirn::Port::CPortUSBBase* port, IITFinish* finish, IProgress* progress,
                         uint8_t* messageBuffer, uint32_t messageBufferSize, bool uiAvailable, int32_t itVersion)
    : CITBase(port, itVersion),
      m_progress(progress),
      m_finish(finish),
      m_port(port),
      m_messageBuffer(messageBuffer),
      m_messageBufferSize(messageBufferSize),
      m_uiAvailable(uiAvailable)
{
    // Unsigned on purpose: a buffer smaller than the framing gives the largest block, whose requests then do not
    // fit the buffer and fail to send instead of going out empty.
    const uint32_t overhead = port->GetHeaderSize() + port->GetTrailerSize() + kLengthFieldSize;
    m_blockSize = std::min(messageBufferSize - overhead, kMaxBlockSize);
}

CITProtocol::~CITProtocol()
{
    m_port->UnregisterProtocol(this);
    m_ui.reset();
}

template <typename Msg>
void CITProtocol::SendRequest(const Msg& msg, State next)
{
    Mirn::CBitStreamO out(m_messageBuffer, m_messageBufferSize * 8);
    msg.Write(out);
    m_state = next;
    Send(out);
    // A send that fails reports it at once and leaves the failed state behind: then no answer is awaited.
    if (m_state == next)
        StartTimeout(kReplyTimeoutMs);
}

// Every failure ends in the failed state; the first one also ends the transfer for the engine, so that it does not
// wait for an instrument that will not answer any more. A failure raised by a callback finds an answer still
// awaited: its time-out would later replace the reason shown.
void CITProtocol::Fail(const wxString& text)
{
    StopTimeout();
    // The display waited on the transfer's behalf: its time-out would only replace the reason given here.
    if (m_ui)
        m_ui->StopTimeout();
    const bool wasRunning = m_state != kWritten && m_state != kFailed;
    m_state = kFailed;
    m_success = false;
    if (!text.empty())
        m_progress->ShowMessage(text);
    if (wasRunning)
        m_finish->ITProtocolFinished(false);
}

bool CITProtocol::ExpectState(State expected, const char* what)
{
    StopTimeout();
    if (m_state == expected)
        return true;
    Fail(Unexpected(what, m_state));
    return false;
}

bool CITProtocol::StartTransfer(const uint8_t* image, uint32_t size)
{
    m_success = false;
    m_image = image;
    m_imageSize = size;
    if (!m_uiAvailable) {
        QueryMemory();
        return true;
    }
    m_state = kAwaitingDisplay;
    m_ui.reset();
    m_ui = std::make_unique<Tolk::Protocol::UI::CUIProtocol>(m_port, this);
    m_ui->SendQryInfo();
    return true;
}

void CITProtocol::OnInfoRecevied(bool, uint32_t count, const Mirn::Protocol::UI::DisplayElement* elements)
{
    m_hasTextDisplay = false;
    for (uint32_t i = 0; i < count; ++i)
        if (elements[i].kind == Mirn::Protocol::UI::DisplayElement::kKindText)
            m_hasTextDisplay = true;
    if (m_state != kAwaitingDisplay) {
        Fail(Unexpected("OnInfoRecevied", m_state));
        return;
    }
    if (m_ui->SendBegin() != 0)
        AfterUIBegin(true);
}

void CITProtocol::AfterUIBegin(bool)
{
    if (m_state != kAwaitingDisplay) {
        Fail(Unexpected("AfterUIBegin", m_state));
        return;
    }
    QueryMemory();
}

void CITProtocol::QueryMemory() { SendRequest(CQryInfo(this), kAwaitingInfo); }

void CITProtocol::OnMsg(const CRpyInfo& msg)
{
    if (!ExpectState(kAwaitingInfo, "CRpyInfo message"))
        return;
    // A count the table cannot hold comes without entries; a sector size of 0 gives no number of sectors.
    const MemoryGroup& flash = msg.groups[kFlash];
    const MemoryEntry& entry = flash.entries[0];
    if (flash.count == 0 || flash.count > MemoryGroup::kMaxEntries || entry.sectorSize == 0) {
        Fail("ERROR: Instrument reports no usable flash memory.");
        return;
    }
    m_flashAddress = entry.startAddress;
    m_sectorsNeeded = uint32_t(std::ceil(double(m_imageSize) / entry.sectorSize));
    m_sectorsErased = 0;
    if (m_sectorsNeeded > entry.sectorCount) {
        const uint32_t memory = entry.sectorCount * entry.sectorSize;
        m_progress->ShowStatus(wxString::Format("Error: File is too big! Memory is only %d KB.", int(memory >> 10)));
        Fail({});
        return;
    }
    if (!m_uiAvailable) {
        FirstErase();
    } else if (m_hasTextDisplay) {
        m_state = kErasingShown;
        m_ui->SendText("Erasing...");
        AfterUIText();
    } else {
        m_state = kFirstProgressShown;
        m_ui->SendProgress(0);
        AfterUIProgress();
    }
}

void CITProtocol::AfterUIText()
{
    if (m_state == kErasingShown) {
        m_state = kFirstProgressShown;
        m_ui->SendProgress(0);
        AfterUIProgress();
    } else if (m_state == kReceivingShown) {
        BeginTransfer();
    } else {
        Fail(Unexpected("AfterUIText", m_state));
    }
}

void CITProtocol::AfterUIProgress()
{
    if (m_state == kBlockProgressShown)
        SendNextBlock();
    else if (m_state == kFirstProgressShown)
        FirstErase();
    else if (m_state == kEraseProgressShown)
        EraseNext();
    else
        Fail("ERROR: Progress sending failed");
}

void CITProtocol::FirstErase()
{
    m_progress->ShowMessage("Freeing space for update...");
    m_progress->SetProgress(0);
    EraseNext();
}

void CITProtocol::EraseNext()
{
    CReqErase erase(this);
    erase.memoryType = kFlash;
    erase.secondWord = 0;
    erase.sector = m_sectorsErased;
    SendRequest(erase, kAwaitingErase);
}

void CITProtocol::OnMsg(const CAckErase& msg)
{
    if (!ExpectState(kAwaitingErase, "CAckErase message"))
        return;
    if (msg.status != 0) {
        m_progress->ShowStatus(wxString::Format("Erase sector %d failed", int(m_sectorsErased)));
        Fail({});
        return;
    }
    ++m_sectorsErased;
    if (m_sectorsErased < m_sectorsNeeded) {
        const int percent = int(30ull * m_sectorsErased / m_sectorsNeeded);
        m_progress->SetProgress(percent);
        if (m_uiAvailable) {
            m_state = kEraseProgressShown;
            m_ui->SendProgress(percent);
            AfterUIProgress();
        } else {
            EraseNext();
        }
        return;
    }
    // The bar jumps to 50 when the last sector is erased and falls back to 30 with the first block's
    // acknowledgement: intended, the window has always shown it so, and the erase ends on the half mark.
    m_progress->SetProgress(50);
    // Gives the instrument a moment after its last erase before the transfer is announced.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (m_hasTextDisplay) {
        m_state = kReceivingShown;
        m_ui->SendText("Receiving...");
        AfterUIText();
    } else {
        BeginTransfer();
    }
}

void CITProtocol::BeginTransfer()
{
    m_progress->ShowMessage("Sending update...");
    m_success = false;
    m_checksum = 0;
    m_remaining = m_imageSize;
    m_sent = 0;
    CReqXfrBegin begin(this);
    begin.memoryType = kFlash;
    begin.secondWord = 0;
    begin.address = m_flashAddress;
    begin.length = m_imageSize;
    SendRequest(begin, kAwaitingBegin);
}

void CITProtocol::OnMsg(const CAckXfrBegin& msg)
{
    if (!ExpectState(kAwaitingBegin, "CAckXfrBegin message"))
        return;
    if (msg.status != 0) {
        Fail("ERROR: Unable to initiate data transfer.");
        return;
    }
    m_state = kAwaitingData;
    // The first block follows the begin acknowledgement as if a block had been acknowledged.
    CAckXfrData first(this);
    first.status = 0;
    OnMsg(first);
}

void CITProtocol::OnMsg(const CAckXfrData& msg)
{
    if (!ExpectState(kAwaitingData, "CAckXfrData message"))
        return;
    if (msg.status != 0) {
        // Every block but the last is a whole one, so the bytes sent tell which block was refused.
        Fail(wxString::Format("ERROR: Instrument refused data block %u (status %u).", (m_sent - 1) / m_blockSize,
                              unsigned(msg.status)));
        return;
    }
    const int percent = int(30.0 + 70.0 * double(m_imageSize - m_remaining) / double(m_imageSize));
    m_progress->SetProgress(percent);
    if (m_uiAvailable) {
        m_state = kBlockProgressShown;
        m_ui->SendProgress(percent);
        AfterUIProgress();
    } else {
        SendNextBlock();
    }
}

void CITProtocol::SendNextBlock()
{
    if (m_remaining == 0) {
        CReqXfrEnd end(this);
        end.checksum = uint16_t(m_checksum);
        SendRequest(end, kAwaitingEnd);
        return;
    }
    // Blocks are written into the request straight from the image, which stays put for the whole transfer.
    const uint32_t n = std::min(m_blockSize, m_remaining);
    CReqXfrData data(this);
    data.data = m_image + m_sent;
    data.length = n;
    m_checksum += Checksum16(data.data, n);
    m_sent += n;
    m_remaining -= n;
    SendRequest(data, kAwaitingData);
}

void CITProtocol::OnMsg(const CAckXfrEnd& msg)
{
    if (!ExpectState(kAwaitingEnd, "CAckXfrEnd message"))
        return;
    if (msg.status != 0) {
        Fail(wxString::Format("ERROR: Instrument refused the end of the transfer (status %u).", unsigned(msg.status)));
        return;
    }
    m_state = kWritten;
    m_success = true;
    Finish();
}

void CITProtocol::Finish()
{
    if (m_uiAvailable && m_ui->SendEnd() == 0)
        return; // AfterUIEnd finishes
    m_finish->ITProtocolFinished(m_success);
}

void CITProtocol::AfterUIEnd(bool) { m_finish->ITProtocolFinished(m_success); }

void CITProtocol::OnMsg(const CAckReset&) { StopTimeout(); }

void CITProtocol::Notify() { Fail("ERROR: Timeout: No reply from synth"); }

// The instrument has gone: the engine reports the lost contact, and nothing this client waits for will come.
void CITProtocol::OnDisconnect()
{
    if (m_state == kWritten || m_state == kFailed)
        return;
    StopTimeout();
    m_state = kFailed;
}

// The engine hears of the same error from the port and ends the update itself. The answer being waited for will
// not come, so its time-out would only report the failure a second time.
void CITProtocol::OnError(const Mirn::Port::PortError& error)
{
    if (m_state == kWritten)
        return;
    StopTimeout();
    m_progress->ShowMessage(
        wxString::Format("CITProtocol::OnError %d (%s)", int(error.code), ErrorText(error).c_str()));
    m_state = kFailed;
}
