/*
 * Implements the unmangled entry points by building a system platform for a single call and
 * forwarding to the Driver functions, with the family constant chosen by each export. OnSystem
 * owns the platform and frees it when the call returns; Dummy needs none.
 */
#include "driver/DriverExports.h"

#include <memory>

#include "driver/DriverFunctions.h"
#include "driver/SystemDriverPlatform.h"

namespace {

// Every call builds its platform afresh, so that it sees the system and its settings as they are now.
template <typename Call>
int32_t OnSystem(Call call)
{
    const std::unique_ptr<Driver::DriverPlatform> platform = Driver::MakeSystemDriverPlatform();
    return call(*platform);
}

int32_t CheckVersion(const Driver::DriverFamily& family, const std::wstring& packagedDate)
{
    // The lambda captures by reference, which holds because OnSystem calls it before returning.
    return OnSystem([&](Driver::DriverPlatform& p) { return Driver::VersionCheck(p, family, packagedDate); });
}

int32_t Remove(const Driver::DriverFamily& family)
{
    return OnSystem([&](Driver::DriverPlatform& p) { return Driver::RemoveFamily(p, family); });
}

} // namespace

extern "C" {

int32_t VelmorWinUSBVersionCheck(std::wstring packagedDate)
{
    return CheckVersion(Driver::kWinUSBFamily, packagedDate);
}
int32_t VelmorUSB64VersionCheck(std::wstring packagedDate) { return CheckVersion(Driver::kUSB64Family, packagedDate); }
int32_t VelmorCDVersionCheck(std::wstring packagedDate) { return CheckVersion(Driver::kCDFamily, packagedDate); }

// The removal exports differ only in the family they hand to RemoveFamily.
int32_t RemoveVelmorWinUSB() { return Remove(Driver::kWinUSBFamily); }
int32_t RemoveVelmorUSB64() { return Remove(Driver::kUSB64Family); }
int32_t RemoveVelmorCD() { return Remove(Driver::kCDFamily); }

int32_t InstallDriver(std::wstring infPath)
{
    return OnSystem([&](Driver::DriverPlatform& p) { return Driver::InstallDriver(p, infPath); });
}

int32_t RescanPlugAndPlayDevices()
{
    return OnSystem([](Driver::DriverPlatform& p) { return Driver::RescanPlugAndPlayDevices(p); });
}

// Gives the constant without building a platform.
int32_t Dummy() { return Driver::DummyResult; }
}
