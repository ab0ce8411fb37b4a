/*
 * Encodes and decodes the bodies of the image-transfer messages. Each Write and Read hands a
 * lambda to WriteFramed or ReadFramed, and that helper gives the lambda a sevenBit flag, which
 * then selects the form every field codec call uses. Each Read takes the fields in the same order
 * its Write puts them. Some layouts also depend on this side's protocol version, through HasLabels
 * and HasExtra, so both ends must run the same version to read each other's frames.
 */
#include "mirn/protocol/it/ITMessages.h"

#include "mirn/stream/FieldCodec.h"

namespace Mirn::Protocol::IT {
namespace {

// A length word and that many bytes.
void WriteBlock(bool sevenBit, CBitStreamO& out, const uint8_t* data, uint32_t length)
{
    // The length goes first so the reader knows how many bytes to take. The bytes use the same
    // sevenBit form as the length.
    WriteField32(sevenBit, out, length);
    WriteFieldBytes(sevenBit, out, data, length);
}

// A length that promises more than the frame holds leaves data null and the stream overrun, so the message is
// dropped.
void ReadBlock(bool sevenBit, CBitStreamI& in, const uint8_t*& data, uint32_t& length)
{
    // The length must be read before the bytes, because ReadFieldBytes is told how many bytes to
    // take.
    length = ReadField32(sevenBit, in);
    data = ReadFieldBytes(sevenBit, in, length);
}

void WriteEntry(bool sevenBit, CBitStreamO& out, const MemoryEntry& entry, bool withLabel)
{
    // The wire order is start address, sector count and then sector size, which differs from the
    // declaration order in MemoryEntry. ReadEntry has to keep the same order.
    WriteField32(sevenBit, out, entry.startAddress);
    WriteField32(sevenBit, out, entry.sectorCount);
    WriteField32(sevenBit, out, entry.sectorSize);
    if (!withLabel)
        return;
    // The eight label bytes go out raw through Write8, whatever the sevenBit form.
    for (uint8_t byte : entry.label)
        out.Write8(byte);
    WriteField32(sevenBit, out, entry.extra);
}

void ReadEntry(bool sevenBit, CBitStreamI& in, MemoryEntry& entry, bool withLabel)
{
    entry.startAddress = ReadField32(sevenBit, in);
    entry.sectorCount = ReadField32(sevenBit, in);
    entry.sectorSize = ReadField32(sevenBit, in);
    if (!withLabel)
        return;
    for (uint8_t& byte : entry.label)
        byte = in.Read8();
    entry.extra = ReadField32(sevenBit, in);
}

// Entries travel only with a count of 1 to 16; writing follows the same rule as reading, so the table never
// reaches past its 16 slots and what is written reads back the same.
uint32_t EntriesOnWire(uint32_t count) { return count <= MemoryGroup::kMaxEntries ? count : 0; }

} // namespace

uint32_t CAckBase::Write(CBitStreamO& out) const
{
    // The stored message id is written, so this one body serves every CAck<Id>.
    return WriteFramed(out, m_messageId, [&](bool sevenBit) { WriteField16(sevenBit, out, status); });
}

uint32_t CAckBase::Read(CBitStreamI& in)
{
    return ReadFramed(in, m_messageId, [&](bool sevenBit) { status = ReadField16(sevenBit, in); });
}

uint32_t CRpyInfo::Write(CBitStreamO& out) const
{
    return WriteFramed(out, kRpyInfo, [&](bool sevenBit) {
        // All three groups are always written, each as its count followed by its entries. A count
        // of 3 sends three entries, while a count of 20 sends only the count.
        for (const MemoryGroup& group : groups) {
            WriteField16(sevenBit, out, group.count);
            for (uint32_t i = 0; i < EntriesOnWire(group.count); ++i)
                WriteEntry(sevenBit, out, group.entries[i], HasLabels());
        }
    });
}

uint32_t CRpyInfo::Read(CBitStreamI& in)
{
    return ReadFramed(in, kRpyInfo, [&](bool sevenBit) {
        // The count keeps the value sent, for example 40. Only counts from 1 to 16 fill entries,
        // and entries that are not read keep their earlier values.
        for (MemoryGroup& group : groups) {
            group.count = ReadField16(sevenBit, in);
            for (uint32_t i = 0; i < EntriesOnWire(group.count); ++i)
                ReadEntry(sevenBit, in, group.entries[i], HasLabels());
        }
    });
}

template <MsgId Id>
uint32_t CMemRange<Id>::Write(CBitStreamO& out) const
{
    return WriteFramed(out, Id, [&](bool sevenBit) {
        // Both instantiations, the transfer announcement and the dump request, share this field
        // order.
        WriteField16(sevenBit, out, memoryType);
        WriteField16(sevenBit, out, secondWord);
        WriteField32(sevenBit, out, address);
        WriteField32(sevenBit, out, length);
    });
}

template <MsgId Id>
uint32_t CMemRange<Id>::Read(CBitStreamI& in)
{
    return ReadFramed(in, Id, [&](bool sevenBit) {
        memoryType = ReadField16(sevenBit, in);
        secondWord = ReadField16(sevenBit, in);
        address = ReadField32(sevenBit, in);
        length = ReadField32(sevenBit, in);
    });
}

// The member templates are defined only in this file. These explicit instantiations back the
// extern declarations in the header, and without them callers fail to link.
template class CMemRange<kReqXfrBegin>;
template class CMemRange<kReqMemDump>;

uint32_t CReqXfrData::Write(CBitStreamO& out) const
{
    // The caller must point data at length readable bytes before writing.
    return WriteFramed(out, kReqXfrData, [&](bool sevenBit) { WriteBlock(sevenBit, out, data, length); });
}

uint32_t CReqXfrData::Read(CBitStreamI& in)
{
    return ReadFramed(in, kReqXfrData, [&](bool sevenBit) { ReadBlock(sevenBit, in, data, length); });
}

uint32_t CReqXfrEnd::Write(CBitStreamO& out) const
{
    return WriteFramed(out, kReqXfrEnd, [&](bool sevenBit) { WriteField16(sevenBit, out, checksum); });
}

uint32_t CReqXfrEnd::Read(CBitStreamI& in)
{
    return ReadFramed(in, kReqXfrEnd, [&](bool sevenBit) { checksum = ReadField16(sevenBit, in); });
}

uint32_t CReqErase::Write(CBitStreamO& out) const
{
    return WriteFramed(out, kReqErase, [&](bool sevenBit) {
        // The first two words match CMemRange, but a single sector number follows in place of an
        // address and a length.
        WriteField16(sevenBit, out, memoryType);
        WriteField16(sevenBit, out, secondWord);
        WriteField32(sevenBit, out, sector);
    });
}

uint32_t CReqErase::Read(CBitStreamI& in)
{
    return ReadFramed(in, kReqErase, [&](bool sevenBit) {
        memoryType = ReadField16(sevenBit, in);
        secondWord = ReadField16(sevenBit, in);
        sector = ReadField32(sevenBit, in);
    });
}

uint32_t CReqChecksum::Write(CBitStreamO& out) const
{
    return WriteFramed(out, kReqChecksum, [&](bool sevenBit) {
        // The two byte fields are written raw whatever the form, and only the two longs go through
        // the field codec.
        out.Write8(firstByte);
        out.Write8(secondByte);
        WriteField32(sevenBit, out, firstLong);
        WriteField32(sevenBit, out, secondLong);
    });
}

uint32_t CReqChecksum::Read(CBitStreamI& in)
{
    return ReadFramed(in, kReqChecksum, [&](bool sevenBit) {
        firstByte = in.Read8();
        secondByte = in.Read8();
        firstLong = ReadField32(sevenBit, in);
        secondLong = ReadField32(sevenBit, in);
    });
}

uint32_t CRpyChecksum::Write(CBitStreamO& out) const
{
    return WriteFramed(out, kRpyChecksum, [&](bool sevenBit) {
        // The status travels as one raw byte, so a read status lies in 0 to 255.
        out.Write8(status);
        WriteField32(sevenBit, out, checksum);
    });
}

uint32_t CRpyChecksum::Read(CBitStreamI& in)
{
    return ReadFramed(in, kRpyChecksum, [&](bool sevenBit) {
        status = in.Read8();
        checksum = ReadField32(sevenBit, in);
    });
}

uint32_t CAckMemDump::Write(CBitStreamO& out) const
{
    return WriteFramed(out, kAckMemDump, [&](bool sevenBit) {
        // The status comes before the block, and Read takes it in the same order.
        WriteField16(sevenBit, out, status);
        WriteBlock(sevenBit, out, data, length);
    });
}

uint32_t CAckMemDump::Read(CBitStreamI& in)
{
    return ReadFramed(in, kAckMemDump, [&](bool sevenBit) {
        status = ReadField16(sevenBit, in);
        ReadBlock(sevenBit, in, data, length);
    });
}

uint32_t CReqMemWrite::Write(CBitStreamO& out) const
{
    return WriteFramed(out, kReqMemWrite, [&](bool sevenBit) {
        WriteField16(sevenBit, out, memoryType);
        WriteField16(sevenBit, out, secondWord);
        WriteField32(sevenBit, out, address);
        // At version 0 the layout is memory type, second word, address and block. Any other
        // version places the extra value between the address and the block.
        if (HasExtra())
            WriteField32(sevenBit, out, extra);
        WriteBlock(sevenBit, out, data, length);
    });
}

uint32_t CReqMemWrite::Read(CBitStreamI& in)
{
    return ReadFramed(in, kReqMemWrite, [&](bool sevenBit) {
        memoryType = ReadField16(sevenBit, in);
        secondWord = ReadField16(sevenBit, in);
        address = ReadField32(sevenBit, in);
        if (HasExtra())
            extra = ReadField32(sevenBit, in);
        ReadBlock(sevenBit, in, data, length);
    });
}

uint32_t CAckMemWrite::Write(CBitStreamO& out) const
{
    return WriteFramed(out, kAckMemWrite, [&](bool sevenBit) {
        // The status is a 16-bit field, followed by the value as a 32-bit field.
        WriteField16(sevenBit, out, status);
        WriteField32(sevenBit, out, value);
    });
}

uint32_t CAckMemWrite::Read(CBitStreamI& in)
{
    return ReadFramed(in, kAckMemWrite, [&](bool sevenBit) {
        status = ReadField16(sevenBit, in);
        value = ReadField32(sevenBit, in);
    });
}

} // namespace Mirn::Protocol::IT
