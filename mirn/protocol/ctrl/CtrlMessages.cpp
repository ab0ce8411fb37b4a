/*
 * Encodes and decodes the control messages' bodies. Each Write or Read hands a lambda to
 * WriteFramed or ReadFramed along with the message id, and the lambda receives the link's
 * seven-bit flag. The 16- and 32-bit fields go through the field codec with that flag, while
 * single bytes are written directly. Each Read takes the fields in exactly the order its Write
 * puts them, so a change to one needs the same change to the other.
 */
#include "mirn/protocol/ctrl/CtrlMessages.h"

#include "mirn/stream/FieldCodec.h"

namespace Mirn::Protocol::Ctrl {
namespace {

// A 7-bit transport cannot carry the top bit of a byte.
uint32_t SevenBits(bool sevenBit, uint32_t value) { return sevenBit ? value & 0x7F : value; }

} // namespace

uint32_t CRpyVersion::Write(CBitStreamO& out) const
{
    return WriteFramed(out, kRpyVersion, [&](bool sevenBit) {
        // SevenBits keeps only the low seven bits on a 7-bit link, so 0xC5 goes out as 0x45; on
        // another link the byte goes out whole.
        out.Write8(SevenBits(sevenBit, byteA));
        out.Write8(SevenBits(sevenBit, byteB));
        WriteField16(sevenBit, out, wordA);
        out.Write8(SevenBits(sevenBit, imageKind));
        out.Write8(SevenBits(sevenBit, byteC));
        WriteField16(sevenBit, out, wordB);
        WriteField16(sevenBit, out, wordC);
        WriteField32(sevenBit, out, longA);
    });
}

uint32_t CRpyVersion::Read(CBitStreamI& in)
{
    return ReadFramed(in, kRpyVersion, [&](bool sevenBit) {
        // Single bytes are read as they arrive, with no masking; the order must match Write.
        byteA = in.Read8();
        byteB = in.Read8();
        wordA = ReadField16(sevenBit, in);
        imageKind = in.Read8();
        byteC = in.Read8();
        wordB = ReadField16(sevenBit, in);
        wordC = ReadField16(sevenBit, in);
        longA = ReadField32(sevenBit, in);
    });
}

void CRpyProtocol::SetSupported(uint32_t id, uint32_t version)
{
    if (id >= kProtocols)
        return;
    m_supported[id] = true;
    m_versions[id] = version;
}

// The count is only known once the pairs are out, so it is filled in afterwards.
uint32_t CRpyProtocol::Write(CBitStreamO& out) const
{
    return WriteFramed(out, kRpyProtocol, [&](bool) {
        // Remembers where the count byte goes; a zero placeholder holds its place until the pairs
        // are counted.
        const uint32_t countPos = out.GetPos();
        out.Write8(0);
        uint32_t count = 0;
        for (uint32_t id = 0; id < kProtocols; ++id) {
            if (!m_supported[id])
                continue;
            out.Write8(id);
            out.Write8(m_versions[id]);
            ++count;
        }
        // With only ids 2 and 7 supported, the body becomes 2, 2, v2, 7, v7, and the placeholder
        // is overwritten with 2.
        out.WriteAt(countPos, count, 8);
    });
}

// Pairs for ids beyond the table are read and skipped, so the pairs after them still count.
uint32_t CRpyProtocol::Read(CBitStreamI& in)
{
    return ReadFramed(in, kRpyProtocol, [&](bool) {
        // Cleared first so a reused message keeps no ids from an earlier read.
        for (bool& supported : m_supported)
            supported = false;
        const uint32_t count = in.Read8();
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t id = in.Read8();
            const uint32_t version = in.Read8();
            // A repeated id keeps the version from its last pair.
            SetSupported(id, version);
        }
    });
}

// Unlike the other single bytes, the image kind is masked to 7 bits on every link, not only on a 7-bit one.
uint32_t CReqReboot::Write(CBitStreamO& out) const
{
    return WriteFramed(out, kReqReboot, [&](bool) { out.Write8(imageKind & 0x7F); });
}

uint32_t CReqReboot::Read(CBitStreamI& in)
{
    return ReadFramed(in, kReqReboot, [&](bool) { imageKind = in.Read8(); });
}

uint32_t CReqBoot::Write(CBitStreamO& out) const
{
    return WriteFramed(out, kReqBoot, [&](bool sevenBit) { WriteField32(sevenBit, out, startAddress); });
}

uint32_t CReqBoot::Read(CBitStreamI& in)
{
    return ReadFramed(in, kReqBoot, [&](bool sevenBit) { startAddress = ReadField32(sevenBit, in); });
}

uint32_t CQryVersionSpec::Write(CBitStreamO& out) const
{
    // The image kind goes out as one byte with no seven-bit mask, unlike in CReqReboot.
    return WriteFramed(out, kQryVersionSpec, [&](bool) { out.Write8(imageKind); });
}

uint32_t CQryVersionSpec::Read(CBitStreamI& in)
{
    return ReadFramed(in, kQryVersionSpec, [&](bool) { imageKind = in.Read8(); });
}

uint32_t CRpyVersionSpec::Write(CBitStreamO& out) const
{
    return WriteFramed(out, kRpyVersionSpec, [&](bool sevenBit) {
        // The status byte is not masked; only the two 16-bit fields depend on the link.
        out.Write8(status);
        WriteField16(sevenBit, out, version);
        WriteField16(sevenBit, out, build);
    });
}

uint32_t CRpyVersionSpec::Read(CBitStreamI& in)
{
    return ReadFramed(in, kRpyVersionSpec, [&](bool sevenBit) {
        status = in.Read8();
        version = ReadField16(sevenBit, in);
        build = ReadField16(sevenBit, in);
    });
}

uint32_t CReqSetSerial::Write(CBitStreamO& out) const
{
    // The serial goes through the same 32-bit field codec as a boot start address.
    return WriteFramed(out, kReqSetSerial, [&](bool sevenBit) { WriteField32(sevenBit, out, serial); });
}

uint32_t CReqSetSerial::Read(CBitStreamI& in)
{
    return ReadFramed(in, kReqSetSerial, [&](bool sevenBit) { serial = ReadField32(sevenBit, in); });
}

uint32_t CAckSetSerial::Write(CBitStreamO& out) const
{
    return WriteFramed(out, kAckSetSerial, [&](bool) { out.Write8(status); });
}

uint32_t CAckSetSerial::Read(CBitStreamI& in)
{
    return ReadFramed(in, kAckSetSerial, [&](bool) { status = in.Read8(); });
}

} // namespace Mirn::Protocol::Ctrl
