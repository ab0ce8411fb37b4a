/*
 * Simulates the instrument's side of the USB protocols. A private port takes host frames that pass
 * the size, version and fault checks and hands them to the registered Ctrl, IT and UI handlers,
 * which answer through the same port to the link. The IT handlers model programming the flash: an
 * erase clears sectors, a transfer begin sets a window, data blocks fill erased bytes while
 * summing them, and the transfer end checks the length and the sum. A verified write followed by a
 * reboot into the OS adopts the written image's version. Injected faults make steps fail, stay
 * silent, leave the bus or corrupt an answer.
 */
#include "sim/Instrument.h"

#include <algorithm>
#include <cstring>

#include "engine/BinFile.h"
#include "engine/CabFile.h"
#include "engine/Checksum.h"
#include "mirn/port/PortUSBBase.h"
#include "mirn/protocol/ctrl/CtrlBase.h"
#include "mirn/protocol/it/ITBase.h"
#include "mirn/protocol/ui/UIBase.h"

namespace Sim {

namespace Ctrl = Mirn::Protocol::Ctrl;
namespace IT = Mirn::Protocol::IT;
namespace UI = Mirn::Protocol::UI;

namespace {

// Size of the stack buffer that Answer writes each reply into.
constexpr uint32_t kReplyBufferSize = 4096;
// Statuses the IT handlers acknowledge with; an injected fault answers with failStatus instead.
constexpr uint32_t kStatusOk = 0;
constexpr uint32_t kStatusOutsideMemory = 2;
constexpr uint32_t kStatusNotErased = 3;
constexpr uint32_t kStatusBadChecksum = 4;

MessageKey KeyOf(const uint8_t* frame, uint32_t size)
{
    // A frame too short for a header gets an all-ones key instead of being read past its end.
    if (size < Mirn::Port::kEmptyFrameSize)
        return {0xFFFFFFFF, 0xFFFFFFFF};
    Mirn::CBitStreamI in(frame, size * 8);
    // The protocol id sits at bit 32 and the message id at bit 96 of the header.
    return {in.ReadAt(32, 32), in.ReadAt(96, 32)};
}

} // namespace

// The instrument's end of the cable: its answers go to the host through the link.
class CInstrument::CPort : public Mirn::Port::CPortUSBBase {
public:
    explicit CPort(CInstrument& instrument) : m_instrument(instrument) {}

    int32_t Send(Mirn::Port::CProtocolBase*, Mirn::CBitStreamO& out) override
    {
        std::vector<uint8_t> frame(out.GetData(), out.GetData() + out.GetPos() / 8);
        // Inverting the last byte spoils the answer's check value. The flag is cleared after the
        // first answer, so only one answer per frame is broken.
        if (breakNextAnswer && !frame.empty())
            frame.back() ^= 0xFF;
        breakNextAnswer = false;
        m_instrument.m_link.SendToHost(frame.data(), uint32_t(frame.size()));
        return 1;
    }
    int32_t SendSync(Mirn::Port::CProtocolBase* sender, Mirn::CBitStreamO& out) override
    {
        // Send here always returns 1, so SendSync always reports 0, its success value.
        return Send(sender, out) < 0 ? 1 : 0;
    }
    std::string GetLinkErrorText(const Mirn::Port::PortError& error) const override
    {
        return "link error " + std::to_string(error.code);
    }
    bool IsOpen() const override { return m_instrument.m_onBus; }
    const Mirn::Port::DeviceInfo* GetDeviceRecord() const override { return &m_instrument.m_record; }
    void Close() override {}

    bool breakNextAnswer = false;

private:
    CInstrument& m_instrument;
};

namespace {

// Writes an answer into a buffer of its own and sends it.
template <typename Msg>
void Answer(const Msg& msg)
{
    uint8_t buffer[kReplyBufferSize];
    Mirn::CBitStreamO out(buffer, sizeof buffer * 8);
    msg.Write(out);
    msg.GetProtocol()->Send(out);
}

} // namespace

class CInstrument::CCtrlSide : public Ctrl::CCtrlBase {
public:
    CCtrlSide(CPort* port, CInstrument& instrument) : CCtrlBase(port), m_in(instrument) {}

