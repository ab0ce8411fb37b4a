// The support log: frames described by protocol and message, and a size that stays within its bound.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "app/FrameLog.h"

namespace {

// The stream is read through its buffer, so the text comes back byte for byte, line breaks
// included.
std::string Read(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// lstat looks at the name itself, so a symbolic link counts as not regular even when it leads to a
// regular file.
bool IsRegularFile(const std::string& path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// Each test gets its own directory, the log's path in it, and a target file holding kSecret that
// must never change, whatever is planted under the log's name.
class FrameLog : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/framelog-XXXXXX";
        // mkdtemp fills in the XXXXXX in place, so the pattern must be a writable array; dir
        // copies the result before the array goes out of scope.
        dir = mkdtemp(pattern);
        path = dir + "/support.log";
        target = dir + "/root-only";
        Write(target, kSecret);
    }
    void TearDown() override
    {
        // reader is set only by the case that opens a FIFO for reading.
        if (reader >= 0)
            close(reader);
        std::filesystem::remove_all(dir);
    }

    static constexpr char kSecret[] = "a file that only root may change\n";
    std::string dir, path, target;
    int reader = -1; // another program that reads from a FIFO under the log's name
};

// The last argument of OnFrame is the check-value verdict the log writes: good for the query, bad
// for the others. The three-byte scrap gets no message name, only its size.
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
    // > marks a frame passed with true as the first argument, < one passed with false.
    EXPECT_NE(text.find("  > Ctrl CQryVersionSpec, 18 bytes, check value good\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  < IT CAckXfrData, 18 bytes, check value bad\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  < 3 bytes, check value bad\n"), std::string::npos) << text;
}

// The log is destroyed before the file is read.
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
    // Only one older file is kept: however often the bound is crossed, no FILE.2 appears.
    EXPECT_FALSE(std::filesystem::exists(path + ".2"));
}

// One file for many instruments: each run adds to it, and what is already there counts towards the bound.
TEST_F(FrameLog, RunsAppendWithinTheBound)
{
    // Each run opens the log anew, so the second run's line must follow the first rather than
    // replace it.
    constexpr uint64_t kLimit = 1000;
    for (const char* run : {"first run", "second run"}) {
        CFrameLog log(path, kLimit);
        log.Line(run);
    }
    const std::string text = Read(path);
    EXPECT_LT(text.find("first run\n"), text.find("second run\n")) << text;
    {
        CFrameLog log(path, kLimit);
        // The file already holds both runs, so these 60 lines cross the bound and carry the
        // earlier runs into FILE.1.
        for (int i = 0; i < 60; ++i)
            log.Line("line " + std::to_string(i));
    }
    EXPECT_LE(std::filesystem::file_size(path), kLimit);
    EXPECT_NE(Read(path + ".1").find("second run\n"), std::string::npos) << "the earlier runs moved aside";
}

