// Lists the maker's USB devices as the manager probed them, with what went wrong for those it could not read.
#include <cerrno>
#include <map>
#include <memory>
#include <string>

#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/timer.h>

#include "app/ConsoleApp.h"
#include "app/ConsoleFrontEnd.h"
#include "app/ConsoleReport.h"
#include "app/DevicePort.h"
#include "app/ExitStatus.h"
#include "app/Options.h"
#include "app/Platforms.h"
#include "app/Product.h"
#include "mirn/protocol/MessageNames.h"
#include "tolk/usb/Factory.h"
#include "tolk/usb/USBMan.h"

namespace {

// Long enough for the first scan (a quarter second after start) and the probes of every device present.
constexpr int kSettleMs = 1500;

// The factory's owner: it keeps what the manager reported of each slot it could not use.
class CListing : public wxEvtHandler {
public:
    // Busy and error reports both land in problems, so a device that was busy is judged like one
    // that failed.
    CListing()
    {
        Bind(Tolk::USB::DeviceBusyEvent, &CListing::OnProblem, this);
        Bind(Tolk::USB::DeviceErrorEvent, &CListing::OnProblem, this);
    }

    struct Problem {
        Tolk::USB::USBResult result;
        std::string text;
    };
    // Keyed by the device index the event carries, which RunDeviceList looks up by manager slot; a
    // later report for the same slot replaces the earlier one.
    std::map<int32_t, Problem> problems;

private:
    void OnProblem(Tolk::USB::CResultEvent& event)
    {
        problems[event.GetDeviceIndex()] = {event.GetResult(), event.GetText().utf8_string()};
    }
};

std::string Text(const std::wstring& text) { return wxString(text).utf8_string(); }

std::string ProductId(const Mirn::Port::DeviceInfo& info)
{
    // A record without a known product id shows "unknown" here, while the JSON form prints the raw
    // number.
    return info.productId == Mirn::Port::kUnknownProduct ? "unknown"
                                                          : wxString::Format("0x%04X", info.productId).utf8_string();
}

std::string DescribeText(const std::string& path, const Mirn::Port::DeviceInfo& info, const std::string& problem)
{
    // An osVersion of 136 prints as v1.36, through the division by 100 and two decimals.
    std::string text = path + "  " + Text(info.product) + "  serial " + Text(info.serialNumber) + "  product id " +
                       ProductId(info) + "  mode " + std::to_string(info.mode) + "  running " +
                       Mirn::Protocol::ImageKindName(info.imageKind) + "  OS " +
                       wxString::Format("v%.02f b%d", info.osVersion / 100.0, int(info.osBuild)).utf8_string() +
                       "  max message " + std::to_string(info.maxMessageSize) + " bytes" +
                       (info.inUse ? "  in use" : "");
    return problem.empty() ? text : text + "  (" + problem + ")";
}

std::string DescribeJson(const std::string& path, const Mirn::Port::DeviceInfo& info, const std::string& problem)
{
    // Every field is present in each object; problem is an empty string when the device reported
    // none.
    return "{\"kind\":\"device\",\"path\":" + JsonString(path) + ",\"product\":" + JsonString(Text(info.product)) +
           ",\"serial\":" + JsonString(Text(info.serialNumber)) + ",\"productId\":" + std::to_string(info.productId) +
           ",\"mode\":" + std::to_string(info.mode) + ",\"runningImage\":" +
           JsonString(Mirn::Protocol::ImageKindName(info.imageKind)) + ",\"osVersion\":" +
           std::to_string(info.osVersion) + ",\"osBuild\":" + std::to_string(info.osBuild) +
           ",\"maxMessageSize\":" + std::to_string(info.maxMessageSize) +
           ",\"inUse\":" + (info.inUse ? "true" : "false") + ",\"problem\":" + JsonString(problem) + "}";
}

// What the devices that may be the instrument say, the best of them first: one that is present and read, one that
// is present but cannot be opened, one that is present but did not answer, none.
struct Verdict {
    int status;
    std::string text;
};

Verdict Judge(const Mirn::Port::DeviceInfo& info, const CListing::Problem* problem)
{
    using namespace Tolk::USB;
    // Without a problem, a device is present only when the filter's Matches accepts its whole
    // record; otherwise it counts as none, with an empty text.
    if (!problem)
        return InstrumentFilter().Matches(info) ? Verdict{kExitUpdated, "An instrument is present."}
                                                : Verdict{kExitNoInstrument, ""};
    // The first code that applies decides; any code not listed counts as no instrument.
    if (problem->result.code == kAlreadyOpened)
        return {kExitCannotOpen, "An instrument is present, but another program holds it: " + problem->text + ". " +
                                     kHeldElsewhereRemedy};
    if (problem->result.code == kOpenFailed && problem->result.detail == EACCES)
        return {kExitCannotOpen, "An instrument is present, but may not be opened: " + problem->text + ". " +
                                     kNoPermissionRemedy};
    if (problem->result.code == kIdentifyFailed)
        return {kExitFailed, "An instrument is present, but did not answer: " + problem->text + "."};
    return {kExitNoInstrument, ""};
}

// The lower status is the better news, except that "none" (3) is worse than "cannot be read" (1).
bool Better(int status, int than)
{
    // The comparison is strict, so of two devices with the same status the verdict of the earlier
    // slot stays.
    auto rank = [](int s) { return s == kExitUpdated ? 0 : s == kExitCannotOpen ? 1 : s == kExitFailed ? 2 : 3; };
    return rank(status) < rank(than);
}

} // namespace

