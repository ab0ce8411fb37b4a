// The exit statuses of orvane-update, as scripts see them.
#pragma once

#include <vector>

enum ExitStatus : int {
    kExitUpdated = 0, // the instrument now reports the carried version and build (or the mode succeeded)
    kExitFailed = 1,  // the update failed; the reason was printed
    kExitUsage = 2,
    kExitNoInstrument = 3,    // none appeared within the wait
    kExitCannotOpen = 4,      // held by another program, or no permission to open it
    kExitDamagedImage = 5,    // the carried OS image fails its check
    kExitRestartNeeded = 6,   // --install-driver: installed, in effect after a restart
    kExitInstallerNotRun = 7, // --install-driver: the installer did not run (declined, not authorized, no pkexec)
    kExitInterrupted = 130,
};

struct ExitStatusText {
    int status;
    const char* meaning;
};

const std::vector<ExitStatusText>& ExitStatusTexts();
