// orvane-update: opens the update window, or, from the command line, updates the instrument on the console, lists
// the maker's devices or checks the carried OS image. See UsageText for the options.
#include <cstdio>
#include <cstdlib>

#include <wx/init.h>
#include <wx/log.h>
#ifdef _WIN32
#include <wx/msw/private.h>
#endif

#include "app/CarriedImage.h"
#include "app/ConsoleFrontEnd.h"
#include "app/ConsoleReport.h"
#include "app/ExitStatus.h"
#include "app/ImageTransferApp.h"
#include "app/Options.h"
#include "app/Product.h"
#include "driver/InstallerLaunch.h"
#include "engine/Checksum.h"

namespace {

int CheckCarriedImage(const Options& options)
{
    CConsoleReport report(options.json, nullptr);
    const CarriedImage image = FindCarriedImage();
    if (!image.IsSound()) {
        report.Result(kExitDamagedImage, CarriedImageDamage(image));
        return kExitDamagedImage;
    }
    const ImageCheckResult& result = image.check;
    const std::string version = FormatOsVersion(result.version, result.build);
    char text[128];
    std::snprintf(text, sizeof text, "Carried OS image: %u bytes, OS %s (version %u, build %u)", image.bytes->size,
                  version.c_str(), result.version, result.build);
    if (!options.json) {
        report.Raw(text, {});
        return kExitUpdated;
    }
    report.Raw(text, "{\"kind\":\"image\",\"size\":" + std::to_string(image.bytes->size) + ",\"version\":" +
                         std::to_string(result.version) + ",\"build\":" + std::to_string(result.build) +
                         ",\"text\":" + JsonString(text) + "}");
    report.Result(kExitUpdated, "The carried OS image is sound.");
    return kExitUpdated;
}

int PrintVersion()
{
    std::printf("orvane-update build %d, carrying %s\n", kBuildNumber, DescribeCarriedOs(FindCarriedImage()).c_str());
    return kExitUpdated;
}

// The same launch as the window's offer. The installer's statuses are the driver tools' (0, 4, 6); ours tell
// "a restart is needed" apart from "cannot open the instrument".
int InstallDriver()
{
    const InstallerRun run = RunDriverInstaller(kCarriedInstallerVersion);
    if (run.outcome != InstallerOutcome::Ran) {
        std::printf("The driver installer did not run: %s.\n", DescribeOutcome(run.outcome));
        return kExitInstallerNotRun;
    }
    switch (run.status) {
    case 0: std::puts("The access package is installed."); return kExitUpdated;
    case 4: std::puts("The access package is installed; it takes effect after a restart."); return kExitRestartNeeded;
    default: std::printf("The driver installer failed with status %d.\n", run.status); return kExitFailed;
    }
}

#ifdef _WIN32
// Every Windows session has a desktop.
bool HasDisplay() { return true; }
// Started from main, not WinMain: the toolkit learns here the module its windows and timers belong to. The
// console speaks UTF-8, as the program does inside.
void PrepareSystem()
{
    wxSetInstance(GetModuleHandleW(nullptr));
    SetConsoleOutputCP(CP_UTF8);
}
#else
bool HasDisplay() { return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY"); }
void PrepareSystem() {}
#endif

// The toolkit's own complaint about a missing display names GTK, not what the user lacks; ours replaces it.
bool StartToolkit(int& argc, char** argv)
{
    wxLogNull quiet;
    return wxEntryStart(argc, argv);
}

int RunWindow(int argc, char** argv, const Options& options)
{
    // The toolkit reads its own options from the command line; ours are already taken.
    int toolkitArgc = 1;
    if (!StartToolkit(toolkitArgc, argv)) {
        std::fputs("orvane-update needs a desktop: no display could be opened (is DISPLAY or WAYLAND_DISPLAY set?). "
                   "Without one, use --cli, --list or --check-image.\n",
                   stderr);
        return kExitFailed;
    }
    (void)argc;
    wxGetApp().UseOptions(options);
    int result = kExitFailed;
    if (wxTheApp->CallOnInit()) {
        result = wxTheApp->OnRun();
        wxTheApp->OnExit();
    }
    wxEntryCleanup();
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    PrepareSystem();
    std::string error;
    const std::optional<Options> options = ParseOptions(argc, argv, error);
    if (!options) {
        std::fprintf(stderr, "orvane-update: %s\n", error.c_str());
        return kExitUsage;
    }
    switch (options->mode) {
    case Options::Mode::Help: std::fputs(UsageText().c_str(), stdout); return kExitUpdated;
    case Options::Mode::Version: return PrintVersion();
    case Options::Mode::CheckImage: return CheckCarriedImage(*options);
    case Options::Mode::List: return RunDeviceList(*options);
    case Options::Mode::InstallDriver: return InstallDriver();
    case Options::Mode::Console: return RunConsoleUpdate(*options);
    case Options::Mode::Window: break;
    }
    if (options->simulate && !HasDisplay())
        return RunConsoleUpdate(*options);
    return RunWindow(argc, argv, *options);
}
