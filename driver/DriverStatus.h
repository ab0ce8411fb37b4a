// The result of every driver operation, and how results that meet are combined.
#pragma once

#include <cstdint>

namespace Driver {

enum DriverStatus : int32_t {
    Ok = 0,
    InstalledOlder = 1,
    InstalledNotOlder = 2,
    EndOfList = 3, // a section walk reached its end; never leaves the INF operations
    RebootRequired = 4,
    DummyResult = 5, // only what the export Dummy answers
    Failed = 6,
};

// Statuses gathered over several items only ever grow: a failure outweighs a reboot, a reboot outweighs success.
inline void Raise(DriverStatus& status, DriverStatus by)
{
    if (by > status)
        status = by;
}

} // namespace Driver
