// The control-protocol client that drives an update: it reads the instrument's image versions when it connects,
// makes sure the instrument runs its update image, hands the image to the image-transfer client, restarts the
// instrument and checks that it reports the version and build of the carried image.
//
// States, one request awaited in each of the kAsking* states:
//
//   connect: kIdle ──> kAskingOS ──> kAskingBoot ──> kAskingUpdate ──> kAskingTP ──> kIdle (versions shown,
//            Update enabled)
//   StartUpdate ──> kAskingRunning (CQryVersion)
//     running the update image ──> kAskingProtocols (CQryProtocol)
//     running another image ──> kRebootAsked (CReqReboot 4) ── leaves the bus ──> kRebootingToUpdate
//                           ── back ──> kAskingRunning (a second reboot is not asked: it fails)
//   CRpyProtocol ──> kCreatingTransfer ──> kTransferring (the image-transfer client runs)
//   ITProtocolFinished(true) ──> kRestartAsked (CReqReboot 0) ── leaves ──> kAwaitingRestart ── back with the
//     carried version and build ──> kIdle ("Update completed successfully.")
//   a fault, a time-out or a departure outside the reboot states ──> kFailed (GetFailedIn tells where); the
//     instrument's next departure returns the engine to kIdle
#pragma once

#include <cstdint>
#include <memory>

#include "engine/IITFinish.h"
#include "mirn/protocol/ctrl/CtrlBase.h"
#include "tolk/port/TimeoutHandler.h"

class CITProtocol;
class IProgress;
class wxString;
namespace Mirn::Port {
class CPortUSBBase;
struct DeviceInfo;
} // namespace Mirn::Port

class CUpdateEngine : public Mirn::Protocol::Ctrl::CCtrlBase, public IITFinish, public Tolk::Port::CTimeoutHandler {
public:
    enum State : int32_t {
        kIdle = 0,
        kFailed = 1,
        kAskingBoot = 5,
        kAskingUpdate = 6,
        kAskingOS = 7,
        kAskingTP = 8,
        kAskingRunning = 9,
        kRebootingToUpdate = 10,
        kRebootAsked = 11,
        kAskingProtocols = 12,
        kCreatingTransfer = 13,
        kTransferring = 14,
        kRestartAsked = 17,
        kAwaitingRestart = 18,
    };

    static constexpr int kReplyTimeoutMs = 60000;
    // A reboot takes the instrument off the bus for a few seconds; one that has not come back by then never will,
    // and the user must hear so rather than watch a message that no longer changes.
    static constexpr int kRebootWaitMs = 60000;
    static constexpr uint32_t kImageKinds = 6;
    static constexpr uint32_t kUnknown = 0xFFFF;

    struct VersionPair {
        uint32_t version = kUnknown;
        uint32_t build = kUnknown;
    };

    // Registers with the port; on an open port the version chain starts inside the constructor.
    CUpdateEngine(IProgress* progress, Mirn::Port::CPortUSBBase* port);
    ~CUpdateEngine() override;

    // Checks the carried image and keeps its version and build as those a completed update must show.
    bool CheckImage(const uint8_t* image, uint32_t size);
    bool StartUpdate(const uint8_t* image, uint32_t size);
    // Anything but idle or failed.
    bool IsBusy() const;

    int32_t GetState() const { return m_state; }
    // The state the engine was in when it last failed: it tells where the instrument was left.
    int32_t GetFailedIn() const { return m_failedIn; }
    // How long a reboot may keep the instrument away before the update fails; a front end may allow more.
    void SetRebootWait(int milliseconds) { m_rebootWaitMs = milliseconds; }
    const VersionPair& GetImageVersion(uint32_t kind) const { return m_versions[kind]; }
    CITProtocol* GetTransfer() const { return m_transfer.get(); }

    void OnConnect() override;
    void OnDisconnect() override;
    void OnError(const Mirn::Port::PortError& error) override;
    void Notify() override;

    void OnMsg(const Mirn::Protocol::Ctrl::CReqSetSerial&) override {}
    void OnMsg(const Mirn::Protocol::Ctrl::CQryVersionSpec&) override {}
    void OnMsg(const Mirn::Protocol::Ctrl::CReqBoot&) override {}
    void OnMsg(const Mirn::Protocol::Ctrl::CReqReboot&) override {}
    void OnMsg(const Mirn::Protocol::Ctrl::CQryProtocol&) override {}
    void OnMsg(const Mirn::Protocol::Ctrl::CQryVersion&) override {}
    void OnMsg(const Mirn::Protocol::Ctrl::CAckSetSerial&) override {}
    void OnMsg(const Mirn::Protocol::Ctrl::CRpyVersionSpec& msg) override;
    void OnMsg(const Mirn::Protocol::Ctrl::CRpyProtocol& msg) override;
    void OnMsg(const Mirn::Protocol::Ctrl::CRpyVersion& msg) override;

    virtual void HandleConnect(uint32_t version, uint32_t build);
    virtual void HandleDisconnect();

    void ITProtocolFinished(bool success) override;
    void CodeSectionStarted(uint32_t startAddress) override;
    void GetDeviceInfo(uint32_t& productId, uint16_t& bootVersion, uint16_t& bootBuild) override;

private:
    bool CheckReady();
    void SendMessage(const Mirn::Port::CMsgBase& msg, State next);
    void Request(const Mirn::Port::CMsgBase& msg, State next, int timeoutMs = kReplyTimeoutMs);
    void Reboot(uint32_t kind, State next);
    void QueryVersionSpec(uint32_t kind, State next);
    void QueryRunningImage();
    void StoreVersionSpec(uint32_t kind, const Mirn::Protocol::Ctrl::CRpyVersionSpec& answer);
    void ReportVersions();
    void HandOver(const Mirn::Protocol::Ctrl::CRpyProtocol& protocols);
    void Unexpected(const char* what);
    void Fail(const wxString& text);
    const Mirn::Port::DeviceInfo& Record() const;
    wxString ProductText() const;

    bool m_uiAvailable = false;
    int32_t m_itVersion = 1;
    VersionPair m_versions[kImageKinds];
    int32_t m_state = kIdle;
    int32_t m_failedIn = kIdle;
    int m_rebootWaitMs = kRebootWaitMs;
    IProgress* m_progress;
    Mirn::Port::CPortUSBBase* m_port;
    std::unique_ptr<CITProtocol> m_transfer;
    uint32_t m_rebootAttempts = 0;
    uint32_t m_imageSize = 0;
    const uint8_t* m_image = nullptr;
    uint32_t m_expectedVersion = kUnknown;
    uint32_t m_expectedBuild = kUnknown;
    uint32_t m_bufferSize = 0;
    std::unique_ptr<uint8_t[]> m_buffer;
};
