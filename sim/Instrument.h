// A model of the instrument as it answers over USB: its images and their versions, its memory table and flash,
// its display, its reboots (it leaves the bus and comes back running the image asked for), and faults to inject.
// It speaks through the same message classes as the host, from the other side.
#pragma once

#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mirn/Product.h"
#include "mirn/port/DeviceInfo.h"
#include "mirn/port/PortUSBBase.h"
#include "mirn/protocol/ui/UIMessages.h"

namespace Sim {

// What the instrument needs of the bus it sits on.
class IInstrumentLink {
public:
    virtual void SendToHost(const uint8_t* frame, uint32_t size) = 0;
    virtual void LeaveBus() = 0;
    virtual void JoinBus(const Mirn::Port::DeviceInfo& record) = 0;
    // Runs the action after delayMs of the link's time.
    virtual void Schedule(uint32_t delayMs, std::function<void()> action) = 0;

protected:
    ~IInstrumentLink() = default;
};

struct ImageVersion {
    bool known = true; // false: the instrument answers "no version" for this image
    uint16_t version = 0;
    uint16_t build = 0;
};

struct FlashLayout {
    uint32_t startAddress = 0x00100000;
    uint32_t sectorCount = 64;
    uint32_t sectorSize = 0x10000;
};

// A step of the transfer at which the instrument can answer with a non-zero status.
enum class Step { None, Erase, TransferBegin, DataBlock, TransferEnd, DisplayQuery, DisplayBegin, DisplayEnd };

struct MessageKey {
    uint32_t protocolId;
    uint32_t messageId;
    bool operator==(const MessageKey&) const = default;
};

struct Faults {
    std::optional<MessageKey> noAnswerTo;
    Step failStep = Step::None;
    uint32_t failIndex = 0;              // the sector or block number for Erase and DataBlock
    uint32_t failStatus = 1;             // what it answers there
    std::optional<MessageKey> brokenCheckValueOn; // the answer to this message carries a wrong check value
    bool noITProtocol = false;           // its protocol table lacks IT even in the update image
    bool staysOutOfUpdateMode = false;   // a reboot into the update image comes back in the OS
    std::optional<ImageVersion> osAfterRestart; // what it reports after a verified write, instead of the written
    std::optional<MessageKey> leaveBusOn; // leaves the bus, for good, on this message
    uint32_t leaveBusOnCount = 0;         // at its n-th arrival, counting from 0
};

struct InstrumentConfig {
    std::wstring product{std::begin(Mirn::kInstrumentName), std::end(Mirn::kInstrumentName) - 1}; // ASCII
    int32_t productId = Mirn::kInstrument.productId;
    int32_t mode = 0;
    uint16_t hardware = 2;
    uint32_t maxMessageSize = Mirn::Port::kMaxFrameSize;
    uint16_t runningImage = 0;
    // By image kind: OS, TP, Reserved1, Reserved2, Update, Boot.
    ImageVersion images[6] = {{true, 120, 300}, {true, 105, 12}, {false}, {false}, {true, 101, 7}, {true, 100, 3}};
    int32_t itVersion = 3;
    bool speaksUI = true;
    uint32_t uiVersion = 1;
    std::vector<Mirn::Protocol::UI::DisplayElement> display = {{0, 2, 0}};
    FlashLayout flash;
    bool reportsFlash = true; // false: the memory table has no flash entry
    uint32_t rebootDelayMs = 1500;
    bool keepsDisplayLog = true; // what its display showed stays in its activity, growing with every update
    Faults faults;
};

class CInstrument {
public:
    CInstrument(InstrumentConfig config, IInstrumentLink& link);
    ~CInstrument();

    // Joins the bus running the configured image.
    void PowerOn();
    // Leaves the bus, as when its cable is pulled.
    void Unplug();
    // A frame from the host; ignored while the instrument is off the bus.
    void Receive(const uint8_t* frame, uint32_t size);
    // Replaces the faults, as when a test lets a broken instrument work again.
    void SetFaults(const Faults& faults);

    const Mirn::Port::DeviceInfo& Record() const { return m_record; }
    bool OnBus() const { return m_onBus; }
    uint16_t RunningImage() const { return m_running; }
    const InstrumentConfig& Config() const { return m_config; }

    // What happened, for tests and demos.
    struct Activity {
        uint32_t erases = 0;
        uint32_t blocks = 0;
        uint32_t largestBlock = 0;
        uint16_t closingSum = 0;
        bool writeVerified = false;
        uint32_t reboots = 0;
        uint32_t refusedFrames = 0; // larger than the instrument accepts, or of another IT version
        std::vector<std::string> displayTexts;
        std::vector<uint32_t> displayProgress;
        std::vector<uint32_t> progressStyles;
    };
    const Activity& GetActivity() const { return m_activity; }
    // The flash contents from the start address.
    const std::vector<uint8_t>& Flash() const { return m_flash; }

private:
    class CPort;
    class CCtrlSide;
    class CITSide;
    class CUISide;
    friend class CCtrlSide;
    friend class CITSide;
    friend class CUISide;

    void Reboot(uint16_t image);
    void UpdateRecord();
    bool Fails(Step step, uint32_t index = 0) const;
    bool Accepts(const MessageKey& key, const uint8_t* frame, uint32_t size) const;
    bool IsErased(uint32_t offset, uint32_t length) const;
    void TakeWrittenVersion();

    InstrumentConfig m_config;
    IInstrumentLink& m_link;
    Mirn::Port::DeviceInfo m_record;
    uint16_t m_running;
    ImageVersion m_os;
    bool m_onBus = false;
    uint32_t m_leaveBusSeen = 0;
    bool m_osWhole = true; // false from the first erase until a whole image is written and verified

    std::vector<uint8_t> m_flash;
    std::vector<uint8_t> m_programmed; // by byte, 1: written since its sector was last erased (bytes: memchr)
    uint32_t m_xfrOffset = 0;
    uint32_t m_xfrLength = 0;
    uint32_t m_xfrReceived = 0;
    uint16_t m_xfrSum = 0;

    Activity m_activity;
    std::unique_ptr<CPort> m_port;
    std::unique_ptr<CCtrlSide> m_ctrl;
    std::unique_ptr<CITSide> m_it;
    std::unique_ptr<CUISide> m_ui;
};

} // namespace Sim