    void OnMsg(const Ctrl::CReqSetSerial&) override
    {
        Ctrl::CAckSetSerial ack(this);
        ack.status = kStatusOk;
        Answer(ack);
    }
    void OnMsg(const Ctrl::CQryVersionSpec& msg) override
    {
        Ctrl::CRpyVersionSpec answer(this);
        // The OS entry comes from m_os, which a verified write can change, not from the configured
        // table. Other kinds below 6 index the table: kind 4 gives version 101, build 7. Any
        // larger kind answers with no version.
        const ImageVersion image = msg.imageKind == Ctrl::kImageOS ? m_in.m_os
                                   : msg.imageKind < 6        ? m_in.m_config.images[msg.imageKind]
                                                              : ImageVersion{false};
        answer.status = image.known ? kStatusOk : Ctrl::CRpyVersionSpec::kStatusNoVersion;
        if (image.known) {
            answer.version = image.version;
            answer.build = image.build;
        }
        Answer(answer);
    }
    void OnMsg(const Ctrl::CReqBoot&) override {}
    // No acknowledgement is sent: Reboot takes the instrument off the bus at once.
    void OnMsg(const Ctrl::CReqReboot& msg) override { m_in.Reboot(msg.imageKind); }
    void OnMsg(const Ctrl::CQryProtocol&) override
    {
        Ctrl::CRpyProtocol answer(this);
        answer.SetSupported(Mirn::Port::kProtocolCtrl, 0);
        // IT is offered only while the update image runs and the noITProtocol fault is off.
        if (m_in.m_running == Ctrl::kImageUpdate && !m_in.m_config.faults.noITProtocol)
            answer.SetSupported(Mirn::Port::kProtocolIT, uint32_t(m_in.m_config.itVersion));
        if (m_in.m_config.speaksUI)
            answer.SetSupported(Mirn::Port::kProtocolUI, m_in.m_config.uiVersion);
        Answer(answer);
    }
    void OnMsg(const Ctrl::CQryVersion&) override
    {
        Ctrl::CRpyVersion answer(this);
        answer.imageKind = m_in.m_running;
        Answer(answer);
    }
    void OnMsg(const Ctrl::CAckSetSerial&) override {}
    void OnMsg(const Ctrl::CRpyVersionSpec&) override {}
    void OnMsg(const Ctrl::CRpyProtocol&) override {}
    void OnMsg(const Ctrl::CRpyVersion&) override {}

private:
    CInstrument& m_in;
};

class CInstrument::CITSide : public IT::CITBase {
public:
    CITSide(CPort* port, CInstrument& instrument) : CITBase(port, instrument.m_config.itVersion), m_in(instrument) {}

