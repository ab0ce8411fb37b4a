// The image check as the user sees it: its failures and the carried version, reported through IProgress.
#pragma once

#include <cstdint>

#include "engine/ImageCheck.h"

class IProgress;

// Runs the check; on a failure shows its text as status and then as message, on a pass shows the OS version.
ImageCheckResult CheckImage(IProgress& progress, const uint8_t* image, uint32_t size);
