// The ten messages of the control protocol: what the instrument runs, which protocols it speaks, reboot and boot.
#pragma once

#include <cstdint>

#include "mirn/port/MsgBase.h"
#include "mirn/port/ProtocolBase.h"

namespace Mirn::Protocol::Ctrl {

enum MsgId : uint32_t {
    kQryVersion = 0,
    kRpyVersion = 1,
    kQryProtocol = 2,
    kRpyProtocol = 3,
    kReqReboot = 4,
    kReqBoot = 5,
    kQryVersionSpec = 6,
    kRpyVersionSpec = 7,
    kReqSetSerial = 8,
    kAckSetSerial = 9,
};

// Image kinds that name a separately bootable program; the instrument speaks the IT protocol only in kImageUpdate.
enum ImageKind : uint32_t {
    kImageOS = 0,
    kImageTP = 1,
    kImageReserved1 = 2,
    kImageReserved2 = 3,
    kImageUpdate = 4,
    kImageBoot = 5,
};

using CQryVersion = Port::CEmptyMsg<Port::kProtocolCtrl, kQryVersion>;
using CQryProtocol = Port::CEmptyMsg<Port::kProtocolCtrl, kQryProtocol>;

// Only the image kind means something to this side; the other fields are carried as the instrument sends them.
class CRpyVersion final : public Port::CMsgBase {
public:
    explicit CRpyVersion(Port::CProtocolBase* protocol) : CMsgBase(protocol) {}
    uint32_t Write(CBitStreamO& out) const override;
    uint32_t Read(CBitStreamI& in) override;

    uint8_t byteA = 0;
    uint8_t byteB = 0;
    uint16_t wordA = 0;
    uint32_t imageKind = 0;
    uint32_t byteC = 1;
    uint16_t wordB = 0;
    uint16_t wordC = 0;
    uint32_t longA = 0;
};

// The protocols the instrument speaks, by protocol id. On the wire only the supported ones travel, as pairs.
class CRpyProtocol final : public Port::CMsgBase {
public:
    static constexpr uint32_t kProtocols = 16;

    explicit CRpyProtocol(Port::CProtocolBase* protocol) : CMsgBase(protocol) {}
    uint32_t Write(CBitStreamO& out) const override;
    uint32_t Read(CBitStreamI& in) override;

    // Ids outside the table are never supported.
    bool IsSupported(uint32_t id) const { return id < kProtocols && m_supported[id]; }
    uint32_t GetVersion(uint32_t id) const { return id < kProtocols ? m_versions[id] : 0; }
    // Marks the protocol as supported; ids outside the table are ignored.
    void SetSupported(uint32_t id, uint32_t version);

private:
    bool m_supported[kProtocols] = {};
    uint32_t m_versions[kProtocols] = {};
};

class CReqReboot final : public Port::CMsgBase {
public:
    explicit CReqReboot(Port::CProtocolBase* protocol) : CMsgBase(protocol) {}
    uint32_t Write(CBitStreamO& out) const override;
    uint32_t Read(CBitStreamI& in) override;

    uint8_t imageKind = kImageOS;
};

class CReqBoot final : public Port::CMsgBase {
public:
    explicit CReqBoot(Port::CProtocolBase* protocol) : CMsgBase(protocol) {}
    uint32_t Write(CBitStreamO& out) const override;
    uint32_t Read(CBitStreamI& in) override;

    uint32_t startAddress = 0;
};

class CQryVersionSpec final : public Port::CMsgBase {
public:
    explicit CQryVersionSpec(Port::CProtocolBase* protocol) : CMsgBase(protocol) {}
    uint32_t Write(CBitStreamO& out) const override;
    uint32_t Read(CBitStreamI& in) override;

    uint32_t imageKind = kImageOS;
};

class CRpyVersionSpec final : public Port::CMsgBase {
public:
    // The instrument has no version to give for the image asked about.
    static constexpr uint32_t kStatusNoVersion = 3;

    explicit CRpyVersionSpec(Port::CProtocolBase* protocol) : CMsgBase(protocol) {}
    uint32_t Write(CBitStreamO& out) const override;
    uint32_t Read(CBitStreamI& in) override;

    uint32_t status = kStatusNoVersion;
    // In hundredths.
    uint16_t version = 0xFFFF;
    uint16_t build = 0xFFFF;
};

class CReqSetSerial final : public Port::CMsgBase {
public:
    explicit CReqSetSerial(Port::CProtocolBase* protocol) : CMsgBase(protocol) {}
    uint32_t Write(CBitStreamO& out) const override;
    uint32_t Read(CBitStreamI& in) override;

    uint32_t serial = 0;
};

class CAckSetSerial final : public Port::CMsgBase {
public:
    explicit CAckSetSerial(Port::CProtocolBase* protocol) : CMsgBase(protocol) {}
    uint32_t Write(CBitStreamO& out) const override;
    uint32_t Read(CBitStreamI& in) override;

    uint32_t status = 0;
};

} // namespace Mirn::Protocol::Ctrl
