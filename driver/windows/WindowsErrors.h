// The error numbers of failed Windows calls as the driver tools' seam gives them.
#pragma once

namespace Driver {

// GetLastError after a failed call: never 0, since 0 would read as success; ERROR_NO_MORE_ITEMS as the seam's
// kErrorNoMoreItems.
int LastError();

} // namespace Driver
