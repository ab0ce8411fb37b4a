// The driver installer the program carries and the package installs: run as root through pkexec, it installs the
// access package it carries and exits with the install's status.
#include <sys/stat.h>

#include "driver/SystemDriverPlatform.h"
#include "driver/installer/CarriedInstall.h"

int main()
{
    // What root makes must be readable by the user whose version check reads it, whatever umask came along.
    umask(022);
    return Driver::InstallCarriedPackage(*Driver::MakeSystemDriverPlatform());
}
