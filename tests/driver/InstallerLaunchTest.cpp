// The elevated launch of the driver installer on Linux, through stand-ins for pkexec and for the installed
// installer, in a temporary directory made for each test.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

#include "driver/InstallerLaunch.h"
#include "tests/driver/LinuxDriverFixture.h"

using namespace LinuxDriverTesting;

namespace {

// pkexec's stand-ins: each notes what it was asked to run, then exits with the given status. The carried copy's
// directory is made in the test's; the test's user stands for root.
class RunDriverInstallerTest : public LinuxDriverTest {
protected:
    // Through the elevation program, or without one, as root starts the installer.
    InstallerLaunch Launch(const std::string& elevation, const fs::path& installed) const
    {
        return {elevation, installed.string(), root.string(), geteuid()};
    }
    std::string Elevation(int status) const
    {
        const fs::path script = root / "elevate";
        WriteText(script, "#!/bin/sh\nstat -c '%a %u' \"$(dirname \"$1\")\" >> \"" + Noted().string() +
                              "\"\necho \"$@\" >> \"" + Noted().string() + "\"\nexit " + std::to_string(status) + "\n");
        fs::permissions(script, fs::perms::owner_all);
        return script;
    }
    // The installed installer, where only root may change it, and a stand-in for it that notes its runs.
    fs::path Installed() const { return root / "libexec/orvane-driver-installer"; }
    void Install(int status) const
    {
        fs::remove_all(Installed().parent_path());
        fs::create_directories(Installed().parent_path());
        fs::permissions(Installed().parent_path(), fs::perms(0755));
        WriteText(Installed(), "#!/bin/sh\necho \"installer $*\" >> \"" + Noted().string() + "\"\nexit " +
                                   std::to_string(status) + "\n");
        fs::permissions(Installed(), fs::perms(0755));
    }
    fs::path Noted() const { return root / "noted"; }
    Lines NotedLines() const { return SplitLines(ReadText(Noted())); }
    // Nothing is left in the temporary directory of what the launch wrote.
    void ExpectNothingLeft() const
    {
        for (const auto& entry : fs::directory_iterator(root))
            EXPECT_FALSE(entry.path().filename().string().starts_with("orvane-driver-")) << entry.path();
    }
};

TEST_F(RunDriverInstallerTest, InABuildTreeTheCarriedCopyIsWrittenPrivatelyRunAndRemoved)
{
    const InstallerRun run = RunDriverInstaller(kCarriedInstallerVersion, Launch(Elevation(0), root / "none"));
    EXPECT_EQ(run.outcome, InstallerOutcome::Ran);
    EXPECT_EQ(run.status, 0);
    const Lines noted = NotedLines();
    ASSERT_EQ(noted.size(), 2u);
    EXPECT_EQ(noted[0], "700 " + std::to_string(geteuid()));
    const fs::path installer = noted[1];
    EXPECT_EQ(installer.filename(), "Velmor USB Driver v4.08 Setup.exe");
    EXPECT_EQ(installer.parent_path().parent_path(), root);
    ExpectNothingLeft();
}

// Installed, the installer is started by its fixed path, and only when root alone may change it.
TEST_F(RunDriverInstallerTest, TheInstalledInstallerIsRunByItsPathWhenOnlyRootMayChangeIt)
{
    Install(0);
    InstallerRun run = RunDriverInstaller(kCarriedInstallerVersion, Launch(Elevation(4), Installed()));
    EXPECT_EQ(run.outcome, InstallerOutcome::Ran);
    EXPECT_EQ(run.status, 4);
    EXPECT_EQ(NotedLines(), (Lines{"755 " + std::to_string(geteuid()), Installed().string()}));
    ExpectNothingLeft();

    const struct {
        const char* name;
        std::function<void()> spoil;
        bool givesAway = false; // to another owner, which only root can
    } cases[] = {
        {"the group may write it",
         [&] { fs::permissions(Installed(), fs::perms::group_write, fs::perm_options::add); }},
        {"it is not root's", [&] { ASSERT_EQ(chown(Installed().c_str(), 65534, 0), 0); }, true},
        {"others may write its folder",
         [&] { fs::permissions(Installed().parent_path(), fs::perms::others_write, fs::perm_options::add); }},
        {"a link",
         [&] {
             fs::rename(Installed(), root / "real");
             fs::create_symlink(root / "real", Installed());
         }},
    };
    for (const auto& c : cases) {
        if (c.givesAway && geteuid() != 0)
            continue;
        fs::remove(Noted());
        fs::remove(root / "real");
        Install(0);
        c.spoil();
        run = RunDriverInstaller(kCarriedInstallerVersion, Launch(Elevation(0), Installed()));
        EXPECT_EQ(run.outcome, InstallerOutcome::Untrusted) << c.name;
        EXPECT_FALSE(fs::exists(Noted())) << c.name;
    }
    if (geteuid() != 0)
        GTEST_SKIP() << "an installer given to another owner needs root; the other cases ran";
}

// Root needs no elevation program: it starts the installer itself, and one that cannot be started could not be
// run as root.
TEST_F(RunDriverInstallerTest, RootStartsTheInstallerItself)
{
    Install(4);
    InstallerRun run = RunDriverInstaller(kCarriedInstallerVersion, Launch("", Installed()));
    EXPECT_EQ(run.outcome, InstallerOutcome::Ran);
    EXPECT_EQ(run.status, 4);
    EXPECT_EQ(NotedLines(), Lines{"installer "});

    fs::remove(Noted());
    fs::permissions(Installed(), fs::perms(0644));
    run = RunDriverInstaller(kCarriedInstallerVersion, Launch("", Installed()));
    EXPECT_EQ(run.outcome, InstallerOutcome::NotAuthorized);
    EXPECT_FALSE(fs::exists(Noted()));
    ExpectNothingLeft();
}

// pkexec's 126 and 127 are its own: the prompt dismissed, or no authorization or no run. Only a run installer
// has a status.
TEST_F(RunDriverInstallerTest, EachOutcomeIsToldApart)
{
    const struct {
        int elevation; // -1: none there
        InstallerOutcome outcome;
        int status;
    } cases[] = {
        {0, InstallerOutcome::Ran, 0},
        {4, InstallerOutcome::Ran, 4},
        {6, InstallerOutcome::Ran, 6},
        {126, InstallerOutcome::Declined, 0},
        {127, InstallerOutcome::NotAuthorized, 0},
        {-1, InstallerOutcome::NoElevation, 0},
    };
    for (const auto& c : cases) {
        const std::string elevation = c.elevation < 0 ? (root / "no-pkexec").string() : Elevation(c.elevation);
        const InstallerRun run = RunDriverInstaller(kCarriedInstallerVersion, Launch(elevation, root / "none"));
        EXPECT_EQ(run.outcome, c.outcome) << c.elevation;
        EXPECT_EQ(run.status, c.status) << c.elevation;
        EXPECT_TRUE(StoreFiles().empty()) << c.elevation;
    }
    ExpectNothingLeft();
}

// A temporary directory that allows no programs is said so, not taken for a dismissed prompt: the carried copy is
// not even offered to the elevation program. The test mounts such a directory in a mount namespace of its own.
TEST_F(RunDriverInstallerTest, ATemporaryDirectoryWithoutProgramsIsToldApart)
{
    REQUIRE_ROOT();
    const fs::path noexec = root / "noexec";
    fs::create_directories(noexec);
    InstallerLaunch launch = Launch(Elevation(0), root / "none");
    launch.directory = noexec;
    const int outcome = AsChild([&] {
        if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", noexec.c_str(), "tmpfs", MS_NOEXEC, nullptr) != 0)
            return 99;
        return int(RunDriverInstaller(kCarriedInstallerVersion, launch).outcome);
    });
    if (outcome == 99)
        GTEST_SKIP() << "no tmpfs could be mounted noexec here";
    EXPECT_EQ(outcome, int(InstallerOutcome::NoExecution));
    EXPECT_FALSE(fs::exists(Noted()));
}

} // namespace
