// The base of every protocol object, the record of a received frame header, and the port error record.
#pragma once

#include <cstdint>
#include <string>

namespace Mirn {
class CBitStreamI;
class CBitStreamO;
} // namespace Mirn

namespace Mirn::Port {

class CPortBase;

// A port has one protocol slot per id; ids are 0..15.
constexpr uint32_t kProtocolSlots = 16;

enum ProtocolId : uint32_t { kProtocolDummy = 0, kProtocolIT = 2, kProtocolUI = 6, kProtocolCtrl = 7 };

struct MsgHeader {
    int32_t protocolId = 0;
    uint32_t version = 0;
    uint32_t messageId = 0;
    bool sevenBit = false;
    uint32_t payloadLength = 0;
};

// Codes 1..7 belong to the port layer, higher codes to the link below it; detail is the system error, or 0.
struct PortError {
    int32_t code = 0;
    int32_t detail = 0;
};

class CProtocolBase {
public:
    CProtocolBase(CPortBase* port, int32_t version) : version(version), port(port) {}
    virtual ~CProtocolBase() = default;
    CProtocolBase(const CProtocolBase&) = delete;
    CProtocolBase& operator=(const CProtocolBase&) = delete;

    // The port calls this when a send that this protocol made has completed.
    virtual void OnSent(int32_t result);
    // A checked frame for this protocol's id; the stream stands after the 16 header bytes.
    virtual void OnMessage(CBitStreamI& in, const MsgHeader& header) = 0;
    virtual void OnConnect();
    virtual void OnDisconnect();
    virtual void OnError(const PortError& error);
    virtual uint32_t GetProtocolId() const = 0;

    // Hands the stream's first position / 8 bytes to the port. A stream whose writes overran its buffer holds
    // no complete frame: it is not sent, the port reports a buffer size error, and the result is -1.
    int32_t Send(CBitStreamO& out);
    std::string ErrorText(const PortError& error) const;

    int32_t GetVersion() const { return version; }
    CPortBase* GetPort() const { return port; }

    // Framing, forwarded to the port.
    void WriteHeader(CBitStreamO& out, uint32_t messageId, bool* sevenBit);
    void WriteTrailer(CBitStreamO& out);
    void ReadHeader(CBitStreamI& in, uint32_t messageId, MsgHeader* header);
    void ReadTrailer(CBitStreamI& in);

protected:
    int32_t version;
    CPortBase* port;
};

// Holds every protocol slot that no real protocol holds; ignores everything.
class CProtocolDummy final : public CProtocolBase {
public:
    CProtocolDummy() : CProtocolBase(nullptr, 0) {}
    void OnMessage(CBitStreamI&, const MsgHeader&) override {}
    uint32_t GetProtocolId() const override { return kProtocolDummy; }

    // The one instance that every port shares.
    static CProtocolDummy& Instance();
};

} // namespace Mirn::Port
