// The command line of orvane-update.
#pragma once

#include <optional>
#include <string>

struct Options {
    enum class Mode { Window, Console, List, CheckImage, InstallDriver, Help, Version };

    Mode mode = Mode::Window;
    bool simulate = false;
    std::string fault;            // with simulate: the simulated faults, by name, comma-separated
    int waitSeconds = 60;         // how long the console waits for the instrument to appear
    int restartWaitSeconds = 120; // how long it waits for the instrument to come back after it restarted
    bool json = false;
    std::string logFile;
};

// The options, or nothing with the reason in error.
std::optional<Options> ParseOptions(int argc, char** argv, std::string& error);

// What --help prints.
std::string UsageText();