// Root may log into a folder that others can write: whatever they put under the log's name beforehand is refused
// with the reason, and what it leads to stays as it was.
TEST_F(FrameLog, ANameThatLeadsElsewhereIsRefused)
{
    // Each case plants something under the log's name before the log opens it; the log must refuse
    // with the given reason and leave the target and the absent name untouched.
    const struct {
        const char* name;
        std::function<int()> plant;
        const char* reason;
    } cases[] = {
        {"a link to a file", [&] { return symlink(target.c_str(), path.c_str()); },
         "it is a symbolic link, which the log does not follow"},
        {"a link to nothing yet", [&] { return symlink((dir + "/absent").c_str(), path.c_str()); },
         "it is a symbolic link, which the log does not follow"},
        {"another name of a file", [&] { return link(target.c_str(), path.c_str()); },
         "it has other names (hard links), which the log does not write through"},
        // Opening one that nothing reads, to write to it, would wait for ever.
        {"a FIFO nothing reads", [&] { return mkfifo(path.c_str(), 0600); }, "it is not a regular file"},
        {"a FIFO something reads",
         [&] {
             // O_NONBLOCK lets the read end open without a writer; with it in place, a writer's
             // open would not wait, so the refusal has to come from the file's type.
             reader = mkfifo(path.c_str(), 0600) == 0 ? open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
             return reader < 0 ? -1 : 0;
         },
         "it is not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // remove takes away a planted link itself, not what it leads to.
        std::filesystem::remove(path);
        // Each plant returns 0 on success, as the POSIX calls do.
        ASSERT_EQ(c.plant(), 0) << std::strerror(errno);
        CFrameLog log(path);
        EXPECT_FALSE(log.IsOpen());
        EXPECT_EQ(log.OpenError(), c.reason);
        log.Line("nothing happens");
        EXPECT_EQ(Read(target), kSecret);
        EXPECT_FALSE(std::filesystem::exists(dir + "/absent"));
    }
}

// A full log moves aside by name, which others may have changed meanwhile: nothing under FILE.1 or the log's name
// is written through or emptied. Where the log cannot move aside and start anew, it says so and ends.
TEST_F(FrameLog, MovingAsideWritesThroughNothing)
{
    constexpr uint64_t kLimit = 1000;
    const std::string aside = path + ".1";
    // A failed ASSERT inside these lambdas returns only from the lambda, not from the test.
    const auto linkToTarget = [&] { ASSERT_EQ(symlink(target.c_str(), aside.c_str()), 0); };
    const auto folderAside = [&] { ASSERT_TRUE(std::filesystem::create_directory(aside)); };
    const auto swapForLink = [&] {
        ASSERT_EQ(unlink(path.c_str()), 0);
        ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    };
    const auto nothing = [] {};
    // beforeOpen plants before the log opens; whileOpen acts after the first line, while the log
    // holds its file. A folder under FILE.1 together with a swapped name leaves the log nowhere to
    // move aside, so only that case ends it.
    const struct {
        const char* name;
        std::function<void()> beforeOpen, whileOpen;
        bool goesOn;
    } cases[] = {
        {"a link under FILE.1", linkToTarget, nothing, true},
        {"the log's name made a link", nothing, swapForLink, true},
        {"the log's name made a link, and a folder under FILE.1", folderAside, swapForLink, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(path);
        std::filesystem::remove(aside);
        c.beforeOpen();
        CFrameLog log(path, kLimit);
        log.Line("line 0");
        c.whileOpen();
        for (int i = 1; i < 60; ++i)
            log.Line("line " + std::to_string(i));
        EXPECT_EQ(Read(target), kSecret);
        EXPECT_EQ(log.IsOpen(), c.goesOn);
        if (c.goesOn) {
            // When the log goes on, its name again holds a regular file with the newest line, not
            // the planted link.
            EXPECT_TRUE(IsRegularFile(path));
            EXPECT_NE(Read(path).find("line 59\n"), std::string::npos);
        }
    }
}

TEST_F(FrameLog, ALogThatCannotMoveAsideSaysSoAndEnds)
{
    constexpr uint64_t kLimit = 1000;
    // A folder under FILE.1 makes the first move aside fail.
    ASSERT_TRUE(std::filesystem::create_directory(path + ".1"));
    CFrameLog log(path, kLimit);
    for (int i = 0; i < 60; ++i)
        log.Line("line " + std::to_string(i));
    EXPECT_FALSE(log.IsOpen());
    const std::string text = Read(path);
    EXPECT_NE(text.find("  line 0\n"), std::string::npos) << "what it held is kept";
    // The reason is the system's text for the failure, and the line is compared exactly, path
    // included.
    const std::string last = "The log ends here: it cannot move to " + path + ".1 and start anew: Is a directory.\n";
    // Keeps substr from throwing when the file is shorter than the expected line.
    ASSERT_GE(text.size(), last.size());
    EXPECT_EQ(text.substr(text.size() - last.size()), last);
}

TEST(FrameLogFile, AnUnwritablePathIsReportedWithItsReason)
{
    // The directory does not exist, so opening fails; OpenError holds the system's text for that,
    // and Line afterwards must still be harmless.
    CFrameLog log("/nonexistent-dir/support.log");
    EXPECT_FALSE(log.IsOpen());
    EXPECT_EQ(log.OpenError(), "No such file or directory");
    log.Line("nothing happens");
}

} // namespace