    void OnMsg(const IT::CQryInfo&) override
    {
        IT::CRpyInfo answer(this);
        // Only the first entry of the first group is filled; a count of 0 hides it when
        // reportsFlash is false.
        IT::MemoryEntry& flash = answer.groups[0].entries[0];
        answer.groups[0].count = m_in.m_config.reportsFlash ? 1 : 0;
        flash.startAddress = m_in.m_config.flash.startAddress;
        flash.sectorCount = m_in.m_config.flash.sectorCount;
        flash.sectorSize = m_in.m_config.flash.sectorSize;
        std::memcpy(flash.label, "FLASH\0\0\0", IT::MemoryEntry::kLabelSize);
        Answer(answer);
    }
    void OnMsg(const IT::CReqErase& msg) override
    {
        const FlashLayout& layout = m_in.m_config.flash;
        uint32_t status = kStatusOk;
        // The injected fault is checked first, so it is reported even for a sector out of range,
        // and the sector is then left unerased.
        if (m_in.Fails(Step::Erase, msg.sector))
            status = m_in.m_config.faults.failStatus;
        else if (msg.memoryType != 0 || msg.sector >= layout.sectorCount)
            status = kStatusOutsideMemory;
        else
            EraseSector(msg.sector);
        Acknowledge<IT::CAckErase>(status);
    }
    void OnMsg(const IT::CReqXfrBegin& msg) override
    {
        const FlashLayout& layout = m_in.m_config.flash;
        // Done in 64 bits so that neither the product nor offset + length can wrap. With the
        // default layout the size is 64 * 0x10000 = 0x400000: a block at offset 0x3F0000 of length
        // 0x10000 ends exactly at the limit and passes, and one byte more is refused.
        const uint64_t size = uint64_t(layout.sectorCount) * layout.sectorSize;
        const uint64_t offset = uint64_t(msg.address) - layout.startAddress;
        uint32_t status = kStatusOk;
        if (m_in.Fails(Step::TransferBegin))
            status = m_in.m_config.faults.failStatus;
        else if (msg.memoryType != 0 || msg.address < layout.startAddress || offset + msg.length > size)
            status = kStatusOutsideMemory;
        m_in.m_xfrOffset = uint32_t(offset);
        // On failure the length becomes 0, so every later non-empty data block is refused as
        // outside memory.
        m_in.m_xfrLength = status == kStatusOk ? msg.length : 0;
        m_in.m_xfrReceived = 0;
        m_in.m_xfrSum = 0;
        // A new transfer clears the verified flag, so that a reboot cannot adopt a version from an
        // unfinished write.
        m_in.m_activity.writeVerified = false;
        Acknowledge<IT::CAckXfrBegin>(status);
    }
    void OnMsg(const IT::CReqXfrData& msg) override
    {
        // The block count never resets, so a DataBlock failIndex counts blocks across every
        // transfer since construction.
        const uint32_t block = m_in.m_activity.blocks++;
        m_in.m_activity.largestBlock = std::max(m_in.m_activity.largestBlock, msg.length);
        const uint32_t at = m_in.m_xfrOffset + m_in.m_xfrReceived;
        uint32_t status = kStatusOk;
        if (m_in.Fails(Step::DataBlock, block))
            status = m_in.m_config.faults.failStatus;
        else if (uint64_t(m_in.m_xfrReceived) + msg.length > m_in.m_xfrLength)
            status = kStatusOutsideMemory;
        else if (!m_in.IsErased(at, msg.length))
            status = kStatusNotErased;
        if (status == kStatusOk) {
            std::copy(msg.data, msg.data + msg.length, m_in.m_flash.begin() + at);
            std::fill_n(m_in.m_programmed.begin() + at, msg.length, 1);
            m_in.m_xfrReceived += msg.length;
            // The checksum is carried over from block to block, seeded by the running sum, and
            // only accepted blocks add to it.
            m_in.m_xfrSum = Checksum16(msg.data, msg.length, m_in.m_xfrSum);
        }
        Acknowledge<IT::CAckXfrData>(status);
    }
    void OnMsg(const IT::CReqXfrEnd& msg) override
    {
        // Recorded before any check, even when the end fails.
        m_in.m_activity.closingSum = msg.checksum;
        uint32_t status = kStatusOk;
        if (m_in.Fails(Step::TransferEnd))
            status = m_in.m_config.faults.failStatus;
        else if (m_in.m_xfrReceived != m_in.m_xfrLength || msg.checksum != m_in.m_xfrSum)
            status = kStatusBadChecksum;
        // Reboot reads this flag to decide whether to adopt the written version.
        m_in.m_activity.writeVerified = status == kStatusOk;
        Acknowledge<IT::CAckXfrEnd>(status);
    }
    // These three are acknowledged with success and do nothing else.
    void OnMsg(const IT::CReqReset&) override { Acknowledge<IT::CAckReset>(kStatusOk); }
    void OnMsg(const IT::CReqIdentify&) override { Acknowledge<IT::CAckIdentify>(kStatusOk); }
    void OnMsg(const IT::CReqUpdRefChecksum&) override { Acknowledge<IT::CAckUpdRefChecksum>(kStatusOk); }
    // No answer is sent to these requests, nor to any of the acknowledgements and replies below.
    void OnMsg(const IT::CReqChecksum&) override {}
    void OnMsg(const IT::CReqMemWrite&) override {}
    void OnMsg(const IT::CReqMemDump&) override {}
    void OnMsg(const IT::CAckIdentify&) override {}
    void OnMsg(const IT::CAckUpdRefChecksum&) override {}
    void OnMsg(const IT::CRpyChecksum&) override {}
    void OnMsg(const IT::CAckMemWrite&) override {}
    void OnMsg(const IT::CAckMemDump&) override {}
    void OnMsg(const IT::CAckReset&) override {}
    void OnMsg(const IT::CAckErase&) override {}
    void OnMsg(const IT::CAckXfrEnd&) override {}
    void OnMsg(const IT::CAckXfrData&) override {}
    void OnMsg(const IT::CAckXfrBegin&) override {}
    void OnMsg(const IT::CRpyInfo&) override {}

private:
    template <typename Ack>
    void Acknowledge(uint32_t status)
    {
        Ack ack(this);
        ack.status = status;
        Answer(ack);
    }

    void EraseSector(uint32_t sector)
    {
        const uint32_t size = m_in.m_config.flash.sectorSize;
        // Erased flash reads 0xFF and its bytes may be written again.
        std::fill_n(m_in.m_flash.begin() + size_t(sector) * size, size, 0xFF);
        std::fill_n(m_in.m_programmed.begin() + size_t(sector) * size, size, 0);
        ++m_in.m_activity.erases;
        // Any erase, whatever its sector, marks the OS as no longer whole.
        m_in.m_osWhole = false;
    }

