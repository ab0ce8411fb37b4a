/*
 * Drives an update as a state machine over m_state, which every port callback, time-out and reply
 * branches on. Requests go out through SendMessage into m_buffer, sized by CheckReady from the
 * port, and Request adds a reply time-out. A version chain runs on connect, and StartUpdate makes
 * sure the update image runs. HandOver then builds a CITProtocol on the same buffer, and its
 * finish reboots into the OS, whose reported version must match the pair CheckImage stored. Every
 * failure passes through Fail, which records where it happened.
 */
#include "engine/UpdateEngine.h"

#include <algorithm>

#include <wx/app.h>
#include <wx/string.h>

#include "engine/IProgress.h"
#include "engine/CabFile.h"
#include "engine/Checksum.h"
#include "engine/ITProtocol.h"
#include "engine/ImageReport.h"
#include "engine/UpdateHost.h"
#include "mirn/Product.h"
#include "mirn/port/PortUSBBase.h"
#include "mirn/protocol/MessageNames.h"
#include "tolk/usb/USBResult.h"

// On Windows the toolkit's headers bring windows.h, which renames SendMessage to SendMessageW.
#ifdef SendMessage
#undef SendMessage
#endif

using namespace Mirn::Protocol::Ctrl;
using Mirn::kInstrumentName;
using Mirn::Protocol::ImageKindName;

CUpdateEngine::CUpdateEngine(IProgress* progress, Mirn::Port::CPortUSBBase* port)
    : CCtrlBase(port), m_progress(progress), m_port(port)
{
    // From here the port delivers control messages and the connect, disconnect and error callbacks
    // to this engine.
    port->RegisterProtocol(this);
}

CUpdateEngine::~CUpdateEngine()
{
    // Unregistering first stops the port from calling this engine while its members are torn down.
    m_port->UnregisterProtocol(this);
    m_buffer.reset();
    m_transfer.reset();
}

bool CUpdateEngine::CheckImage(const uint8_t* image, uint32_t size)
{
    // The global CheckImage reports to the user; only a pass replaces the expected pair, so a
    // failed check leaves the earlier expectation in place.
    const ImageCheckResult result = ::CheckImage(*m_progress, image, size);
    if (result.verdict != ImageVerdict::Pass)
        return false;
    m_expectedVersion = result.version;
    m_expectedBuild = result.build;
    return true;
}

bool CUpdateEngine::IsBusy() const { return m_state != kIdle && m_state != kFailed; }

const Mirn::Port::DeviceInfo& CUpdateEngine::Record() const
{
    const Mirn::Port::DeviceInfo* record = m_port->GetDeviceRecord();
    // Without a record, as on a closed port, the empty DeviceInfo is returned, so callers read its
    // fields without a null check.
    return record ? *record : Mirn::Port::DeviceInfo::Empty();
}

wxString CUpdateEngine::ProductText() const { return wxString(Record().product); }

bool CUpdateEngine::CheckReady()
{
    // A failed engine refuses too: kFailed is left only on the instrument's next departure (see
    // HandleDisconnect).
    if (m_state != kIdle) {
        m_progress->ShowMessage("Cannot process files if not idle.");
        return false;
    }
    if (!m_port->IsOpen()) {
        m_progress->ShowMessage(wxString::Format("ERROR: No %s connected.", kInstrumentName));
        return false;
    }
    // The transfer client of an earlier update borrowed the old buffer: it goes with it.
    m_transfer.reset();
    // The blocks are sized from this buffer; the probe has already held the instrument's largest message to the
    // largest frame.
    m_bufferSize = m_port->GetMaxMessageSize();
    m_buffer = std::make_unique<uint8_t[]>(m_bufferSize);
    return true;
}

// The state is set before the send, so that an error raised while sending is judged against it.
void CUpdateEngine::SendMessage(const Mirn::Port::CMsgBase& msg, State next)
{
    m_state = next;
    // Without a buffer nothing is sent, yet the state has already moved to next.
    if (!m_buffer)
        return;
    // The stream's capacity is given in bits, hence the factor 8.
    Mirn::CBitStreamO out(m_buffer.get(), m_bufferSize * 8);
    msg.Write(out);
    Send(out);
}

// A send that fails reports it at once and leaves the failed state behind: then no answer is awaited.
void CUpdateEngine::Request(const Mirn::Port::CMsgBase& msg, State next, int timeoutMs)
{
    SendMessage(msg, next);
    // m_state differs from next only when something during the send moved it, such as a failure
    // passed to Fail.
    if (m_state == next)
        StartTimeout(timeoutMs);
}

