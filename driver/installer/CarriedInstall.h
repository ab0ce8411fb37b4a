// What the carried installer does, on any platform: it puts the package it carries into a private directory,
// installs it through the same operations as InstallDriver, detects the devices anew (so that the maker's devices
// are announced under the new rule) and gives the install's status.
#pragma once

#include "driver/DriverPlatform.h"
#include "driver/DriverStatus.h"

namespace Driver {

DriverStatus InstallCarriedPackage(DriverPlatform& platform);

} // namespace Driver
