// The frame format of the USB ports: a 16-byte header (total length, protocol id, version, message id, each a
// 32-bit big-endian word), the raw payload, and a CRC-16 over everything before it. One frame per transfer.
#pragma once

#include <array>
#include <utility>

#include "mirn/port/DeviceInfo.h"
#include "mirn/port/PortBase.h"

namespace Mirn::Port {

constexpr uint32_t kFrameHeaderSize = 16;
constexpr uint32_t kFrameTrailerSize = 2;
constexpr uint32_t kEmptyFrameSize = kFrameHeaderSize + kFrameTrailerSize;
// The largest frame a USB transfer carries in either direction.
constexpr uint32_t kMaxFrameSize = 49152;

// A frame without payload, as the link sends on its own.
std::array<uint8_t, kEmptyFrameSize> MakeEmptyFrame(uint32_t protocolId, uint32_t version, uint32_t messageId);

// Whether the last two bytes are the CRC-16 of the bytes before them.
bool HasGoodCheckValue(const uint8_t* frame, uint32_t size);

// Watches every frame that crosses a port, for a log.
class IFrameObserver {
public:
    // checkValueGood is false for a received frame whose check value does not match its bytes.
    virtual void OnFrame(bool toInstrument, const uint8_t* frame, uint32_t size, bool checkValueGood) = 0;

protected:
    ~IFrameObserver() = default;
};

// Besides the frame format, a USB port knows whether the instrument is open and what it reported about itself.
class CPortUSBBase : public CPortBase {
public:
    // filter picks the instrument; with singleAttempt a port gives up where it would otherwise retry.
    explicit CPortUSBBase(DeviceFilter filter = {}, bool singleAttempt = false)
        : m_filter(std::move(filter)), m_singleAttempt(singleAttempt)
    {
    }

    // A protocol that registers while the instrument is open (and the port is not single-attempt) is connected at
    // once, so it starts its work inside the registration.
    int32_t RegisterProtocol(CProtocolBase* protocol) override;

    // Checks, in this order, the length word, the check value and the protocol id, then hands the frame to the
    // protocol of its id with the stream after the header. Frames shorter than an empty frame are refused with a
    // buffer size error before anything is read.
    int32_t ReceiveFrame(CBitStreamI& in) override;

    uint32_t GetHeaderSize() const override { return kFrameHeaderSize; }
    uint32_t GetTrailerSize() const override { return kFrameTrailerSize; }
    // As the instrument reported it when it was last opened; 0 before that.
    uint32_t GetMaxMessageSize() const override { return m_maxMessageSize; }

    void ReadHeader(CProtocolBase* protocol, CBitStreamI& in, uint32_t messageId, MsgHeader* header) override;
    void WriteHeader(CProtocolBase* protocol, CBitStreamO& out, uint32_t messageId, bool* sevenBit) override;
    uint16_t ReadTrailer(CProtocolBase* protocol, CBitStreamI& in) override;
    void WriteTrailer(CProtocolBase* protocol, CBitStreamO& out) override;

    // True while the port is open to the instrument.
    virtual bool IsOpen() const = 0;
    // The record of the device the port is bound to: null when bound to none, DeviceInfo::Empty() when the port
    // has no way to a device at all.
    virtual const DeviceInfo* GetDeviceRecord() const = 0;
    // Tells every protocol of the disconnection, then closes the device. Only while open.
    virtual void Close() = 0;

    void SetFrameObserver(IFrameObserver* observer) { m_observer = observer; }

protected:
    // Every port tells of a new device in this order: the instrument's maximum message size first, so that a
    // protocol can size its messages when it hears of the connection.
    void AnnounceConnect(const DeviceInfo& record);
    // A port is unbound from its device before it calls this, so no protocol reads a stale record.
    void AnnounceDisconnect() { NotifyDisconnect(); }
    // Checks one received transfer and hands it to its protocol; a rejected frame is reported to every protocol.
    // Returns 0 or the port error code.
    int32_t DeliverFrame(const uint8_t* data, uint32_t size);
    // Shows a frame that is being sent to the observer.
    void ObserveSent(const uint8_t* data, uint32_t size)
    {
        if (m_observer)
            m_observer->OnFrame(true, data, size, true);
    }

    DeviceFilter m_filter;
    bool m_singleAttempt;
    uint32_t m_maxMessageSize = 0;
    IFrameObserver* m_observer = nullptr;
};

} // namespace Mirn::Port
