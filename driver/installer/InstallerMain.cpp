// The driver installer the program carries. Run as root, it puts the package it carries into a private directory,
// installs it through the same operations as InstallDriver, detects the devices anew (so that an instrument the
// install removed on the way comes back, now under its new rule) and exits with the install's status.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "driver/DriverFunctions.h"
#include "driver/SystemDriverPlatform.h"
#include "driver/WideText.h"
#include "driver/installer/CarriedPackage.h"
#include "driver/linux/FileIo.h"

namespace {

// Started elevated, the installer trusts no directory that others could write into.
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
        unlink(PathOf(Driver::kCarriedInfName).c_str());
        unlink(PathOf(Driver::kCarriedRulesName).c_str());
        rmdir(m_path.c_str());
    }
    CPackageDirectory(const CPackageDirectory&) = delete;
    CPackageDirectory& operator=(const CPackageDirectory&) = delete;

    // 0, or the error number of what failed.
    int Fill() const
    {
        if (m_path.empty())
            return m_error;
        if (const int error = Driver::CreateExclusive(PathOf(Driver::kCarriedInfName), Driver::kCarriedInf, 0644))
            return error;
        return Driver::CreateExclusive(PathOf(Driver::kCarriedRulesName), Driver::kCarriedRules, 0644);
    }

    std::string PathOf(const char* name) const { return m_path + "/" + name; }

private:
    std::string m_path;
    int m_error = 0;
};

} // namespace

int main()
{
    const CPackageDirectory package;
    if (const int error = package.Fill()) {
        std::fprintf(stderr, "orvane-driver-installer: cannot unpack the driver package: %s\n", std::strerror(error));
        return Driver::Failed;
    }
    const std::unique_ptr<Driver::DriverPlatform> platform = Driver::MakeSystemDriverPlatform();
    const Driver::DriverStatus status =
        Driver::InstallDriver(*platform, Driver::Widen(package.PathOf(Driver::kCarriedInfName)));
    Driver::RescanPlugAndPlayDevices(*platform);
    return status;
}
