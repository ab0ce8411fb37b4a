// The USB a program run works with: the computer's own, or a simulated bus with one instrument on it.
#pragma once

#include <memory>

#include "tolk/usb/Platform.h"

struct Options;

std::unique_ptr<Tolk::USB::IPlatform> CreatePlatform(const Options& options);
