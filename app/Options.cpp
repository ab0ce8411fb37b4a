#include "app/Options.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "app/ExitStatus.h"
#include "app/SimulatedFaults.h"

namespace {

bool ParseSeconds(const char* text, int& seconds)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 1 || value > 86400)
        return false;
    seconds = int(value);
    return true;
}

bool SetMode(Options& options, Options::Mode mode, std::string& error)
{
    if (options.mode != Options::Mode::Window && options.mode != mode) {
        error = "choose one of --cli, --list, --check-image, --install-driver, --help and --version";
        return false;
    }
    options.mode = mode;
    return true;
}

} // namespace

std::optional<Options> ParseOptions(int argc, char** argv, std::string& error)
{
    Options options;
    bool modeGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto mode = [&](Options::Mode m) { return modeGiven = SetMode(options, m, error); };
        if (arg == "--cli") {
            if (!mode(Options::Mode::Console))
                return std::nullopt;
        } else if (arg == "--list") {
            if (!mode(Options::Mode::List))
                return std::nullopt;
        } else if (arg == "--check-image") {
            if (!mode(Options::Mode::CheckImage))
                return std::nullopt;
        } else if (arg == "--install-driver") {
            if (!mode(Options::Mode::InstallDriver))
                return std::nullopt;
        } else if (arg == "--help" || arg == "-h") {
            if (!mode(Options::Mode::Help))
                return std::nullopt;
        } else if (arg == "--version") {
            if (!mode(Options::Mode::Version))
                return std::nullopt;
        } else if (arg == "--json") {
            options.json = true;
        } else if (arg == "--simulate") {
            options.simulate = true;
        } else if (arg.rfind("--simulate=", 0) == 0) {
            options.simulate = true;
            options.fault = arg.substr(std::strlen("--simulate="));
            if (!FindSimulatedFaults(options.fault)) {
                error = "unknown fault '" + options.fault + "' (see --help)";
                return std::nullopt;
            }
        } else if (arg == "--wait" || arg == "--log") {
            if (i + 1 >= argc) {
                error = std::string(arg) + " needs a value";
                return std::nullopt;
            }
            const char* value = argv[++i];
            if (arg == "--log") {
                options.logFile = value;
            } else if (!ParseSeconds(value, options.waitSeconds)) {
                error = "--wait needs a number of seconds from 1 to 86400";
                return std::nullopt;
            }
        } else {
            error = "unknown option '" + std::string(arg) + "' (see --help)";
            return std::nullopt;
        }
    }
    if (options.json && options.mode != Options::Mode::Console && options.mode != Options::Mode::List &&
        options.mode != Options::Mode::CheckImage) {
        error = "--json goes with --cli, --list or --check-image";
        return std::nullopt;
    }
    return options;
}

std::string UsageText()
{
    std::string text =
        "Usage: orvane-update [OPTION]...\n"
        "Replaces the operating system of a Pelko Orvane connected by USB with the one this program carries.\n"
        "Without options it opens the update window.\n"
        "\n"
        "  --cli             update the connected instrument from the console\n"
        "  --wait SECONDS    with --cli: how long to wait for the instrument, at the start and after each\n"
        "                    restart (default 60)\n"
        "  --list            probe and list the maker's USB devices\n"
        "  --check-image     check the carried OS image and print its version\n"
        "  --install-driver  install the carried access package for the instrument (asks for a password through\n"
        "                    pkexec); exits with the installer's status\n"
        "  --json            with --cli, --list or --check-image: one JSON object per line on standard output\n"
        "  --log FILE        write every status line and every frame to FILE (bounded in size)\n"
        "  --simulate[=FAULT[,FAULT...]]\n"
        "                    work with a simulated instrument instead of USB: the window where there is a\n"
        "                    display, the console otherwise; each FAULT is one of:\n";
    for (const SimulatedFault& fault : SimulatedFaults())
        text += "                      " + std::string(fault.name) + ": " + fault.description + "\n";
    text += "  --help            show this text\n"
            "  --version         show the carried OS version and this program's build\n"
            "\n"
            "Exit status:\n";
    for (const ExitStatusText& status : ExitStatusTexts())
        text += "  " + std::to_string(status.status) + "  " + status.meaning + "\n";
    return text;
}
