// A test program that ctest runs as one test says so when it passed but skipped tests, in a line that ctest takes
// for a skip: otherwise the program shows as "Passed" and its skips stay unseen. Only a passing run says it, so a
// failure is never taken for a skip.
#include <gtest/gtest.h>

#include <cstdio>

namespace {

class CSkipMarker : public testing::EmptyTestEventListener {
public:
    void OnTestProgramEnd(const testing::UnitTest& unit) override
    {
        if (unit.Passed() && unit.skipped_test_count() > 0)
            std::printf("ORVANE: %d tests skipped in a passing run\n", unit.skipped_test_count());
    }
};

[[maybe_unused]] const bool g_installed = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new CSkipMarker);
    return true;
}();

} // namespace
