// orvane-update: opens the update window. With --check-image it only checks the carried OS image and prints what
// it found; with --simulate it updates a simulated instrument on the console. Neither needs a display.
#include <cstdio>
#include <cstring>

#include <wx/init.h>
#include <wx/log.h>

#include "engine/Checksum.h"
#include "engine/ImageCheck.h"
#include "resources/Resources.h"

#include "app/ConsoleSimulation.h"
#include "app/ImageTransferApp.h"

namespace {

int PrintImageCheck()
{
    const auto image = Resources::Find(Resources::kOsImage);
    if (!image) {
        std::puts("ERROR: Unable to find OS resource.");
        return 1;
    }
    const ImageCheckResult result = CheckOsImage(image->data, image->size);
    if (result.verdict != ImageVerdict::Pass) {
        std::puts(ImageCheckFailureTexts(result.verdict).status);
        return 1;
    }
    std::printf("Carried OS image: %u bytes, OS %s (version %u, build %u)\n", image->size,
                FormatOsVersion(result.version, result.build).c_str(), result.version, result.build);
    return 0;
}

// The toolkit's own complaint about a missing display names GTK, not what the user lacks; ours replaces it.
bool StartToolkit(int& argc, char** argv)
{
    wxLogNull quiet;
    return wxEntryStart(argc, argv);
}

int RunWindow(int argc, char** argv)
{
    if (!StartToolkit(argc, argv)) {
        std::fputs("orvane-update needs a desktop: no display could be opened (is DISPLAY or WAYLAND_DISPLAY set?). "
                   "Without one, only --check-image and --simulate work.\n",
                   stderr);
        return 1;
    }
    int result = 1;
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
    if (argc == 2 && std::strcmp(argv[1], "--check-image") == 0)
        return PrintImageCheck();
    if (argc == 2 && std::strcmp(argv[1], "--simulate") == 0)
        return RunConsoleSimulation();
    return RunWindow(argc, argv);
}
