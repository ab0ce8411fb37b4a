#include "driver/installer/CarriedInstall.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "driver/DriverFunctions.h"
#include "driver/WideText.h"
#include "driver/installer/CarriedPackage.h"
#include "driver/linux/FileIo.h"

namespace Driver {
namespace {

// Run as root, the installer trusts no directory that others could write into: its own is made for it alone.
class CPackageDirectory {
public:
    CPackageDirectory()
    {
        char pattern[] = "/tmp/orvane-driver-package.XXXXXX";
        if (mkdtemp(pattern))
            m_path = pattern;
        else
            m_error = errno;
    }
    ~CPackageDirectory()
    {
        if (m_path.empty())
            return;
        unlink(InfPath().c_str());
        rmdir(m_path.c_str());
    }
    CPackageDirectory(const CPackageDirectory&) = delete;
    CPackageDirectory& operator=(const CPackageDirectory&) = delete;

    // 0, or the error number of what failed.
    int Fill() const
    {
        if (m_path.empty())
            return m_error;
        return CreateExclusive(InfPath(), kCarriedInf, 0644);
    }

    std::string InfPath() const { return m_path + "/" + kCarriedInfName; }

private:
    std::string m_path;
    int m_error = 0;
};

} // namespace

DriverStatus InstallCarriedPackage(DriverPlatform& platform)
{
    const CPackageDirectory package;
    if (const int error = package.Fill()) {
        std::fprintf(stderr, "orvane-driver-installer: cannot unpack the driver package: %s\n", std::strerror(error));
        return Failed;
    }
    const DriverStatus status = InstallDriver(platform, Widen(package.InfPath()));
    RescanPlugAndPlayDevices(platform);
    return status;
}

} // namespace Driver
