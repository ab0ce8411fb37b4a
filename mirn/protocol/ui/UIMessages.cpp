/*
 * Encodes and decodes the UI message bodies. Every field is written with plain stream calls, so
 * the framing lambdas take no form flag. Counts and text lengths are clamped to the fixed arrays,
 * and the extra bytes a frame carries are left unread.
 */
#include "mirn/protocol/ui/UIMessages.h"

#include <algorithm>
#include <cstring>

namespace Mirn::Protocol::UI {

template <MsgId Id>
uint32_t CAck<Id>::Write(CBitStreamO& out) const
{
    // The status goes out as a full raw 32-bit word.
    return WriteFramed(out, Id, [&] { out.Write32(status); });
}

template <MsgId Id>
uint32_t CAck<Id>::Read(CBitStreamI& in)
{
    return ReadFramed(in, Id, [&] { status = in.Read32(); });
}

// These instantiations back the header's extern template declarations, because the member
// definitions exist only here.
template class CAck<kAckBegin>;
template class CAck<kAckEnd>;

// A count above kMaxElements still travels as sent, with the elements this message holds.
uint32_t CRpyInfo::Write(CBitStreamO& out) const
{
    return WriteFramed(out, kRpyInfo, [&] {
        out.Write32(status);
        // The count goes out as one byte, but the loop is bounded by the array. A count of 10
        // sends the byte 10 and then 8 elements of three bytes each.
        out.Write8(count);
        for (uint32_t i = 0; i < std::min(count, kMaxElements); ++i) {
            out.Write8(elements[i].kind);
            out.Write8(elements[i].firstParam);
            out.Write8(elements[i].secondParam);
        }
    });
}

// Elements beyond kMaxElements stay unread in the frame.
uint32_t CRpyInfo::Read(CBitStreamI& in)
{
    return ReadFramed(in, kRpyInfo, [&] {
        status = in.Read32();
        // A sent count of 12 becomes 8, and the last 4 elements, 12 bytes in all, stay unread.
        count = std::min<uint32_t>(in.Read8(), kMaxElements);
        for (uint32_t i = 0; i < count; ++i) {
            elements[i].kind = in.Read8();
            elements[i].firstParam = in.Read8();
            elements[i].secondParam = in.Read8();
        }
    });
}

void CReqText::SetText(std::string_view value)
{
    // A 40-character value keeps 33 characters and no terminator, while a 5-character value gets
    // length 5. The memset clears leftovers from an earlier, longer text, so GetTextLength stops
    // at the new end.
    const size_t length = std::min<size_t>(value.size(), kTextSize);
    std::memset(text, 0, kTextSize);
    std::memcpy(text, value.data(), length);
}

// When no NUL is found, find returns text + kTextSize, which gives 33.
uint32_t CReqText::GetTextLength() const { return uint32_t(std::find(text, text + kTextSize, '\0') - text); }

uint32_t CReqText::Write(CBitStreamO& out) const
{
    return WriteFramed(out, kReqText, [&] {
        out.Write8(firstByte);
        out.Write8(secondByte);
        out.Write8(thirdByte);
        const uint32_t length = GetTextLength();
        // The length is sent first so the reader knows how many characters follow.
        out.Write32(length);
        out.WriteBytes(reinterpret_cast<const uint8_t*>(text), length);
    });
}

// Characters beyond kMaxReceivedLength stay unread in the frame, so the text always has its terminator.
uint32_t CReqText::Read(CBitStreamI& in)
{
    return ReadFramed(in, kReqText, [&] {
        firstByte = in.Read8();
        secondByte = in.Read8();
        thirdByte = in.Read8();
        // A sent length of 50 reads 32 characters and then writes the terminator into text[32],
        // the last slot of the 33.
        const uint32_t length = std::min(in.Read32(), kMaxReceivedLength);
        for (uint32_t i = 0; i < length; ++i)
            text[i] = char(in.Read8());
        text[length] = '\0';
    });
}

uint32_t CReqProgress::Write(CBitStreamO& out) const
{
    return WriteFramed(out, kReqProgress, [&] {
        // Each field goes out as a single byte, although the members are 32-bit.
        out.Write8(element);
        out.Write8(style);
        out.Write8(thirdByte);
        out.Write8(value);
    });
}

uint32_t CReqProgress::Read(CBitStreamI& in)
{
    return ReadFramed(in, kReqProgress, [&] {
        element = in.Read8();
        style = in.Read8();
        thirdByte = in.Read8();
        value = in.Read8();
    });
}

} // namespace Mirn::Protocol::UI
