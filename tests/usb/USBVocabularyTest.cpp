// The USB layer's vocabulary: result texts and port codes, events and their copies, the listener chain, the
// string descriptors a probe accepts, and the frame the link sends on its own.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <wx/app.h>

#include "mirn/port/PortUSBBase.h"
#include "tolk/app/EventHandlerEx.h"
#include "tolk/usb/Probe.h"
#include "tolk/usb/USBEvents.h"
#include "tolk/usb/USBResult.h"

using namespace Tolk::USB;

namespace {

// The texts a user reads when something fails on the USB side, as they stand in the README and the console.
TEST(USBResultTest, TextsAUserReads)
{
    const struct {
        USBResult result;
        std::string text;
    } cases[] = {
        {{1, EACCES}, "Unable to open device: Permission denied"},
        {{1, EPROTO}, "Unable to open device: Protocol error"},
        {{2, 0}, "Device already opened by another application"},
        {{7, EOVERFLOW}, "Bulk pipe read failed: Value too large for defined data type"},
        {{8, ENODEV}, "Bulk pipe write failed: No such device"},
        {{9, EIO}, "Interrupt pipe read failed: Input/output error"},
        {{16, EIO}, "BuildDeviceList failed: Input/output error"},
        {{20, EPIPE}, "Device did not answer its identification: Broken pipe"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResultText(c.result), c.text) << c.result.code;
    EXPECT_EQ(XUSBException().GetResult().code, 34);
}

// Every code has a text of its own, and the codes with no meaning share "Unknown result"; a text that names a
// system error names the one it was given.
TEST(USBResultTest, EachCodeHasItsOwnText)
{
    std::set<std::string> texts;
    for (int32_t code = 0; code <= 20; ++code)
        EXPECT_TRUE(texts.insert(ResultText({code, 0})).second) << code << " shares " << ResultText({code, 0});
    for (const int32_t code : {-1, 21, 24, 25, 32, 34, 1000})
        EXPECT_EQ(ResultText({code, EIO}), "Unknown result") << code;
    const std::string systemText = std::strerror(EPIPE);
    for (int32_t code = 0; code <= 20; ++code) {
        const std::string withError = ResultText({code, EPIPE});
        if (withError != ResultText({code, 0})) {
            EXPECT_EQ(withError.substr(withError.size() - systemText.size()), systemText) << code;
        }
    }
}

// A USB failure travels to the protocols as a port code and back to a text: nothing is lost on the way for any code
// the USB side raises, and the codes the engine knows by number are where it looks.
TEST(USBResultTest, PortCodesBothWays)
{
    for (int32_t code = 0; code <= 32; ++code) {
        if (code == 24 || code == 25)
            continue;
        EXPECT_EQ(FromPortCode(ToPortCode(code)), code) << code;
        EXPECT_EQ(LinkErrorText(ToPortCode(code), EPIPE), ResultText({code, EPIPE})) << code;
    }
    for (int32_t port = 13; port <= 44; ++port)
        if (port != 36 && port != 37) {
            EXPECT_EQ(ToPortCode(FromPortCode(port)), port) << port;
        }
    // Outside the USB side's own codes the port keeps its own texts apart: every stranger is one "Unknown result".
    for (const int32_t code : {24, 25, 33, 34, -3})
        EXPECT_EQ(LinkErrorText(ToPortCode(code), 0), "Unknown result") << code;
    EXPECT_EQ(kPortBulkReadFailed, ToPortCode(kBulkReadFailed));
    EXPECT_EQ(kPortInterruptReadFailed, ToPortCode(kInterruptReadFailed));
    EXPECT_EQ(LinkErrorText(kPortBulkReadFailed, ENODEV), "Bulk pipe read failed: No such device");
}

TEST(USBEventTest, DataIsOwnedAndCopied)
{
    const uint8_t bytes[] = {1, 2, 3};
    CIOEvent event(StreamDataEvent, 4, 9);
    event.SetData(bytes, sizeof bytes);
    event.SetTag(77);
    std::unique_ptr<wxEvent> copy(event.Clone());
    event.SetData(nullptr, 3);
    EXPECT_EQ(event.GetData(), nullptr);
    EXPECT_EQ(event.GetSize(), 0u);

    auto& io = static_cast<CIOEvent&>(*copy);
    ASSERT_NE(io.GetData(), nullptr);
    EXPECT_EQ(std::vector<uint8_t>(io.GetData(), io.GetData() + io.GetSize()), std::vector<uint8_t>({1, 2, 3}));
    EXPECT_EQ(io.GetTag(), 77);
    EXPECT_EQ(io.GetDeviceIndex(), 4);
    EXPECT_EQ(io.GetResult().code, 34);

    CIOEvent empty(StreamDataEvent, 0, 0);
    empty.SetData(bytes, 0);
    EXPECT_EQ(empty.GetData(), nullptr);
}

// Remembers the order in which handlers saw an event; each passes it on.
struct CChainHandler : wxEvtHandler {
    CChainHandler(std::vector<std::string>& seen, std::string name) : seen(seen), name(std::move(name))
    {
        Bind(DeviceRemovedEvent, [this](CEvent& e) {
            this->seen.push_back(this->name);
            e.Skip();
        });
    }
    std::vector<std::string>& seen;
    std::string name;
};

TEST(EventHandlerExTest, ListenersComeBeforeEarlierSinks)
{
    std::vector<std::string> seen;
    CChainHandler sink(seen, "sink"), a(seen, "a"), b(seen, "b");
    Tolk::CEventHandlerEx poster(5);
    poster.SetSink(&sink);
    poster.AddListener(&a);
    poster.AddListener(&b);

    CEvent event(DeviceRemovedEvent, 1, 0);
    poster.Post(event);
    wxAppConsole::GetInstance()->ProcessPendingEvents();
    EXPECT_EQ(seen, std::vector<std::string>({"b", "a", "sink"}));

    EXPECT_TRUE(poster.RemoveListener(&a));
    EXPECT_EQ(b.GetNextHandler(), &sink);
    EXPECT_EQ(a.GetNextHandler(), nullptr);
    EXPECT_FALSE(poster.RemoveListener(&a));
    EXPECT_TRUE(poster.RemoveListener(&b));
    EXPECT_EQ(poster.GetSink(), &sink);
}

TEST(EventHandlerExTest, PostStampsItsIdOnACopy)
{
    std::vector<int> ids;
    wxEvtHandler sink;
    sink.Bind(DeviceArrivedEvent, [&ids](CEvent& e) { ids.push_back(e.GetId()); });
    Tolk::CEventHandlerEx poster(42);
    poster.SetSink(&sink);
    CEvent event(DeviceArrivedEvent, 0, 7);
    poster.Post(event);
    EXPECT_EQ(event.GetId(), 42);
    wxAppConsole::GetInstance()->ProcessPendingEvents();
    EXPECT_EQ(ids, std::vector<int>({42}));
}

TEST(ProbeTest, StringDescriptorsThatAreAccepted)
{
    using B = std::vector<uint8_t>;
    const struct {
        B bytes;
        int received;
        std::wstring text;
    } cases[] = {
        {{8, 3, 'O', 0, 'r', 0, 'v', 0}, 8, L"Orv"},
        {{4, 3, 0xE9, 0}, 4, L"\u00E9"},
        {{2, 3}, 2, L""},                       // empty
        {{7, 3, 'a', 0, 'b', 0, 'c'}, 7, L""}, // odd length
        {{10, 3, 'a', 0, 'b', 0}, 6, L""},      // says more than came
        {{4, 3, 'a', 0, 'b', 0}, 6, L""},       // says less than came
        {{4, 3, 'a', 0}, -32, L""},             // the request failed
        {{8, 3, 0x3D, 0xD8, 0x0D, 0xDE, 'x', 0}, 8, L"\U0001F60Dx"}, // one character or a pair, as wchar_t holds it
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseStringDescriptor(c.bytes.data(), c.received), c.text) << c.received;
}

// What a device says is shown to the user, written to the log and put into JSON: nothing in it may act on a
// terminal, begin a line of its own or make the text invalid.
TEST(ProbeTest, ADevicesTextIsShownAsTextAlone)
{
    const struct {
        std::vector<uint16_t> units;
        std::wstring text;
    } cases[] = {
        {{0x1B, '[', '2', 'J'}, L"\\x1b[2J"},
        {{'a', '\n', 'b', '\r', 'c', '\t'}, L"a\\nb\\rc\\t"},
        {{0x00, 0x07, 0x1F, 0x7F, 0x9B}, L"\\x00\\x07\\x1f\\x7f\\x9b"}, // C0, DEL, C1's CSI
        {{'a', '\\', 'x', '1', 'b'}, L"a\\\\x1b"},                 // a backslash cannot forge an escape
        {{'a', 0xD800, 'b'}, L"a\uFFFDb"},                         // a high surrogate alone
        {{0xDC00, 'b'}, L"\uFFFDb"},                               // a low surrogate first
        {{'a', 0xD83D}, L"a\uFFFD"},                               // a pair cut short
        {{0xD83D, 0xD83D, 0xDE0D}, L"\uFFFD\U0001F60D"},           // a high one before a whole pair
        {{0xA0, 0xE9, 0xFFFD}, L"\u00A0\u00E9\uFFFD"},             // characters pass as they are
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes{uint8_t(2 + 2 * c.units.size()), 3};
        for (const uint16_t unit : c.units)
            bytes.insert(bytes.end(), {uint8_t(unit), uint8_t(unit >> 8)});
        EXPECT_EQ(ParseStringDescriptor(bytes.data(), int(bytes.size())), c.text) << testing::PrintToString(c.units);
    }
}

TEST(FrameTest, TheEmptyControlQueryAsTheLinkSendsIt)
{
    const auto frame = Mirn::Port::MakeEmptyFrame(7, 0, 0);
    const std::vector<uint8_t> golden = {0, 0, 0, 0x12, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0x47, 0xD3};
    EXPECT_EQ(std::vector<uint8_t>(frame.begin(), frame.end()), golden);
}

} // namespace
