// The support log: frames described by protocol and message, and a size that stays within its bound.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/FrameLog.h"

namespace {

std::string Read(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class FrameLog : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/framelog-XXXXXX";
        dir = mkdtemp(pattern);
        path = dir + "/support.log";
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string dir, path;
};

TEST_F(FrameLog, FramesAreNamedAndTheirCheckValueJudged)
{
    {
        CFrameLog log(path);
        const auto query = Mirn::Port::MakeEmptyFrame(7, 0, 6);
        log.OnFrame(true, query.data(), uint32_t(query.size()), true);
        const auto answer = Mirn::Port::MakeEmptyFrame(2, 3, 5);
        log.OnFrame(false, answer.data(), uint32_t(answer.size()), false);
        const uint8_t scrap[] = {1, 2, 3};
        log.OnFrame(false, scrap, sizeof scrap, false);
    }
    const std::string text = Read(path);
    EXPECT_NE(text.find("  > Ctrl CQryVersionSpec, 18 bytes, check value good\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  < IT CAckXfrData, 18 bytes, check value bad\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  < 3 bytes, check value bad\n"), std::string::npos) << text;
}

TEST_F(FrameLog, AFullLogMovesAsideOnceAndStartsAnew)
{
    constexpr uint64_t kLimit = 1000;
    {
        CFrameLog log(path, kLimit);
        for (int i = 0; i < 100; ++i)
            log.Line("line " + std::to_string(i));
    }
    EXPECT_LE(std::filesystem::file_size(path), kLimit);
    EXPECT_LE(std::filesystem::file_size(path + ".1"), kLimit);
    EXPECT_NE(Read(path).find("line 99\n"), std::string::npos) << "the newest lines are kept";
    EXPECT_FALSE(std::filesystem::exists(path + ".2"));
}

// One file for many instruments: each run adds to it, and what is already there counts towards the bound.
TEST_F(FrameLog, RunsAppendWithinTheBound)
{
    constexpr uint64_t kLimit = 1000;
    for (const char* run : {"first run", "second run"}) {
        CFrameLog log(path, kLimit);
        log.Line(run);
    }
    const std::string text = Read(path);
    EXPECT_LT(text.find("first run\n"), text.find("second run\n")) << text;
    {
        CFrameLog log(path, kLimit);
        for (int i = 0; i < 60; ++i)
            log.Line("line " + std::to_string(i));
    }
    EXPECT_LE(std::filesystem::file_size(path), kLimit);
    EXPECT_NE(Read(path + ".1").find("second run\n"), std::string::npos) << "the earlier runs moved aside";
}

TEST(FrameLogFile, AnUnwritablePathIsReportedWithItsReason)
{
    CFrameLog log("/nonexistent-dir/support.log");
    EXPECT_FALSE(log.IsOpen());
    EXPECT_EQ(log.OpenError(), "No such file or directory");
    log.Line("nothing happens");
}

} // namespace
