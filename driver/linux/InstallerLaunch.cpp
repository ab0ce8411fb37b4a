#include "driver/InstallerLaunch.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

#include "driver/linux/FileIo.h"
#include "resources/Resources.h"

namespace {

constexpr char kDefaultElevation[] = "pkexec";
// pkexec's own exit statuses: the prompt was dismissed, or the user was not authorised or not authenticated.
constexpr int kElevationDismissed = 126;
constexpr int kElevationRefused = 127;

// The file's directory exists only for the launch and only its owner may enter it: nobody else can swap the
// installer between its writing and its start.
class CPrivateDirectory {
public:
    CPrivateDirectory()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && base[0] == '/' ? base : "/tmp") + "/orvane-driver-XXXXXX";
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

private:
    std::string m_path;
    std::string m_file;
};

std::string ElevationProgram()
{
    const char* program = std::getenv("ORVANE_ELEVATE");
    return program && *program ? program : kDefaultElevation;
}

} // namespace

int RunDriverInstaller(const char* version)
{
    const auto installer = Resources::Find(Resources::kDriverInstaller);
    if (!installer)
        return kInstallerNotRun;
    CPrivateDirectory directory;
    const std::string file =
        directory.Write(std::string("Velmor USB Driver v") + version + " Setup.exe",
                        std::string_view(reinterpret_cast<const char*>(installer->data), installer->size));
    if (file.empty())
        return kInstallerNotRun;
    const Driver::ProgramRun run = Driver::RunProgram({ElevationProgram(), file}, false);
    if (run.startError != 0 || run.exitStatus == kElevationDismissed || run.exitStatus == kElevationRefused)
        return kInstallerNotRun;
    return run.exitStatus;
}
