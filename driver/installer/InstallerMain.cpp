// The driver installer the program carries (and, on Linux, the package installs): run as root (as administrator on
// Windows), it installs the access package it carries and exits with the install's status.
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include "driver/SystemDriverPlatform.h"
#include "driver/installer/CarriedInstall.h"

int main()
{
#ifdef _WIN32
    // Run as administrator, perhaps from a directory the user may write: every library loaded from here on, by us
    // or by the system's libraries for us, comes from System32 alone, never from beside the program or from the
    // current directory. The libraries the program imports, loaded before, are ones Windows takes from System32.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
#else
    // What root makes must be readable by the user whose version check reads it, whatever umask came along.
    umask(022);
#endif
    return Driver::InstallCarriedPackage(*Driver::MakeSystemDriverPlatform());
}