// The instrument acknowledges a reboot by leaving the bus, and the wait for it covers its way back too.
void CUpdateEngine::Reboot(uint32_t kind, State next)
{
    CReqReboot reboot(this);
    reboot.imageKind = kind;
    Request(reboot, next, m_rebootWaitMs);
}

void CUpdateEngine::QueryVersionSpec(uint32_t kind, State next)
{
    CQryVersionSpec query(this);
    query.imageKind = kind;
    Request(query, next);
}

// The answer arrives in OnMsg(CRpyVersion).
void CUpdateEngine::QueryRunningImage() { Request(CQryVersion(this), kAskingRunning); }

void CUpdateEngine::OnConnect()
{
    const Mirn::Port::DeviceInfo& record = Record();
    HandleConnect(record.osVersion, record.osBuild);
}

void CUpdateEngine::OnDisconnect()
{
    // Clears the device line before the state-specific handling.
    m_progress->ShowDetails(wxString());
    HandleDisconnect();
}

void CUpdateEngine::HandleConnect(uint32_t version, uint32_t build)
{
    switch (m_state) {
    case kIdle:
        // CheckReady allocates the message buffer before the first query; without it SendMessage
        // would send nothing.
        CheckReady();
        QueryVersionSpec(kImageOS, kAskingOS);
        break;
    case kRebootingToUpdate:
        // Back from the reboot into update mode: ask again which image runs.
        QueryRunningImage();
        break;
    case kAwaitingRestart:
        // Only the low 16 bits are compared, as the image check yields 16-bit fields; a reported
        // version of 65536 + 123 matches an expected 123.
        if (uint16_t(version) == uint16_t(m_expectedVersion) && uint16_t(build) == uint16_t(m_expectedBuild)) {
            StopTimeout();
            m_progress->ShowMessage("Update completed successfully.");
            m_state = kIdle;
            // An application that does not implement IUpdateHost is simply not told.
            if (auto* host = dynamic_cast<IUpdateHost*>(wxAppConsole::GetInstance()))
                host->OnUpdateDone();
        } else {
            Fail(wxString::Format("ERROR: Update seems to have failed. %s has version %d, build %d", ProductText(),
                                  int(version), int(build)));
        }
        break;
    default:
        // Any other state fails without a text, so the message already shown stays.
        Fail({});
        break;
    }
}

void CUpdateEngine::OnMsg(const CRpyVersionSpec& msg)
{
    // The time-out is cleared whatever the state; a reply no state asked for is ignored without
    // failing.
    StopTimeout();
    // Each reply stores one image kind and asks for the next: OS, boot, update, then TP.
    switch (m_state) {
    case kAskingOS:
        StoreVersionSpec(kImageOS, msg);
        QueryVersionSpec(kImageBoot, kAskingBoot);
        break;
    case kAskingBoot:
        StoreVersionSpec(kImageBoot, msg);
        QueryVersionSpec(kImageUpdate, kAskingUpdate);
        break;
    case kAskingUpdate:
        StoreVersionSpec(kImageUpdate, msg);
        QueryVersionSpec(kImageTP, kAskingTP);
        break;
    case kAskingTP: {
        StoreVersionSpec(kImageTP, msg);
        m_state = kIdle;
        ReportVersions();
        m_progress->EnableStart(true);
        const VersionPair& os = m_versions[kImageOS];
        // StoreVersionSpec leaves both fields at kUnknown when no version came, so the line is
        // then skipped.
        if (os.version != kUnknown && os.build != kUnknown)
            m_progress->ShowStatus(wxString::Format("Your current OS is %s.", FormatOsVersion(os.version, os.build)));
        break;
    }
    default:
        break;
    }
}

void CUpdateEngine::StoreVersionSpec(uint32_t kind, const CRpyVersionSpec& answer)
{
    // A missing version resets the pair, so numbers from an earlier connection never linger.
    if (answer.status == CRpyVersionSpec::kStatusNoVersion) {
        m_progress->ShowStatus(wxString("Connected, but unable to get ") + ImageKindName(kind) +
                               " version and build.");
        m_versions[kind] = VersionPair{};
    } else {
        m_versions[kind] = VersionPair{answer.version, answer.build};
    }
}