    CInstrument& m_in;
};

class CInstrument::CUISide : public UI::CUIBase {
public:
    CUISide(CPort* port, CInstrument& instrument) : CUIBase(port), m_in(instrument) {}

    void OnMsg(const UI::CQryInfo&) override
    {
        UI::CRpyInfo answer(this);
        // A failed status still carries the full element table.
        answer.status = m_in.Fails(Step::DisplayQuery) ? m_in.m_config.faults.failStatus : kStatusOk;
        const auto& display = m_in.m_config.display;
        // The count reports every configured element, even though at most kMaxElements are copied.
        answer.count = uint32_t(display.size());
        std::copy_n(display.begin(), std::min<size_t>(display.size(), UI::CRpyInfo::kMaxElements), answer.elements);
        Answer(answer);
    }
    void OnMsg(const UI::CReqBegin&) override
    {
        UI::CAckBegin ack(this);
        ack.status = m_in.Fails(Step::DisplayBegin) ? m_in.m_config.faults.failStatus : kStatusOk;
        Answer(ack);
    }
    void OnMsg(const UI::CReqEnd&) override
    {
        UI::CAckEnd ack(this);
        ack.status = m_in.Fails(Step::DisplayEnd) ? m_in.m_config.faults.failStatus : kStatusOk;
        Answer(ack);
    }
    void OnMsg(const UI::CReqText& msg) override
    {
        // Text and progress are only logged; they get no answer.
        if (m_in.m_config.keepsDisplayLog)
            m_in.m_activity.displayTexts.emplace_back(msg.text);
    }
    void OnMsg(const UI::CReqProgress& msg) override
    {
        if (!m_in.m_config.keepsDisplayLog)
            return;
        m_in.m_activity.displayProgress.push_back(msg.value);
        m_in.m_activity.progressStyles.push_back(msg.style);
    }
    void OnMsg(const UI::CRpyInfo&) override {}
    void OnMsg(const UI::CAckEnd&) override {}
    void OnMsg(const UI::CAckBegin&) override {}

private:
    CInstrument& m_in;
};

// The initializers rely on the declaration order: m_os reads m_config, and m_programmed reads
// m_flash's size. The flash starts marked as programmed everywhere, so a sector must be erased
// before any block can be written to it.
CInstrument::CInstrument(InstrumentConfig config, IInstrumentLink& link)
    : m_config(std::move(config)),
      m_link(link),
      m_running(m_config.runningImage),
      m_os(m_config.images[Ctrl::kImageOS]),
      m_flash(size_t(m_config.flash.sectorCount) * m_config.flash.sectorSize, 0),
      m_programmed(m_flash.size(), 1),
      m_port(std::make_unique<CPort>(*this)),
      m_ctrl(std::make_unique<CCtrlSide>(m_port.get(), *this)),
      m_it(std::make_unique<CITSide>(m_port.get(), *this)),
      m_ui(std::make_unique<CUISide>(m_port.get(), *this))
{
    m_port->RegisterProtocol(m_ctrl.get());
    m_port->RegisterProtocol(m_it.get());
    m_port->RegisterProtocol(m_ui.get());
    // Built here so that Record() is valid before the first PowerOn.
    UpdateRecord();
}

CInstrument::~CInstrument() = default;

void CInstrument::UpdateRecord()
{
    // Reset first so that no field keeps an older value; an unknown OS version and build report
    // kNoAnswer.
    m_record = Mirn::Port::DeviceInfo{};
    m_record.mode = m_config.mode;
    m_record.interfaceNumber = 0;
    m_record.request0 = 0;
    m_record.request1 = m_config.hardware;
    m_record.imageKind = m_running;
    m_record.buildKind = 0;
    m_record.productId = m_config.productId;
    m_record.osVersion = m_os.known ? m_os.version : Mirn::Port::kNoAnswer;
    m_record.osBuild = m_os.known ? m_os.build : Mirn::Port::kNoAnswer;
    m_record.maxMessageSize = m_config.maxMessageSize;
    m_record.product = m_config.product;
}

void CInstrument::PowerOn()
{
    m_onBus = true;
    // Rebuilt before joining so that the record shows the image a reboot chose.
    UpdateRecord();
    m_link.JoinBus(m_record);
}

void CInstrument::Unplug()
{
    m_onBus = false;
    m_link.LeaveBus();
}

void CInstrument::Receive(const uint8_t* frame, uint32_t size)
{
    if (!m_onBus)
        return;
    const MessageKey key = KeyOf(frame, size);
    // Frames that are too large, or IT frames of another version, are counted and dropped without
    // an answer.
    if (!Accepts(key, frame, size)) {
        ++m_activity.refusedFrames;
        return;
    }
    const Faults& faults = m_config.faults;
    // The counter advances only on a matching frame. With leaveBusOnCount 0 the first match leaves
    // the bus, with 1 the second. The frame itself is then never handled.
    if (faults.leaveBusOn == key && m_leaveBusSeen++ == faults.leaveBusOnCount) {
        Unplug();
        return;
    }
    // Silence: the frame is dropped without an answer and is not counted.
    if (faults.noAnswerTo == key)
        return;
    m_port->breakNextAnswer = faults.brokenCheckValueOn == key;
    Mirn::CBitStreamI in(frame, size * 8);
    m_port->ReceiveFrame(in);
    // Cleared after handling so that the fault cannot reach the answers to a later frame.
    m_port->breakNextAnswer = false;
}

// Leaves the bus at once and comes back after the reboot delay running the image asked for, or the OS when it
// cannot start its update image. An OS that was erased and not wholly written again cannot start: the instrument
// then starts its update image, so that an interrupted update can always be run again.
void CInstrument::Reboot(uint16_t image)
{
    ++m_activity.reboots;
    Unplug();
    if (image == Ctrl::kImageUpdate && m_config.faults.staysOutOfUpdateMode)
        image = Ctrl::kImageOS;
    // The version is adopted before the check below because it marks the OS whole again. After an
    // erase, a write and a verified end, a reboot into the OS starts the OS; without the verified
    // end the update image starts instead.
    if (m_activity.writeVerified && image == Ctrl::kImageOS)
        TakeWrittenVersion();
    if (image == Ctrl::kImageOS && !m_osWhole)
        image = Ctrl::kImageUpdate;
    // The lambda captures this, so the link must not run it after the instrument is gone.
    m_link.Schedule(m_config.rebootDelayMs, [this, image] {
        m_running = image;
        PowerOn();
    });
}

// The instrument unpacks what was written: its OS now reports the version and build of the written BIN header.
void CInstrument::TakeWrittenVersion()
{
    const uint8_t* written = m_flash.data() + m_xfrOffset;
    const CCabFile cab(written, m_xfrLength);
    // Entry 0 of the CAB is read as a BIN only when it is in use and lies wholly inside the
    // written bytes; otherwise m_os keeps its old value.
    if (cab.IsUsed(0) && cab.LiesInside(0)) {
        const CBinFile bin(written + cab.GetOffset(0), cab.GetSize(0));
        if (bin.IsValid())
            m_os = ImageVersion{true, bin.GetVersion(), bin.GetBuild()};
    }
    // A configured fault overrides whatever the written header reported.
    if (m_config.faults.osAfterRestart)
        m_os = *m_config.faults.osAfterRestart;
    m_activity.writeVerified = false;
    // The OS counts as whole once a verified write is adopted, even when no valid BIN version
    // could be read.
    m_osWhole = true;
}

void CInstrument::SetFaults(const Faults& faults)
{
    m_config.faults = faults;
    // The arrival counter restarts so that leaveBusOnCount counts from the new faults.
    m_leaveBusSeen = 0;
}

bool CInstrument::Fails(Step step, uint32_t index) const
{
    // Steps without an index are called with 0, so failIndex must be 0 for them to fail.
    return m_config.faults.failStep == step && m_config.faults.failIndex == index;
}

// Nothing larger than it reported it takes, and image-transfer frames only of the version it speaks.
bool CInstrument::Accepts(const MessageKey& key, const uint8_t* frame, uint32_t size) const
{
    if (size > m_config.maxMessageSize)
        return false;
    if (key.protocolId != Mirn::Port::kProtocolIT)
        return true;
    Mirn::CBitStreamI in(frame, size * 8);
    // The IT version is read at bit 64 and compared as a signed value.
    return int32_t(in.ReadAt(64, 32)) == m_config.itVersion;
}

bool CInstrument::IsErased(uint32_t offset, uint32_t length) const
{
    // The search finds any byte marked 1 in the range; a zero length always counts as erased.
    return std::memchr(m_programmed.data() + offset, 1, length) == nullptr;
}

} // namespace Sim
