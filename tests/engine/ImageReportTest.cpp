/*
 * CheckImage is run on a fresh small image per case, and the test compares what it tells the
 * recording progress. An intact image yields only its version text. Each damage yields its error
 * text twice, first as status and then as message: zero sizes for entries 0 and 1, a zero offset
 * for entry 0, or one flipped header bit.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/ImageReport.h"
#include "tests/engine/TestImages.h"
#include "tests/support/RecordingProgress.h"

using namespace TestImages;

TEST(OsImage, CheckReportsItsTextsAsStatusThenMessage)
{
    struct Case {
        std::function<void(Bytes&)> damage;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {[](Bytes&) {}, {"version: v1.36"}},
        {[](Bytes& i) { Put32(i, 4, 0); Put32(i, 12, 0); },
         {"status: ERROR: Resource CAB-file does not validate.",
          "message: ERROR: Resource CAB-file does note validate."}},
        {[](Bytes& i) { Put32(i, 0, 0); },
         {"status: ERROR: Resource CAB-file parse error.", "message: ERROR: Resource CAB-file parse error."}},
        {[](Bytes& i) { i[kBin + 7] ^= 1; },
         {"status: ERROR: OS BinFile seems broken. Checksum does not match.",
          "message: ERROR: OS BinFile seems broken. Checksum does not match."}},
    };
    for (const Case& c : cases) {
        Bytes image = SmallImage();
        c.damage(image);
        CRecordingProgress progress;
        CheckImage(progress, image.data(), uint32_t(image.size()));
        EXPECT_EQ(progress.calls, c.calls);
    }
}
