// orvane-driver: the driver maintenance functions from the command line, for installers and package scripts. The
// exit status is the function's result.
#include <cstdio>
#include <cstring>
#include <string>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "driver/DriverExports.h"
#include "driver/SystemDriverPlatform.h"
#include "driver/WideText.h"

namespace {

// Clear of every status the functions give.
constexpr int kExitUsage = 64;

// Printed on stdout for --help, and otherwise on stderr after the problem line, followed each time
// by the platform's help text.
constexpr char kUsage[] =
    "Usage: orvane-driver COMMAND\n"
    "Runs one of the Pelko driver maintenance functions; the exit status is its result.\n"
    "\n"
    "  version-check winusb|usb64|cd DATE\n"
    "                     is the family's installed package older than DATE (month/day/year)?\n"
    "                     1: older, or none installed; 2: not older; 6: failed\n"
    "  remove winusb|usb64|cd\n"
    "                     remove the family's devices and packages (as administrator): 0, 4 (reboot), 6\n"
    "  install-inf PATH   add a driver package (as administrator): 0, 4, 6\n"
    "  rescan             detect the devices anew, bringing removed ones back: 0, or 2\n"
    "  dummy              always 5\n"
    "\n";

// Ties a command-line family name to its version-check and removal exports, so both commands share
// one lookup.
struct Family {
    const char* name;
    int32_t (*versionCheck)(std::wstring);
    int32_t (*remove)();
};

constexpr Family kFamilies[] = {
    {"winusb", VelmorWinUSBVersionCheck, RemoveVelmorWinUSB},
    {"usb64", VelmorUSB64VersionCheck, RemoveVelmorUSB64},
    {"cd", VelmorCDVersionCheck, RemoveVelmorCD},
};

// Exact, case-sensitive comparison. Returns nullptr for an unknown name, which RunFamilyCommand
// turns into a usage error.
const Family* FindFamily(const char* name)
{
    for (const Family& family : kFamilies)
        if (std::strcmp(family.name, name) == 0)
            return &family;
    return nullptr;
}

// Every argument error goes through here: one problem line, then the usage and the platform help
// on stderr, then 64 as the exit status.
int Usage(const char* problem)
{
    std::fprintf(stderr, "orvane-driver: %s\n%s%s", problem, kUsage, Driver::kSystemPlatformHelp);
    return kExitUsage;
}

bool Is(const char* arg, const char* command) { return std::strcmp(arg, command) == 0; }

int RunFamilyCommand(int argc, char** argv)
{
    const bool check = Is(argv[1], "version-check");
    // argv[1] is the command, so version-check counts program, command, family and date (4), and
    // remove one fewer (3).
    if (argc != (check ? 4 : 3))
        return Usage(check ? "version-check needs a family and a date" : "remove needs a family");
    const Family* family = FindFamily(argv[2]);
    if (!family)
        return Usage("the family is one of winusb, usb64 and cd");
    if (!check)
        return family->remove();
    std::wstring date;
    // The date is only converted to wide text here; its month/day/year form is not checked.
    if (!Driver::FromUtf8(argv[3], date))
        return Usage("the date is not UTF-8 text");
    return family->versionCheck(date);
}

} // namespace

// The exit status is the export's result, 0 for help, or 64 for a usage error.
int main(int argc, char** argv)
{
#if !defined(_WIN32)
    // Run by root, what it makes must be readable by the users whose checks read it, whatever umask came along.
    umask(022);
#endif
    if (argc < 2)
        return Usage("a command is needed");
    const char* command = argv[1];
    if (Is(command, "--help") || Is(command, "-h")) {
        std::fputs(kUsage, stdout);
        std::fputs(Driver::kSystemPlatformHelp, stdout);
        return 0;
    }
    if (Is(command, "version-check") || Is(command, "remove"))
        return RunFamilyCommand(argc, argv);
    if (Is(command, "install-inf")) {
        std::wstring path;
        if (argc != 3)
            return Usage("install-inf needs the path of an INF file");
        if (!Driver::FromUtf8(argv[2], path))
            return Usage("the path is not UTF-8 text");
        return InstallDriver(path);
    }
    // Every command below takes no arguments, and an unknown command given extra arguments is
    // reported as having too many.
    if (argc != 2)
        return Usage("too many arguments");
    if (Is(command, "rescan"))
        return RescanPlugAndPlayDevices();
    if (Is(command, "dummy"))
        return Dummy();
    // The temporary string lives until Usage returns, since both sit in one full expression.
    return Usage((std::string("unknown command '") + command + "'").c_str());
}