int RunDeviceList(const Options& options)
{
    CConsoleApp& app = CConsoleApp::Install();
    wxInitializer toolkit;
    if (!toolkit.IsOk())
        return kExitFailed;
    CConsoleReport report(options.json, nullptr);
    const std::unique_ptr<Tolk::USB::IPlatform> platform = CreatePlatform(options);
    CListing listing;
    // Judge's "none" verdict ranks the same as this one and is never strictly better, so this text
    // is what reaches Result when no device is judged better.
    Verdict verdict{kExitNoInstrument, "No instrument is present."};
    {
        // The factory reports its devices' problems to listing; it lives only in this block, so it
        // is destroyed before the result is printed.
        Tolk::USB::CFactory factory(&listing, -1, *platform);
        std::unique_ptr<wxEventLoopBase> loop(app.GetTraits()->CreateEventLoop());
        wxTimer settle;
        settle.Bind(wxEVT_TIMER, [&loop](wxTimerEvent&) { loop->Exit(); });
        settle.StartOnce(kSettleMs);
        loop->Run();

        const Tolk::USB::CUSBMan& manager = factory.GetManager();
        for (uint32_t slot = 0; slot < manager.SlotCount(); ++slot) {
            const Mirn::Port::DeviceInfo* info = manager.GetDeviceRecord(slot);
            // Slots without a record are neither listed nor judged.
            if (!info)
                continue;
            const auto found = listing.problems.find(int32_t(slot));
            const CListing::Problem* problem = found == listing.problems.end() ? nullptr : &found->second;
            const std::string text = problem ? problem->text : "";
            const std::string path = manager.GetPath(slot);
            report.Raw(DescribeText(path, *info, text), DescribeJson(path, *info, text));
            // Every device with a record is listed, but only those whose product id can match the
            // instrument take part in the verdict.
            if (!InstrumentFilter().CanMatch(info->productId))
                continue;
            const Verdict device = Judge(*info, problem);
            // A first device that cannot be opened (rank 1) gives way to a later one that was read
            // (rank 0), but not to one that did not answer (rank 2).
            if (Better(device.status, verdict.status))
                verdict = device;
        }
    }
    // Printed after the whole listing as its last line; the process's exit code is the same
    // status.
    report.Result(verdict.status, verdict.text);
    return verdict.status;
}
