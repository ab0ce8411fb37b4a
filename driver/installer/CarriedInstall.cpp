/*
 * Unpacks the carried INF into a private package directory, installs it from there and rescans the
 * devices, returning the install's status.
 */
#include "driver/installer/CarriedInstall.h"

#include <cstdio>

#include "driver/DriverFunctions.h"
#include "driver/WideText.h"
#include "driver/installer/CarriedPackage.h"
#include "driver/installer/PackageDirectory.h"

namespace Driver {

DriverStatus InstallCarriedPackage(DriverPlatform& platform)
{
    CPackageDirectory package;
    // Failing to write the INF is reported on stderr and stops here, before anything is installed
    // or rescanned.
    if (const std::string error = package.Add(kCarriedInfName, kCarriedInf); !error.empty()) {
        std::fprintf(stderr, "orvane-driver-installer: cannot unpack the driver package: %s\n", error.c_str());
        return Failed;
    }
    const DriverStatus status = InstallDriver(platform, Widen(package.File()));
    // The rescan runs whatever the install's status was.
    RescanPlugAndPlayDevices(platform);
    return status;
}

} // namespace Driver