void CUpdateEngine::ReportVersions()
{
    const Mirn::Port::DeviceInfo& record = Record();
    wxString line = wxString::Format("%s %s (HW %d): ", wxString(record.product), ImageKindName(record.imageKind),
                                     int(record.request1));
    const uint32_t kinds[] = {kImageBoot, kImageUpdate, kImageOS, kImageTP};
    for (uint32_t kind : kinds) {
        const VersionPair& pair = m_versions[kind];
        line += wxString::Format(" %s ", ImageKindName(kind));
        // "n/a" only when both are unknown; a pair with one unknown prints it as a number.
        if (pair.version == kUnknown && pair.build == kUnknown)
            line += "n/a";
        else
            line += wxString::Format("v%.02f b%d", pair.version / 100.0, int(pair.build));
        // TP comes last, so it gets no separator.
        if (kind != kImageTP)
            line += ", ";
    }
    m_progress->ShowDetails(line);
}

bool CUpdateEngine::StartUpdate(const uint8_t* image, uint32_t size)
{
    // The image is kept before the readiness check; HandOver later sends it.
    m_image = image;
    m_imageSize = size;
    // CheckReady also drops any earlier transfer client and reallocates the buffer.
    if (!CheckReady())
        return false;
    if (!CCabFile(image, size).IsValid()) {
        m_progress->ShowStatus("ERROR: CAB-file header is invalid.");
        m_progress->ShowMessage("ERROR: CAB-file header is invalid.");
        return false;
    }
    // Sending erases the instrument's OS first: an image that fails its check, or another than the one whose
    // version a completed update must show, would leave the instrument without a working OS.
    const ImageCheckResult check = CheckOsImage(image, size);
    if (check.verdict != ImageVerdict::Pass || check.version != m_expectedVersion || check.build != m_expectedBuild) {
        m_progress->ShowMessage("ERROR: The OS image failed its check and is not sent.");
        return false;
    }
    // A fresh count allows one reboot into update mode per update.
    m_rebootAttempts = 0;
    QueryRunningImage();
    return true;
}

void CUpdateEngine::OnMsg(const CRpyVersion& msg)
{
    StopTimeout();
    // Unexpected fails the engine and shows the state number.
    if (m_state != kAskingRunning) {
        Unexpected("CRpyVersion message");
        return;
    }
    // Already in update mode: go straight to the protocol query.
    if (msg.imageKind == kImageUpdate) {
        Request(CQryProtocol(this), kAskingProtocols);
    } else if (m_rebootAttempts != 0) {
        Fail("ERROR: Synth is still not in update mode after reboot.");
    } else {
        ++m_rebootAttempts;
        // The instrument answers by leaving the bus; HandleDisconnect then moves to
        // kRebootingToUpdate, and the next connect asks again.
        Reboot(kImageUpdate, kRebootAsked);
    }
}

void CUpdateEngine::HandleDisconnect()
{
    switch (m_state) {
    case kIdle:
        // Whether the port still holds a record decides between naming the product and asking for
        // a connection.
        if (m_port->GetDeviceRecord())
            m_progress->ShowMessage(wxString::Format("%s disconnected.", ProductText()));
        else
            m_progress->ShowMessage(wxString::Format("Please connect your %s to the USB port.", kInstrumentName));
        m_progress->EnableStart(false);
        break;
    case kFailed:
        // A failed engine becomes idle once the instrument leaves, so its next connect starts the
        // version chain.
        m_state = kIdle;
        break;
    case kRebootAsked:
        m_progress->ShowMessage("Rebooting to update mode...");
        m_state = kRebootingToUpdate;
        // The reboot wait replaces the reply time-out; Notify reports these states as a reboot
        // that did not return.
        StartTimeout(m_rebootWaitMs);
        break;
    case kRestartAsked:
        m_progress->ShowMessage("Waiting for reboot to complete...");
        m_state = kAwaitingRestart;
        StartTimeout(m_rebootWaitMs);
        break;
    default:
        if (m_port->GetDeviceRecord())
            Fail(wxString::Format("ERROR: Lost contact with %s.", ProductText()));
        else
            Fail("ERROR: Lost contact with instrument");
        break;
    }
}

void CUpdateEngine::OnMsg(const CRpyProtocol& msg)
{
    StopTimeout();
    if (m_state != kAskingProtocols) {
        Unexpected("CRpyProtocol message");
        return;
    }
    HandOver(msg);
}

