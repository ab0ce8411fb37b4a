// The platform of the system this program runs on; each system brings its own implementation file.
#pragma once

#include <memory>

#include "driver/DriverPlatform.h"

namespace Driver {

std::unique_ptr<DriverPlatform> MakeSystemDriverPlatform();

// What the command's help says of this system: who the administrator is, what a package is made of, and where
// the platform works.
extern const char kSystemPlatformHelp[];

} // namespace Driver
