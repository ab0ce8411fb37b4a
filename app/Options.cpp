/*
 * Turns the command line into Options and builds the --help text. ParseOptions reads each argument
 * once, lets one mode through SetMode and remembers the last console-only option. The checks that
 * tie --json and those options to a mode run after the loop. UsageText lays the options out in two
 * columns with Option and Wrapped, then lists the simulated faults and the exit statuses from
 * their own tables.
 */
#include "app/Options.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "app/ExitStatus.h"
#include "app/SimulatedFaults.h"

namespace {

// Accepts only a whole decimal count from 1 to 86400. "90s" stops strtol at 's' and an empty value
// leaves end at text, so both fail. A number too large for long comes back as LONG_MAX and fails
// the range test.
bool ParseSeconds(const char* text, int& seconds)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 1 || value > 86400)
        return false;
    seconds = int(value);
    return true;
}

// Window stands for no mode chosen yet, so the first mode always takes. The same mode given again
// is let through ("--cli --cli"), while a second, different one is refused.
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
    std::string_view consoleOnly; // the last option given that only the console update uses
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
        } else if (const std::string_view name = arg.substr(0, arg.find('='));
                   name == "--wait" || name == "--restart-wait" || name == "--log") {
            // The value follows the option, as the next argument or after "=".
            const char* value = nullptr;
            // With no '=', find gives npos and name is the whole argument, so a shorter name means
            // an '=' is there. "--wait=30" points value past the '=', and "--wait 30" takes the
            // next argument and skips over it. "--wait=", or a "--wait" given last, leaves no
            // value.
            if (name.size() < arg.size())
                value = argv[i] + name.size() + 1;
            else if (i + 1 < argc)
                value = argv[++i];
            if (!value || !*value) {
                error = std::string(name) + " needs a value";
                return std::nullopt;
            }
            if (name == "--log") {
                options.logFile = value;
            } else if (!ParseSeconds(value, name == "--wait" ? options.waitSeconds : options.restartWaitSeconds)) {
                error = std::string(name) + " needs a number of seconds from 1 to 86400";
                return std::nullopt;
            }
            consoleOnly = name;
        } else {
            error = "unknown option '" + std::string(arg) + "' (see --help)";
            return std::nullopt;
        }
    }
    // These run only after every argument is read, so "--json --cli" passes as well as "--cli
    // --json". --json alone leaves the mode at Window and is refused.
    if (options.json && options.mode != Options::Mode::Console && options.mode != Options::Mode::List &&
        options.mode != Options::Mode::CheckImage) {
        error = "--json goes with --cli, --list or --check-image";
        return std::nullopt;
    }
    if (!consoleOnly.empty() && options.mode != Options::Mode::Console) {
        error = std::string(consoleOnly) + " goes with --cli";
        return std::nullopt;
    }
    return options;
}

namespace {

constexpr size_t kColumns = 80;

// The text broken into lines that fit the terminal's 80 columns: the first after start (indent spaces when none is
// given), the others after indent spaces.
std::string Wrapped(const std::string& text, size_t indent, std::string line = {})
{
    std::string out;
    if (line.empty())
        line.assign(indent, ' ');
    // A given start counts as no word, so the first word follows it with no space between. The
    // start must therefore end in its own padding.
    bool lineHasWord = false;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find(' ', at), text.size());
        const std::string word = text.substr(at, end - at);
        // A word goes on the current line only while the line stays under 80 characters. With 75
        // already there, a 4-letter word gives 75 + 1 + 4 = 80 and starts a new line. A word
        // longer than the room is never split.
        if (lineHasWord && line.size() + 1 + word.size() >= kColumns) {
            out += line + "\n";
            line.assign(indent, ' ');
            lineHasWord = false;
        }
        line += (lineHasWord ? " " : "") + word;
        lineHasWord = true;
        at = end + 1;
    }
    return out + line + "\n";
}

// An option and what it does, in two columns.
std::string Option(const std::string& option, const std::string& text)
{
    // "  --wait SECONDS " is 17 characters and is padded out to column 20. "  --restart-wait
    // SECONDS " is 25, so that option takes a line of its own and its text starts on the next
    // line, at column 20.
    constexpr size_t kTextColumn = 20;
    const std::string line = "  " + option + " ";
    if (line.size() > kTextColumn)
        return "  " + option + "\n" + Wrapped(text, kTextColumn);
    return Wrapped(text, kTextColumn, line + std::string(kTextColumn - line.size(), ' '));
}

} // namespace

std::string UsageText()
{
    std::string text =
        "Usage: orvane-update [OPTION]...\n" +
        Wrapped("Replaces the operating system of a Pelko Orvane connected by USB with the one this program carries. "
                "Without options it opens the update window.",
                0, "") +
        "\n" + Option("--cli", "update the connected instrument from the console") +
        Option("--wait SECONDS", "with --cli: how long to wait for the instrument to appear (1 to 86400, default 60)") +
        Option("--restart-wait SECONDS",
               "with --cli: how long to wait for the instrument to come back each time it restarts during the update "
               "(1 to 86400, default 120)") +
        Option("--log FILE", "with --cli: add every status line and every frame to FILE, after a line naming the "
                             "run, this program, the carried OS and the instrument (bounded in size; a regular "
                             "file only, never written through a link)") +
        Option("--list", "probe and list the maker's USB devices") +
        Option("--check-image", "check the carried OS image and print its version") +
        Option("--install-driver", "install the carried access package for the instrument (asks for a password "
                                   "through pkexec, unless run as root)") +
        Option("--json", "with --cli, --list or --check-image: one JSON object per line on standard output") +
        Option("--simulate[=FAULT[,FAULT...]]", "work with a simulated instrument instead of USB: the window where "
                                                 "there is a display, the console otherwise; each FAULT is one of:");
    for (const SimulatedFault& fault : SimulatedFaults())
        text += Wrapped(std::string(fault.name) + ": " + fault.description, 24, std::string(22, ' '));
    text += Option("--help", "show this text") +
            Option("--version", "show the carried OS version and this program's build") + "\nExit status:\n";
    for (const ExitStatusText& status : ExitStatusTexts()) {
        std::string number = "  " + std::to_string(status.status);
        number.resize(7, ' ');
        text += Wrapped(status.meaning, 7, number);
    }
    return text;
}
