// From starting the program to its window on screen showing the carried OS version, as a user waits for it. Every
// run is a new process that takes the program's own way up (the toolkit, the options of --simulate, the
// application's start-up with its simulated bus) and stops once the window is on screen with the version; the
// figures are wall times. It needs a display: run it under xvfb-run.
//   orvane_startup_bench [RUNS]
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include "app/ImageTransferApp.h"
#include "app/Options.h"
#include "engine/Checksum.h"
#include "engine/ImageCheck.h"
#include "resources/Resources.h"
#include "tests/app/WindowHelpers.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

wxString CarriedVersion()
{
    const auto image = Resources::Find(Resources::kOsImage);
    const ImageCheckResult result = CheckOsImage(image->data, image->size);
    return FormatOsVersion(result.version, result.build);
}

// The program's start, as its main takes it; writes to fd how long the toolkit took and when the window showed
// the version, both from the start of main.
int Child(int fd, char* program)
{
    const Clock::time_point start = Clock::now();
    char* toolkitArgv[] = {program, nullptr};
    int toolkitArgc = 1;
    if (!wxEntryStart(toolkitArgc, toolkitArgv))
        return 2;
    const double toolkitMs = MsSince(start);
    CImageTransferFrame::SetDefaultAskUser([](const wxString&, const wxString&, long) { return int(wxNO); });
    Options options;
    options.simulate = true;
    wxGetApp().UseOptions(options);
    if (!wxTheApp->CallOnInit())
        return 3;
    const std::unique_ptr<wxEventLoopBase> loop(wxTheApp->GetTraits()->CreateEventLoop());
    wxEventLoopActivator active(loop.get());
    CImageTransferFrame& frame = *wxGetApp().GetMainFrame();
    const wxString version = CarriedVersion();
    while (!frame.IsShownOnScreen() || Label(frame, "ID_OS_STATIC_TEXT") != version) {
        wxTheApp->ProcessPendingEvents();
        loop->DispatchTimeout(1);
    }
    const std::string figures = std::to_string(toolkitMs) + " " + std::to_string(MsSince(start)) + "\n";
    const bool written = write(fd, figures.data(), figures.size()) == ssize_t(figures.size());
    // The window's end is not what is measured.
    _exit(written ? 0 : 4);
}

struct Run {
    double toMain, toolkit, window, total;
};

bool RunOnce(const char* self, Run& run)
{
    int ends[2];
    if (pipe(ends) != 0)
        return false;
    const std::string fd = std::to_string(ends[1]);
    char* argv[] = {const_cast<char*>(self), const_cast<char*>("--child"), const_cast<char*>(fd.c_str()), nullptr};
    const Clock::time_point start = Clock::now();
    pid_t child = 0;
    const bool spawned = posix_spawn(&child, self, nullptr, nullptr, argv, environ) == 0;
    close(ends[1]);
    char text[128] = {};
    const ssize_t n = spawned ? read(ends[0], text, sizeof text - 1) : -1;
    const double total = MsSince(start);
    close(ends[0]);
    int status = 0;
    if (spawned)
        waitpid(child, &status, 0);
    double toolkit = 0, window = 0;
    if (n <= 0 || std::sscanf(text, "%lf %lf", &toolkit, &window) != 2 || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return false;
    run = {total - window, toolkit, window - toolkit, total};
    return true;
}

void Print(const char* what, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    std::printf("%-40s %8.1f %8.1f %8.1f\n", what, ms[ms.size() / 2], ms.front(), ms.back());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--child")
        return Child(std::atoi(argv[2]), argv[0]);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    std::vector<Run> done;
    for (int i = 0; i < runs; ++i) {
        Run run;
        if (!RunOnce("/proc/self/exe", run)) {
            std::fputs("a run did not show the window (is there a display?)\n", stderr);
            return 1;
        }
        done.push_back(run);
    }
    const auto column = [&done](double Run::*field) {
        std::vector<double> values;
        for (const Run& run : done)
            values.push_back(run.*field);
        return values;
    };
    std::printf("%d starts, milliseconds          %8s %8s %8s\n", runs, "median", "min", "max");
    Print("start of the process to main", column(&Run::toMain));
    Print("the toolkit up", column(&Run::toolkit));
    Print("window on screen with the carried OS", column(&Run::window));
    Print("in all", column(&Run::total));
    return 0;
}
