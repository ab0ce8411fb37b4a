// Lists the maker's USB devices as the manager probed them, with what went wrong for those it could not read.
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
#include "mirn/protocol/MessageNames.h"
#include "tolk/usb/Factory.h"
#include "tolk/usb/USBMan.h"

namespace {

// Long enough for the first scan (a quarter second after start) and the probes of every device present.
constexpr int kSettleMs = 1500;

// The factory's owner: it keeps what the manager reported of each slot it could not use.
class CListing : public wxEvtHandler {
public:
    CListing()
    {
        Bind(Tolk::USB::DeviceBusyEvent, &CListing::OnProblem, this);
        Bind(Tolk::USB::DeviceErrorEvent, &CListing::OnProblem, this);
    }
    std::map<int32_t, std::string> problems;

private:
    void OnProblem(Tolk::USB::CEvent& event) { problems[event.GetDeviceIndex()] = event.GetText().utf8_string(); }
};

std::string Text(const std::wstring& text) { return wxString(text).utf8_string(); }

std::string DescribeText(const std::string& path, const Mirn::Port::DeviceInfo& info, const std::string& problem)
{
    std::string text = path + "  " + Text(info.product) + "  serial " + Text(info.serialNumber) + "  product id " +
                       std::to_string(info.productId) + "  mode " + std::to_string(info.mode) + "  running " +
                       Mirn::Protocol::ImageKindName(info.imageKind) + "  OS " + std::to_string(info.osVersion) +
                       " build " + std::to_string(info.osBuild) + "  max message " +
                       std::to_string(info.maxMessageSize) + " bytes" + (info.inUse ? "  in use" : "");
    return problem.empty() ? text : text + "  (" + problem + ")";
}

std::string DescribeJson(const std::string& path, const Mirn::Port::DeviceInfo& info, const std::string& problem)
{
    return "{\"kind\":\"device\",\"path\":" + JsonString(path) + ",\"product\":" + JsonString(Text(info.product)) +
           ",\"serial\":" + JsonString(Text(info.serialNumber)) + ",\"productId\":" + std::to_string(info.productId) +
           ",\"mode\":" + std::to_string(info.mode) + ",\"runningImage\":" +
           JsonString(Mirn::Protocol::ImageKindName(info.imageKind)) + ",\"osVersion\":" +
           std::to_string(info.osVersion) + ",\"osBuild\":" + std::to_string(info.osBuild) +
           ",\"maxMessageSize\":" + std::to_string(info.maxMessageSize) +
           ",\"inUse\":" + (info.inUse ? "true" : "false") + ",\"problem\":" + JsonString(problem) + "}";
}

} // namespace

int RunDeviceList(const Options& options)
{
    CConsoleApp::Install();
    wxInitializer toolkit;
    if (!toolkit.IsOk())
        return kExitFailed;
    CConsoleReport report(options.json, nullptr);
    const std::unique_ptr<Tolk::USB::IPlatform> platform = CreatePlatform(options);
    CListing listing;
    bool found = false;
    {
        Tolk::USB::CFactory factory(&listing, -1, *platform);
        std::unique_ptr<wxEventLoopBase> loop(wxTheApp->GetTraits()->CreateEventLoop());
        wxTimer settle;
        settle.Bind(wxEVT_TIMER, [&loop](wxTimerEvent&) { loop->Exit(); });
        settle.StartOnce(kSettleMs);
        loop->Run();

        const Tolk::USB::CUSBMan& manager = factory.GetManager();
        const Mirn::Port::DeviceFilter instrument{{kInstrumentProductId}, 0};
        for (uint32_t slot = 0; slot < manager.SlotCount(); ++slot) {
            const Mirn::Port::DeviceInfo* info = manager.GetDeviceRecord(slot);
            if (!info)
                continue;
            const std::string problem = listing.problems.count(int32_t(slot)) ? listing.problems[int32_t(slot)] : "";
            report.Raw(DescribeText(manager.GetPath(slot), *info, problem),
                       DescribeJson(manager.GetPath(slot), *info, problem));
            found = found || (instrument.Matches(*info) && problem.empty());
        }
    }
    const int status = found ? kExitUpdated : kExitNoInstrument;
    report.Result(status, found ? "An instrument is present." : "No instrument is present.");
    return status;
}
