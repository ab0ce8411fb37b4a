/*
 * Maps libusb's error codes and transfer statuses onto errno values; anything unlisted becomes
 * EIO, so a failure never comes out as 0.
 */
#include "tolk/usb/LibusbErrors.h"

#include <cerrno>

namespace Tolk::USB {

int ErrnoOf(int libusbError)
{
    switch (libusbError) {
    case LIBUSB_SUCCESS: return 0;
    case LIBUSB_ERROR_IO: return EIO;
    case LIBUSB_ERROR_INVALID_PARAM: return EINVAL;
    case LIBUSB_ERROR_ACCESS: return EACCES;
    case LIBUSB_ERROR_NO_DEVICE: return ENODEV;
    case LIBUSB_ERROR_NOT_FOUND: return ENOENT;
    case LIBUSB_ERROR_BUSY: return EBUSY;
    case LIBUSB_ERROR_TIMEOUT: return ETIMEDOUT;
    case LIBUSB_ERROR_OVERFLOW: return EOVERFLOW;
    case LIBUSB_ERROR_PIPE: return EPIPE;
    case LIBUSB_ERROR_INTERRUPTED: return EINTR;
    case LIBUSB_ERROR_NO_MEM: return ENOMEM;
    case LIBUSB_ERROR_NOT_SUPPORTED: return EOPNOTSUPP;
    // Codes such as LIBUSB_ERROR_OTHER fall back to EIO.
    default: return EIO;
    }
}

int ErrnoOfOpen(int libusbError)
{
#ifdef _WIN32
    if (libusbError == LIBUSB_ERROR_ACCESS)
        return EBUSY;
#endif
    // Elsewhere, or for any other code, the plain mapping.
    return ErrnoOf(libusbError);
}

int ErrnoOf(libusb_transfer_status status)
{
    switch (status) {
    case LIBUSB_TRANSFER_COMPLETED: return 0;
    case LIBUSB_TRANSFER_TIMED_OUT: return ETIMEDOUT;
    // The status AbortPipe produces in a cancelled transfer's completion.
    case LIBUSB_TRANSFER_CANCELLED: return ECANCELED;
    case LIBUSB_TRANSFER_STALL: return EPIPE;
    case LIBUSB_TRANSFER_NO_DEVICE: return ENODEV;
    case LIBUSB_TRANSFER_OVERFLOW: return EOVERFLOW;
    // Status LIBUSB_TRANSFER_ERROR and any unknown status become EIO.
    default: return EIO;
    }
}

} // namespace Tolk::USB