void CUpdateEngine::HandOver(const CRpyProtocol& protocols)
{
    if (!protocols.IsSupported(Mirn::Port::kProtocolIT)) {
        Fail("ERROR: Instrument does not support IT-protocol.");
        return;
    }
    // The transfer needs the IT protocol; the display is used only at UI version 1.
    m_itVersion = int32_t(protocols.GetVersion(Mirn::Port::kProtocolIT));
    m_uiAvailable = protocols.IsSupported(Mirn::Port::kProtocolUI) && protocols.GetVersion(Mirn::Port::kProtocolUI) == 1;
    m_state = kCreatingTransfer;
    m_rebootAttempts = 0;
    m_transfer.reset();
    // The client writes its requests into this engine's buffer; CheckReady frees the client before
    // replacing that buffer.
    m_transfer = std::make_unique<CITProtocol>(m_port, this, m_progress, m_buffer.get(), m_bufferSize, m_uiAvailable,
                                               m_itVersion);
    m_port->RegisterProtocol(m_transfer.get());
    // Set before StartTransfer, so that a finish reported from within it finds kTransferring.
    m_state = kTransferring;
    m_transfer->StartTransfer(m_image, m_imageSize);
}

void CUpdateEngine::ITProtocolFinished(bool success)
{
    // Only a transfer this engine is running may finish it; otherwise the state is reported as
    // broken.
    if (m_state != kTransferring) {
        Unexpected("ITProtocolFinished");
        return;
    }
    if (!success) {
        // Fail without a text keeps the message already on screen.
        Fail({});
        return;
    }
    m_progress->ShowMessage("Restarting...");
    // The instrument leaves and returns; HandleConnect then compares its version and build with
    // the expected pair.
    Reboot(kImageOS, kRestartAsked);
}

void CUpdateEngine::CodeSectionStarted(uint32_t startAddress)
{
    CReqBoot boot(this);
    boot.startAddress = startAddress;
    // The boot request keeps the current state and awaits no reply; the engine then goes idle.
    SendMessage(boot, State(m_state));
    m_progress->ShowMessage("BIN-file code section started.");
    m_state = kIdle;
}

void CUpdateEngine::GetDeviceInfo(uint32_t& productId, uint16_t& bootVersion, uint16_t& bootBuild)
{
    // Boot version and build narrow to 16 bits; unknown ones come out as 0xFFFF.
    productId = uint32_t(Record().productId);
    bootVersion = uint16_t(m_versions[kImageBoot].version);
    bootBuild = uint16_t(m_versions[kImageBoot].build);
}

void CUpdateEngine::Unexpected(const char* what)
{
    Fail(wxString::Format("Unexpected %s. State seems broken (%d).", what, int(m_state)));
}

// Every failure passes here. Whatever answer was awaited no longer matters, and its time-out would replace the
// reason shown with a report of its own, or fail the engine again after the instrument has come back.
void CUpdateEngine::Fail(const wxString& text)
{
    StopTimeout();
    if (!text.empty())
        m_progress->ShowMessage(text);
    // m_failedIn keeps the first failing state: a second Fail while failed does not overwrite it
    // with kFailed.
    if (m_state != kFailed)
        m_failedIn = m_state;
    m_state = kFailed;
}

// The instrument vanishes from the bus in these states on purpose, and a pending read fails when it does.
void CUpdateEngine::OnError(const Mirn::Port::PortError& error)
{
    const bool expectsVanishing =
        m_state == kIdle || m_state == kFailed || m_state == kRebootAsked || m_state == kRestartAsked;
    const bool vanished =
        error.code == Tolk::USB::kPortBulkReadFailed || error.code == Tolk::USB::kPortInterruptReadFailed;
    // A read failure in these states is taken as the instrument leaving and is ignored.
    if (expectsVanishing && vanished)
        return;
    Fail(wxString::Format("CtrlProtocol::OnError %d (%s)", int(error.code), ErrorText(error).c_str()));
}

void CUpdateEngine::Notify()
{
    // In the reboot states the timer was the reboot wait, so the report names the reboot; with the
    // default 60000 ms it says 60 s.
    if (m_state == kRebootAsked || m_state == kRebootingToUpdate || m_state == kRestartAsked ||
        m_state == kAwaitingRestart)
        Fail(wxString::Format("ERROR: %s did not come back from its reboot within %d s.", kInstrumentName,
                              m_rebootWaitMs / 1000));
    else
        Fail("ERROR: Timeout: No reply from synth");
}
