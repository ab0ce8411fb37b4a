/*
 * Pairs each exit status with a sentence saying what it means, in the order the enum declares
 * them.
 */
#include "app/ExitStatus.h"

const std::vector<ExitStatusText>& ExitStatusTexts()
{
    // Built once on the first call, even when threads call together, and kept until exit, so the
    // returned reference stays valid for every caller.
    static const std::vector<ExitStatusText> texts = {
        {kExitUpdated,
         "the instrument now reports the carried OS version and build (--list: an instrument is present)"},
        {kExitFailed, "the update failed; the reason is printed (--install-driver: the installer failed)"},
        {kExitUsage, "the command line is wrong"},
        {kExitNoInstrument, "no instrument appeared within the wait"},
        {kExitCannotOpen, "the instrument is held by another program, or cannot be opened"},
        {kExitDamagedImage, "the carried OS image is damaged"},
        {kExitRestartNeeded, "--install-driver: the access package is installed and takes effect after a restart"},
        {kExitInstallerNotRun, "--install-driver: the installer did not run (the reason is printed)"},
        {kExitInterrupted, "interrupted with Ctrl-C"},
    };
    return texts;
}
