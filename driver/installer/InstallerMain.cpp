// The driver installer the program carries (and, on Linux, the package installs): run as root (as administrator on
// Windows), it installs the access package it carries and exits with the install's status.
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "driver/SystemDriverPlatform.h"
#include "driver/installer/CarriedInstall.h"

int main()
{
#ifndef _WIN32
    // What root makes must be readable by the user whose version check reads it, whatever umask came along.
    umask(022);
#endif
    return Driver::InstallCarriedPackage(*Driver::MakeSystemDriverPlatform());
}
