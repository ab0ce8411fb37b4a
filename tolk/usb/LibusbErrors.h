// libusb's answers in the system's error numbers, which the USB manager reports and the user reads.
#pragma once

#include <libusb.h>

namespace Tolk::USB {

// A LIBUSB_ERROR_* code as an errno value; 0 for success.
int ErrnoOf(int libusbError);
// A failed open as an errno value. WinUSB opens a device exclusively, and Windows refuses a device that another
// program has open with "access denied": there access denied means held (EBUSY), not forbidden (EACCES).
int ErrnoOfOpen(int libusbError);
// A finished transfer's status as an errno value; 0 for a transfer that completed.
int ErrnoOf(libusb_transfer_status status);

} // namespace Tolk::USB
