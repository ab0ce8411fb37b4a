#include "app/LogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Why an opened file is no file the log may write to alone, or nothing when it is one.
std::string Refusal(int fd, uint64_t& size)
{
    struct stat status;
    if (fstat(fd, &status) != 0)
        return std::strerror(errno);
    if (!S_ISREG(status.st_mode))
        return kLogNotRegular;
    if (status.st_nlink != 1)
        return kLogHasOtherNames;
    size = uint64_t(status.st_size);
    return {};
}

} // namespace

std::FILE* OpenLogFile(const std::string& path, bool fresh, uint64_t& size, std::string& error)
{
    // Without O_NONBLOCK a FIFO would be waited on until something reads it; a regular file ignores the flag.
    const int flags = O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (fresh ? O_EXCL : 0);
    const int fd = open(path.c_str(), flags, 0666);
    if (fd < 0) {
        // O_NOFOLLOW refuses a link with ELOOP; a FIFO that nothing reads, or a device that is not there, gives
        // ENXIO.
        error = errno == ELOOP ? kLogIsLink : errno == ENXIO ? kLogNotRegular : std::strerror(errno);
        return nullptr;
    }
    error = Refusal(fd, size);
    std::FILE* file = error.empty() ? fdopen(fd, "a") : nullptr;
    if (!file && error.empty())
        error = std::strerror(errno);
    if (!file)
        close(fd);
    return file;
}

bool MoveLogAside(const std::string& from, const std::string& to, std::string& error)
{
    if (std::rename(from.c_str(), to.c_str()) == 0)
        return true;
    error = std::strerror(errno);
    return false;
}
