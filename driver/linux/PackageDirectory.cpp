#include "driver/installer/PackageDirectory.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "driver/linux/FileIo.h"

namespace Driver {

// Run as root, the installer trusts no directory that others could write into: its own is made for it alone.
CPackageDirectory::CPackageDirectory()
{
    char pattern[] = "/tmp/orvane-driver-package.XXXXXX";
    if (mkdtemp(pattern))
        m_path = pattern;
    else
        m_error = std::strerror(errno);
}

CPackageDirectory::~CPackageDirectory()
{
    if (!m_file.empty())
        unlink(m_file.c_str());
    if (!m_path.empty())
        rmdir(m_path.c_str());
}

std::string CPackageDirectory::Add(const std::string& name, std::string_view bytes)
{
    if (m_path.empty())
        return m_error;
    const std::string file = m_path + "/" + name;
    if (const int error = CreateExclusive(file, bytes, 0644))
        return std::strerror(error);
    m_file = file;
    return std::string();
}

} // namespace Driver
