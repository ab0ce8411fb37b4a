/*
 * Drives the UI client over a loop-back port with no peer, playing the instrument's answers by
 * hand through OnMsg. The rig decodes the sent frames and records the owner's callbacks. Each test
 * checks which requests the client sends or refuses in a given state, what bytes go out, and how
 * answers, time-outs and port errors move its state.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/LoopbackPort.h"
#include "tolk/protocol/ui/UIProtocol.h"

using namespace Mirn::Protocol::UI;
using Tolk::Protocol::UI::CUIProtocol;
using Bytes = std::vector<uint8_t>;

namespace {

class CRecordingFinish : public Tolk::Protocol::UI::IUIFinish {
public:
    // Each callback becomes one text line, so a whole exchange can be compared with a single
    // vector.
    void AfterUIBegin(bool failed) override { calls.push_back(std::string("begin ") + (failed ? "failed" : "ok")); }
    void AfterUIEnd(bool failed) override { calls.push_back(std::string("end ") + (failed ? "failed" : "ok")); }
    void OnInfoRecevied(bool failed, uint32_t count, const DisplayElement*) override
    {
        calls.push_back(std::string("info ") + (failed ? "failed " : "ok ") + std::to_string(count));
    }
    std::vector<std::string> calls;
};

// A UI client on a loop-back port, with what it told its owner.
struct CUIRig {
    CLoopbackPort port;
    CRecordingFinish finish;
    CUIProtocol ui{&port, &finish};

    // The payload of the last frame sent.
    Bytes LastPayload() const
    {
        const Bytes& frame = port.SentFrames().back();
        // Skips the 16 header bytes and the last two bytes. Byte 15 of the header holds the
        // message id.
        return Bytes(frame.begin() + 16, frame.end() - 2);
    }
    uint32_t LastMessageId() const { return port.SentFrames().back()[15]; }

    void Answer(CRpyInfo info) { ui.OnMsg(info); }
    // info.elements must be able to hold every element passed in, because they are copied without
    // a bound.
    CRpyInfo Info(uint32_t status, std::vector<DisplayElement> elements)
    {
        CRpyInfo info(&ui);
        info.status = status;
        info.count = uint32_t(elements.size());
        std::copy(elements.begin(), elements.end(), info.elements);
        return info;
    }
    void Connect(uint32_t firstParam)
    {
        ASSERT_EQ(ui.SendQryInfo(), CUIProtocol::kSent);
        // The second field of the first element is what later picks the progress style.
        Answer(Info(0, {{0, firstParam, 0}}));
        ASSERT_EQ(ui.GetState(), CUIProtocol::kIdle);
    }
};

struct UIClient : testing::Test, CUIRig {};

} // namespace

TEST_F(UIClient, RequestsAreRefusedWhileBusyOrWithoutDisplay)
{
    // Before any info answer there is no display, so text and progress are refused and nothing is
    // written.
    EXPECT_EQ(ui.SendText("Erasing..."), CUIProtocol::kNoDisplay);
    EXPECT_EQ(ui.SendProgress(10), CUIProtocol::kNoDisplay);
    EXPECT_TRUE(port.SentFrames().empty());

    EXPECT_EQ(ui.SendQryInfo(), CUIProtocol::kSent);
    EXPECT_EQ(LastMessageId(), uint32_t(kQryInfo));
    EXPECT_TRUE(ui.IsRunning());
    // A query waits for its answer with a 60 s one-shot timer, and while it waits, begin and end
    // are refused as busy.
    EXPECT_EQ(ui.GetInterval(), 60000);
    EXPECT_EQ(ui.SendBegin(), CUIProtocol::kBusy);
    EXPECT_EQ(ui.SendEnd(), CUIProtocol::kBusy);
    EXPECT_EQ(port.SentFrames().size(), 1u);
}

TEST_F(UIClient, TextsAndProgressGoToTheDisplay)
{
    Connect(2);
    EXPECT_EQ(finish.calls, std::vector<std::string>{"info ok 1"});
    EXPECT_FALSE(ui.IsRunning());

    EXPECT_EQ(ui.SendText("Erasing..."), CUIProtocol::kSent);
    // The seven bytes before the text end in its length: "Erasing..." is 10 characters.
    EXPECT_EQ(LastPayload(), (Bytes{0, 0, 0, 0, 0, 0, 10, 'E', 'r', 'a', 's', 'i', 'n', 'g', '.', '.', '.'}));
    EXPECT_EQ(ui.SendProgress(40), CUIProtocol::kSent);
    // The byte after the leading 0 is the style: 1 here, because Connect(2) set a first element of
    // 2.
    EXPECT_EQ(LastPayload(), (Bytes{0, 1, 0, 40}));
    EXPECT_FALSE(ui.IsRunning()) << "texts and progress expect no answer";
    EXPECT_EQ(ui.GetState(), CUIProtocol::kIdle);
}

TEST_F(UIClient, TheProgressStyleFollowsTheFirstElement)
{
    // First-element values 0 and 1 give style 0, while 2 and 7 give style 1.
    const std::pair<uint32_t, uint8_t> cases[] = {{0, 0}, {1, 0}, {2, 1}, {7, 1}};
    for (const auto& [firstParam, style] : cases) {
        CUIRig rig;
        rig.Connect(firstParam);
        rig.ui.SendProgress(5);
        EXPECT_EQ(rig.LastPayload()[1], style) << firstParam;
    }
}

TEST_F(UIClient, AFailedQueryLeavesTheClientBusy)
{
    ui.SendQryInfo();
    // Any non-zero status fails the query. The owner sees a count of 0, although one element came
    // back.
    Answer(Info(4, {{0, 2, 0}}));
    EXPECT_EQ(finish.calls, std::vector<std::string>{"info failed 0"});
    // The client stays in the waiting state, so every later request is refused as busy.
    EXPECT_EQ(ui.GetState(), CUIProtocol::kAwaitingInfo);
    EXPECT_EQ(ui.SendBegin(), CUIProtocol::kBusy);
    EXPECT_EQ(ui.SendEnd(), CUIProtocol::kBusy);
    EXPECT_EQ(ui.SendText("Receiving..."), CUIProtocol::kBusy);
    EXPECT_EQ(ui.SendProgress(50), CUIProtocol::kBusy);
}

TEST_F(UIClient, EachRequestGoesOutAtVersionOne)
{
    struct Case {
        std::function<int32_t(CUIProtocol&)> request;
        MsgId id;
        bool awaitsAnswer;
    };
    const Case cases[] = {
        {[](CUIProtocol& c) { return c.SendBegin(); }, kReqBegin, true},
        {[](CUIProtocol& c) { return c.SendEnd(); }, kReqEnd, true},
        {[](CUIProtocol& c) { return c.SendText("Hi"); }, kReqText, false},
        {[](CUIProtocol& c) { return c.SendProgress(3); }, kReqProgress, false},
    };
    for (const Case& c : cases) {
        CUIRig rig;
        rig.Connect(0);
        ASSERT_EQ(c.request(rig.ui), CUIProtocol::kSent);
        const Bytes& frame = rig.port.SentFrames().back();
        // Bytes 4 to 15 are the same for every request except the last one, which is the message
        // id; bytes 8 to 11 hold version 1.
        EXPECT_EQ(Bytes(frame.begin() + 4, frame.begin() + 16), (Bytes{0, 0, 0, 6, 0, 0, 0, 1, 0, 0, 0, uint8_t(c.id)}));
        // Begin and end wait for an acknowledgement under the same 60 s timer as the query; text
        // and progress do not.
        EXPECT_EQ(rig.ui.IsRunning(), c.awaitsAnswer) << c.id;
        if (c.awaitsAnswer) {
            EXPECT_EQ(rig.ui.GetInterval(), 60000);
        }
    }
}

TEST_F(UIClient, AcknowledgementsReportTheirStatus)
{
    Connect(0);
    ui.SendBegin();
    CAckBegin begin(&ui);
    begin.status = 7;
    ui.OnMsg(begin);
    // A failed begin acknowledgement returns to idle and only tells the owner.
    EXPECT_EQ(ui.GetState(), CUIProtocol::kIdle);

    ui.SendEnd();
    CAckEnd end(&ui);
    end.status = 7;
    ui.OnMsg(end);
    // A failed end acknowledgement leaves the client failed, and there even a new query is refused
    // as busy.
    EXPECT_EQ(ui.GetState(), CUIProtocol::kFailed);
    EXPECT_EQ(ui.SendQryInfo(), CUIProtocol::kBusy);
    EXPECT_EQ(finish.calls, (std::vector<std::string>{"info ok 1", "begin failed", "end failed"}));
}

TEST_F(UIClient, AnswersNobodyWaitsForChangeNothing)
{
    Connect(0);
    // This unasked-for answer would give style 1 through its first element 9, so a style of 0
    // below proves it was ignored.
    Answer(Info(0, {{0, 9, 0}, {1, 0, 0}}));
    CAckBegin begin(&ui);
    begin.status = 0;
    ui.OnMsg(begin);
    EXPECT_EQ(finish.calls, std::vector<std::string>{"info ok 1"});
    EXPECT_EQ(ui.GetState(), CUIProtocol::kIdle);
    ui.SendProgress(1);
    EXPECT_EQ(LastPayload()[1], 0) << "the elements of the first answer are kept";
}

TEST_F(UIClient, ATimeOutFailsTheClientAndTellsItsOwner)
{
    struct Case {
        int32_t (CUIProtocol::*request)();
        std::string call;
    };
    const Case cases[] = {{&CUIProtocol::SendQryInfo, "info failed 0"},
                          {&CUIProtocol::SendBegin, "begin failed"},
                          {&CUIProtocol::SendEnd, "end failed"}};
    for (const Case& c : cases) {
        CUIRig rig;
        (rig.ui.*c.request)();
        // Calling Notify directly stands in for the timer running out. Each pending request then
        // fails through its own callback.
        rig.ui.Notify();
        EXPECT_EQ(rig.ui.GetState(), CUIProtocol::kFailed);
        EXPECT_EQ(rig.finish.calls, std::vector<std::string>{c.call});
    }
}

TEST_F(UIClient, PortErrorsFailOnlyABusyClient)
{
    ui.OnError({19, 0});
    // An idle client ignores port errors. A waiting one fails without a callback to its owner.
    EXPECT_EQ(ui.GetState(), CUIProtocol::kIdle);
    ui.SendQryInfo();
    ui.OnError({19, 0});
    EXPECT_EQ(ui.GetState(), CUIProtocol::kFailed);
    EXPECT_TRUE(finish.calls.empty());
}
