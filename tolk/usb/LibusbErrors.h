// libusb's answers in the system's error numbers, which the USB manager reports and the user reads.
#pragma once

#include <libusb.h>

namespace Tolk::USB {

// A LIBUSB_ERROR_* code as an errno value; 0 for success.
int ErrnoOf(int libusbError);
// A finished transfer's status as an errno value; 0 for a transfer that completed.
int ErrnoOf(libusb_transfer_status status);

} // namespace Tolk::USB
