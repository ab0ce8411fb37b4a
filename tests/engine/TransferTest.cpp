// The image-transfer client within whole updates: its block size, its port errors and its answers in the wrong
// state.
#include <gtest/gtest.h>

#include "tests/engine/UpdateRig.h"

// Checks that the transfer client's block size is its message buffer less 22 bytes, capped at
// 65536, whatever buffer size it is handed.
TEST(Update, TransferBlocksNeverExceed64KiB)
{
    struct Case {
        uint32_t messageBufferSize, blockSize;
    };
    // 1022 − 22 gives 1000. 65557 − 22 gives 65535, the last size under the cap. 65558 gives
    // exactly 65536, and 70000 is cut down to that same cap.
    const Case cases[] = {{1022, 1000}, {65557, 65535}, {65558, 65536}, {70000, 65536}};
    CRig rig;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.messageBufferSize);
        std::vector<uint8_t> buffer(c.messageBufferSize);
        // The client is built directly on the rig's port, engine and progress, with a buffer of
        // exactly the case's size, and only its block size is read.
        const CITProtocol transfer(&rig.port, rig.engine.get(), &rig.progress, buffer.data(), c.messageBufferSize,
                                   false, 3);
        EXPECT_EQ(transfer.GetBlockSize(), c.blockSize);
    }
}

// A port error injected in the middle of a transfer reaches both clients. Each reports it, and the
// transfer, its timer and the engine all end failed.
TEST(Update, APortErrorDuringTheTransferIsReportedByBothClients)
{
    CRig rig;
    rig.Start();
    // Waits until an erase request is outstanding, so that the error lands while the transfer
    // client is running.
    ASSERT_TRUE(rig.RunUntil([&] { return rig.TransferState() == CITProtocol::kAwaitingErase; }));
    rig.port.InjectError({20, EIO});
    const Texts reports = rig.progress.Reports();
    // Only the last two reports are compared, since the earlier ones come from the connect and the
    // start. The transfer client reports before the control client.
    EXPECT_EQ(Texts(reports.end() - 2, reports.end()),
              (Texts{"message: CITProtocol::OnError 20 (Bulk pipe write failed: Input/output error)",
                     "message: CtrlProtocol::OnError 20 (Bulk pipe write failed: Input/output error)"}));
    EXPECT_EQ(rig.TransferState(), CITProtocol::kFailed);
    EXPECT_FALSE(rig.engine->GetTransfer()->IsRunning());
    EXPECT_EQ(rig.engine->GetState(), CUpdateEngine::kFailed);
}

// A message or callback that arrives in a state that does not expect it fails its receiver, and
// the text names the numeric state it found.
TEST(Update, AnswersInTheWrongStateFailWithTheirStateNumber)
{
    CRig rig;
    // The idle engine is state 0. After this answer it has failed, so the next stray answers find
    // state 1.
    rig.engine->OnMsg(Mirn::Protocol::Ctrl::CRpyVersion(rig.engine.get()));
    EXPECT_EQ(rig.progress.LastReport(), "message: Unexpected CRpyVersion message. State seems broken (0).");
    EXPECT_EQ(rig.engine->GetState(), CUpdateEngine::kFailed);
    rig.engine->OnMsg(Mirn::Protocol::Ctrl::CRpyProtocol(rig.engine.get()));
    EXPECT_EQ(rig.progress.LastReport(), "message: Unexpected CRpyProtocol message. State seems broken (1).");
    rig.engine->ITProtocolFinished(true);
    EXPECT_EQ(rig.progress.LastReport(), "message: Unexpected ITProtocolFinished. State seems broken (1).");

    // A transfer that has written the image takes no more answers; the first late one finds state 1, the
    // others the failed state 2. None of them fails the engine again.
    CRig done;
    done.Update();
    CITProtocol* transfer = done.engine->GetTransfer();
    ASSERT_EQ(transfer->GetState(), CITProtocol::kWritten);
    namespace IT = Mirn::Protocol::IT;
    const std::vector<std::pair<std::function<void()>, std::string>> late = {
        {[&] { transfer->OnMsg(IT::CAckErase(transfer)); }, "Unexpected CAckErase message. State seems broken (1)."},
        {[&] { transfer->OnMsg(IT::CRpyInfo(transfer)); }, "Unexpected CRpyInfo message. State seems broken (2)."},
        {[&] { transfer->OnMsg(IT::CAckXfrBegin(transfer)); },
         "Unexpected CAckXfrBegin message. State seems broken (2)."},
        {[&] { transfer->OnMsg(IT::CAckXfrData(transfer)); },
         "Unexpected CAckXfrData message. State seems broken (2)."},
        {[&] { transfer->OnMsg(IT::CAckXfrEnd(transfer)); }, "Unexpected CAckXfrEnd message. State seems broken (2)."},
        {[&] { transfer->OnInfoRecevied(false, 0, nullptr); }, "Unexpected OnInfoRecevied. State seems broken (2)."},
        {[&] { transfer->AfterUIBegin(false); }, "Unexpected AfterUIBegin. State seems broken (2)."},
    };
    // Each late answer goes to the same transfer in turn, and the text and the failed state are
    // checked after every one.
    for (const auto& [answer, text] : late) {
        answer();
        EXPECT_EQ(done.progress.LastReport(), "message: " + text);
        EXPECT_EQ(transfer->GetState(), CITProtocol::kFailed);
    }
    // The transfer's failures after it wrote the image leave the engine in the idle state the
    // completed update left it in.
    EXPECT_EQ(done.engine->GetState(), CUpdateEngine::kIdle);
}
