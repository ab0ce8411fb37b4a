// For the tests of a device node the program may not open.
#pragma once

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

// Takes from this thread the powers that let a privileged process open any file, for as long as it lives: a test
// run as root sees a node it may not open as a user does.
class CWithoutFileOverride {
public:
    CWithoutFileOverride()
    {
        if (syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        reduced[0].effective &= ~(1u << CAP_DAC_OVERRIDE | 1u << CAP_DAC_READ_SEARCH);
        m_changed = syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~CWithoutFileOverride()
    {
        if (m_changed)
            syscall(SYS_capset, &m_header, m_saved);
    }

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2] = {};
    bool m_changed = false;
};

// Whether this thread opens the node all the same, as a process with every power does even then.
inline bool OpensAnyway(const std::string& node)
{
    const int fd = open(node.c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}
