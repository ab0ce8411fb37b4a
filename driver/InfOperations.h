// The building blocks over INF files and the driver store: the elevation check, the walk over the installed INF
// files, line scans, the search for a family's installed packages, driver dates, and adding and force-removing
// packages. Each returns a DriverStatus and says what happened in the trace; none throws.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "driver/DriverDate.h"
#include "driver/DriverPlatform.h"
#include "driver/DriverStatus.h"

namespace Driver {

// The store keeps added INF files under names such as oem12.inf: a name passes when it holds "oem", in lower
// case, anywhere.
bool PassesOemFilter(const std::wstring& name);

// elevated means something only with Ok.
DriverStatus CheckElevation(DriverPlatform& platform, bool& elevated);

// Calls action with each INF file name of the system INF directory, in the system's order, until one gives a
// status other than Ok, which is then the result.
using InfAction = std::function<DriverStatus(const std::wstring& name)>;
DriverStatus ForEachSystemInf(DriverPlatform& platform, const InfAction& action);

// Given the value text of a line that holds the needle; a status ends the scan with it.
using LineAction = std::function<std::optional<DriverStatus>(const std::wstring& valueText)>;

// Hands every line of every section whose value text holds needle (same case) to action. With oemOnly, a name
// that does not pass the oem filter is not even opened.
DriverStatus ScanInfLines(DriverPlatform& platform, const std::wstring& name, const std::wstring& needle, bool oemOnly,
                          const LineAction& action);

// Appends, from each line that holds needle, what follows the value text's last comma (all of it when it has
// none): duplicates and file order stay.
DriverStatus CollectHardwareIds(DriverPlatform& platform, const std::wstring& name, const std::wstring& needle,
                                bool oemOnly, std::vector<std::wstring>& ids);

// The installed oem INF files that came from sourceName (exactly, case included) and hold identifier in a line.
DriverStatus FindInstalledDriverInfs(DriverPlatform& platform, const std::wstring& sourceName,
                                     const std::wstring& identifier, std::vector<std::wstring>& infs);

// Moves newest on to the INF's driver date when that is later.
DriverStatus ReadNewestDriverDate(DriverPlatform& platform, const std::wstring& name, DriverDate& newest);

// InstalledOlder, InstalledNotOlder, or Failed when packagedText is no driver date.
DriverStatus CompareDriverDate(DriverPlatform& platform, const std::wstring& sourceName,
                               const std::wstring& packagedText, const DriverDate& installed);

DriverStatus AddInfToDriverStore(DriverPlatform& platform, const std::wstring& path);

// Raises status to Failed when the removal fails; a system without the uninstall function leaves it as it is.
void UninstallOemInf(DriverPlatform& platform, const std::wstring& name, DriverStatus& status);

// Force-removes every installed oem INF with a line that holds identifier; the first failure ends the walk.
DriverStatus UninstallDriverPackages(DriverPlatform& platform, const std::wstring& identifier);

} // namespace Driver
