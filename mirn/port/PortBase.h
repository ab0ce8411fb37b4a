// The port: a table of 16 protocols indexed by protocol id, the last received header, the notices that fan out to
// every registered protocol, and the error texts. Concrete ports supply the frame format and the link.
#pragma once

#include <cstdint>
#include <string>

#include "mirn/port/ProtocolBase.h"

namespace Mirn::Port {

// Port-layer error codes; codes above 7 belong to the link below the port.
enum PortErrorCode : int32_t {
    kPortFailure = 1,
    kMessageCrcError = 2,
    kBufferSizeError = 3,
    kUnknownProtocol = 4,
    kUnregisteredProtocol = 5,
    kSendFailed = 6,
    kUnknownMessage = 7,
};

class CPortBase {
public:
    CPortBase();
    virtual ~CPortBase() = default;
    CPortBase(const CPortBase&) = delete;
    CPortBase& operator=(const CPortBase&) = delete;

    // Puts the protocol into the slot of its id, replacing whatever was there; returns the id, or -1 for an id
    // outside the table.
    virtual int32_t RegisterProtocol(CProtocolBase* protocol);
    // Puts the dummy back into the slot of the protocol's id when this protocol holds it; another holder stays.
    virtual void UnregisterProtocol(CProtocolBase* protocol);
    // Checks one received frame and hands it to its protocol; 0 when delivered, else a port error code.
    virtual int32_t ReceiveFrame(CBitStreamI& in) = 0;
    // Sends the stream's first position / 8 bytes and waits: 0 on success, 1 on failure.
    virtual int32_t SendSync(CProtocolBase* sender, CBitStreamO& out) = 0;
    // Starts sending the stream's first position / 8 bytes: the write's tag, or -1 on failure.
    virtual int32_t Send(CProtocolBase* sender, CBitStreamO& out) = 0;
    virtual uint32_t GetHeaderSize() const = 0;
    virtual uint32_t GetTrailerSize() const = 0;
    // The largest frame the instrument accepts, as it reported it.
    virtual uint32_t GetMaxMessageSize() const = 0;
    virtual std::string GetLinkErrorText(const PortError& error) const = 0;
    virtual void ReadHeader(CProtocolBase* protocol, CBitStreamI& in, uint32_t messageId, MsgHeader* header) = 0;
    virtual void WriteHeader(CProtocolBase* protocol, CBitStreamO& out, uint32_t messageId, bool* sevenBit) = 0;
    virtual uint16_t ReadTrailer(CProtocolBase* protocol, CBitStreamI& in) = 0;
    virtual void WriteTrailer(CProtocolBase* protocol, CBitStreamO& out) = 0;

    bool IsRegistered(const CProtocolBase* protocol) const;
    void NotifyConnect();
    void NotifyDisconnect();
    void NotifyError(const PortError& error);
    std::string ErrorText(const PortError& error) const;

protected:
    CProtocolBase* m_protocols[kProtocolSlots];
    MsgHeader m_lastHeader;
};

} // namespace Mirn::Port
