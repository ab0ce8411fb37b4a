// Keeping the computer awake on Windows: the execution state the block asks for and withdraws, as the system reports
// it. A call without ES_CONTINUOUS changes nothing that lasts and answers the state before it, on Windows and Wine.
#include <gtest/gtest.h>

#include <windows.h>

#include "app/SleepBlock.h"

namespace {

EXECUTION_STATE CurrentState() { return SetThreadExecutionState(0); }

constexpr EXECUTION_STATE kAwake = ES_CONTINUOUS | ES_SYSTEM_REQUIRED;

} // namespace

TEST(WindowsSleepBlock, HoldsTheSystemAwakeUntilReleased)
{
    CSleepBlock block;
    block.Hold("orvane-update", "A new OS is being written to the Pelko Orvane.");
    EXPECT_TRUE(block.IsHeld());
    EXPECT_FALSE(block.IsAsking());
    EXPECT_EQ(CurrentState() & kAwake, kAwake);

    block.Hold("orvane-update", "again"); // the one request stays
    block.Release();
    EXPECT_FALSE(block.IsHeld());
    EXPECT_EQ(CurrentState(), EXECUTION_STATE(ES_CONTINUOUS));
}

TEST(WindowsSleepBlock, AHeldBlockLetsGoWhenItEnds)
{
    {
        CSleepBlock block;
        block.Hold("orvane-update", "A new OS is being written to the Pelko Orvane.");
        ASSERT_EQ(CurrentState() & kAwake, kAwake);
    }
    EXPECT_EQ(CurrentState(), EXECUTION_STATE(ES_CONTINUOUS));
}

TEST(WindowsSleepBlock, ReleasingABlockThatIsNotHeldLeavesOthersAlone)
{
    CSleepBlock held;
    held.Hold("orvane-update", "A new OS is being written to the Pelko Orvane.");
    CSleepBlock idle;
    idle.Release();
    EXPECT_EQ(CurrentState() & kAwake, kAwake);
}
