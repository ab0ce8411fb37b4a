#include "app/ExitStatus.h"

const std::vector<ExitStatusText>& ExitStatusTexts()
{
    static const std::vector<ExitStatusText> texts = {
        {kExitUpdated, "the instrument now reports the carried OS version and build (--list: an instrument is present)"},
        {kExitFailed, "the update failed; the reason is printed"},
        {kExitUsage, "the command line is wrong"},
        {kExitNoInstrument, "no instrument appeared within the wait"},
        {kExitCannotOpen, "the instrument is held by another program, or cannot be opened"},
        {kExitDamagedImage, "the carried OS image is damaged"},
        {kExitInterrupted, "interrupted with Ctrl-C"},
    };
    return texts;
}
