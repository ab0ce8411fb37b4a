#include "driver/InstallerLaunch.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/statvfs.h>
#include <unistd.h>

#include "driver/linux/FileIo.h"
#include "driver/linux/LinuxDriverPlatform.h"
#include "resources/Resources.h"

namespace {

constexpr char kElevation[] = "/usr/bin/pkexec";
// Where the carried copy's directory is made unless TMPDIR says otherwise, and always for root: a directory that
// root makes there is root's alone, and the sticky bit keeps others from renaming it. (/run is no place for it:
// Debian mounts it noexec.)
constexpr char kTemporaryDirectory[] = "/tmp";
// pkexec's own exit statuses: the prompt was dismissed; the user was not authorised, or the program not run.
constexpr int kElevationDismissed = 126;
constexpr int kElevationRefused = 127;

// The file's directory exists only for the launch and only its owner may enter it: nobody else can swap the
// installer between its writing and its start.
class CPrivateDirectory {
public:
    explicit CPrivateDirectory(const std::string& base)
    {
        std::string pattern = base + "/orvane-driver-XXXXXX";
        if (mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~CPrivateDirectory()
    {
        if (!m_file.empty())
            unlink(m_file.c_str());
        if (!m_path.empty())
            rmdir(m_path.c_str());
    }
    CPrivateDirectory(const CPrivateDirectory&) = delete;
    CPrivateDirectory& operator=(const CPrivateDirectory&) = delete;

    // The file's path, or an empty one when it could not be written whole.
    std::string Write(const std::string& name, std::string_view bytes)
    {
        if (m_path.empty())
            return std::string();
        const std::string file = m_path + "/" + name;
        if (Driver::CreateExclusive(file, bytes, 0700) != 0)
            return std::string();
        return m_file = file;
    }

    bool AllowsPrograms() const
    {
        struct statvfs info {};
        return statvfs(m_path.c_str(), &info) == 0 && (info.f_flag & ST_NOEXEC) == 0;
    }

private:
    std::string m_path;
    std::string m_file;
};

// Root starts the installer itself: a start that fails is an installer that could not be run as root.
InstallerRun Start(const InstallerLaunch& launch, const std::string& installer)
{
    if (launch.elevation.empty()) {
        const Driver::ProgramRun run = Driver::RunProgram({installer}, false);
        if (run.startError != 0)
            return {InstallerOutcome::NotAuthorized};
        return {InstallerOutcome::Ran, run.exitStatus};
    }
    const Driver::ProgramRun run = Driver::RunProgram({launch.elevation, installer}, false);
    if (run.startError != 0)
        return {InstallerOutcome::NoElevation};
    if (run.exitStatus == kElevationDismissed)
        return {InstallerOutcome::Declined};
    if (run.exitStatus == kElevationRefused)
        return {InstallerOutcome::NotAuthorized};
    return {InstallerOutcome::Ran, run.exitStatus};
}

// Where the package puts the installer, seen from where this program lies: /usr/bin/orvane-update has it in
// /usr/libexec/orvane-update, whatever prefix the build was configured with. A program in a build tree finds none.
// The path is made canonical, as the authorization policy names it so.
std::string InstalledInstaller()
{
    const std::string name = "/orvane-driver-installer";
    if (ORVANE_INSTALLER_DIR[0] == '/')
        return ORVANE_INSTALLER_DIR + name;
    char program[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
    if (length <= 0)
        return std::string();
    const std::string programDir(program, std::string_view(program, size_t(length)).rfind('/'));
    char prefix[PATH_MAX];
    if (!realpath((programDir + "/..").c_str(), prefix))
        return std::string();
    return std::string(prefix) + (prefix[1] ? "/" : "") + ORVANE_INSTALLER_DIR + name;
}

} // namespace

InstallerLaunch InstallerLaunch::ForThisProgram()
{
    if (geteuid() == 0)
        return {std::string(), InstalledInstaller(), kTemporaryDirectory};
    const char* elevation = Driver::LocationOverride("ORVANE_ELEVATE");
    const char* temporary = Driver::LocationOverride("TMPDIR");
    return {elevation ? elevation : kElevation, InstalledInstaller(),
            temporary && temporary[0] == '/' ? temporary : kTemporaryDirectory};
}

InstallerRun RunDriverInstaller(const char* version, const InstallerLaunch& launch)
{
    if (const int error =
            launch.installed.empty() ? ENOENT : Driver::CheckRootOnlyFile(launch.installed, launch.administrator);
        error != ENOENT)
        return error == 0 ? Start(launch, launch.installed) : InstallerRun{InstallerOutcome::Untrusted};
    const auto carried = Resources::Find(Resources::kDriverInstaller);
    if (!carried)
        return {InstallerOutcome::NotCarried};
    CPrivateDirectory directory(launch.directory);
    const std::string file =
        directory.Write(std::string("Velmor USB Driver v") + version + " Setup.exe",
                        std::string_view(reinterpret_cast<const char*>(carried->data), carried->size));
    if (file.empty())
        return {InstallerOutcome::NotWritten};
    if (!directory.AllowsPrograms())
        return {InstallerOutcome::NoExecution};
    return Start(launch, file);
}

const char* DescribeOutcome(InstallerOutcome outcome)
{
    switch (outcome) {
    case InstallerOutcome::NotCarried: return "this build carries no driver installer";
    case InstallerOutcome::Untrusted: return "the installed driver installer may be changed by others than root";
    case InstallerOutcome::NotWritten: return "it could not be written to the temporary directory";
    case InstallerOutcome::NoExecution: return "the temporary directory allows no programs to run (noexec)";
    case InstallerOutcome::NoElevation: return "pkexec could not be started: is it installed?";
    case InstallerOutcome::Declined: return "the password prompt was dismissed";
    case InstallerOutcome::NotAuthorized:
        return "the authorization was refused, or the installer could not be run as root";
    case InstallerOutcome::Ran: break;
    }
    return "";
}
