/*
 * Checks the size limits of two UI protocol messages in both directions over a loopback port:
 * frames are delivered to or written from a Wire whose ui recorder keeps the last message it
 * decoded. An info reply holds at most eight elements, a text request sends at most 33 characters,
 * and a received text keeps only 32.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/protocol/Recorders.h"

using namespace ProtocolTest;
namespace UI = Mirn::Protocol::UI;
using Mirn::Port::kProtocolUI;

TEST(UIMessages, RpyInfoKeepsAtMostEightElements)
{
    CLoopbackPort port;
    Wire wire(port, 4);
    // The first four bytes read back as status 0 and the fifth is a count of 10, though only eight
    // elements fit; element i carries (i, i+10, i+20), so each decoded element shows which one it
    // was.
    Bytes tenElements = {0, 0, 0, 0, 10};
    for (uint8_t i = 0; i < 10; ++i)
        tenElements.insert(tenElements.end(), {i, uint8_t(i + 10), uint8_t(i + 20)});
    port.Deliver(MakeFrame(kProtocolUI, 1, UI::kRpyInfo, tenElements));
    const UI::CRpyInfo* info = wire.ui.Last<UI::CRpyInfo>();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->status, 0u);
    ASSERT_EQ(info->count, 8u);
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(info->elements[i].kind, i);
        EXPECT_EQ(info->elements[i].firstParam, i + 10);
        EXPECT_EQ(info->elements[i].secondParam, i + 20);
    }

    // The count is set to 10 with no elements filled in: writing keeps the count byte as it stands
    // but writes only the eight held elements, 5 + 3 × 8 = 29 bytes.
    UI::CRpyInfo tooMany(&wire.ui);
    tooMany.status = 0;
    tooMany.count = 10;
    const Bytes written = Payload(WriteFrame(tooMany));
    EXPECT_EQ(written.size(), 5u + 3 * 8) << "the count as it stands, and the eight elements the message holds";
    EXPECT_EQ(written[4], 10);
}

TEST(UIMessages, RpyInfoWithoutElementsIsFiveBytes)
{
    CLoopbackPort port;
    Wire wire(port, 4);
    UI::CRpyInfo none(&wire.ui);
    none.status = 0;
    const Bytes frame = SendMsg(none);
    EXPECT_EQ(Payload(frame), (Bytes{0, 0, 0, 0, 0}));
    port.Pump();
    ASSERT_NE(wire.ui.Last<UI::CRpyInfo>(), nullptr);
    EXPECT_EQ(wire.ui.Last<UI::CRpyInfo>()->count, 0u);
}

TEST(UIMessages, TextIsSentAsLengthAndCharactersUpTo33)
{
    CLoopbackPort port;
    Wire wire(port, 4);
    UI::CReqText erasing(&wire.ui);
    erasing.SetText("Erasing...");
    // Six zero bytes, then a length byte of 10, then the ten characters with no terminator.
    const Bytes expected = {0, 0, 0, 0, 0, 0, 10, 'E', 'r', 'a', 's', 'i', 'n', 'g', '.', '.', '.'};
    EXPECT_EQ(Payload(WriteFrame(erasing)), expected);

    const std::string forty = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
    UI::CReqText longText(&wire.ui);
    longText.SetText(forty);
    const Bytes payload = Payload(WriteFrame(longText));
    // The forty characters are cut to 33, so the payload is 7 + 33 = 40 bytes and its length byte
    // reads 33.
    ASSERT_EQ(payload.size(), 7u + 33);
    EXPECT_EQ(payload[6], 33);
    EXPECT_EQ(std::string(payload.begin() + 7, payload.end()), forty.substr(0, 33));
}

TEST(UIMessages, AReceivedTextKeeps32Characters)
{
    CLoopbackPort port;
    Wire wire(port, 4);
    const std::string forty = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
    Bytes payload(7 + forty.size());
    // The length byte claims 40 characters; decoding keeps 32, one fewer than writing sends.
    payload[6] = 40;
    std::copy(forty.begin(), forty.end(), payload.begin() + 7);
    port.Deliver(MakeFrame(kProtocolUI, 1, UI::kReqText, payload));
    const UI::CReqText* text = wire.ui.Last<UI::CReqText>();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text->text), forty.substr(0, 32));
}
