// The platform of the system this program runs on; each system brings its own implementation file.
#pragma once

#include <memory>

#include "driver/DriverPlatform.h"

namespace Driver {

std::unique_ptr<DriverPlatform> MakeSystemDriverPlatform();

} // namespace Driver
