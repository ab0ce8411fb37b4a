// The few careful file and process operations the Linux platform is made of.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace Driver {

enum class Links { Follow, Refuse };

// Who may have put a file where it is read. Root reading a file that someone else could have written or swapped
// would carry that someone's words into root's work. Below, root is the user id given as root: 0, or in tests
// the test's own user, who stands for root.
enum class Writers { Anyone, RootOnly };

// The bytes of a regular file of at most maxBytes: 0, or the error number (EFBIG for a larger file, EINVAL for
// something that is no regular file, ELOOP for a refused link, EPERM for a file or folder that others than root
// own or may write when only root may). Never waits on a FIFO or a device.
int ReadRegularFile(const std::string& path, size_t maxBytes, std::string& bytes, Links links = Links::Follow,
                    Writers writers = Writers::Anyone, uid_t root = 0);

// 0 when path is a regular file, no link, that root owns and nobody else may write, in a directory of the same
// kind; ENOENT when there is nothing; EPERM when others may change it; else the error number.
int CheckRootOnlyFile(const std::string& path, uid_t root = 0);

// Writes text into a file that exists, such as a sysfs attribute, replacing what it held. Never through a link.
int WriteExisting(const std::string& path, std::string_view text);

// Creates a file that must not exist yet, not even as a link, and fills it. On failure nothing is left behind.
// Here and below, mode is the mode the file or directory gets, whatever the process's umask.
int CreateExclusive(const std::string& path, std::string_view bytes, mode_t mode);

// Puts a file in place whole: written under a hidden temporary name beside path, then renamed over path, so that
// nobody reads half of it, and a link planted under path is replaced rather than followed.
int ReplaceFile(const std::string& path, std::string_view bytes, mode_t mode);

// Creates a directory and the missing ones above it; those it creates get mode.
int MakeDirectories(const std::string& path, mode_t mode);

// What a finished program gave: 0 when it could be started (then exitStatus holds its exit status, or 128 and the
// signal that ended it), else the error number of the start.
struct ProgramRun {
    int startError = 0;
    int exitStatus = 0;
};

// Starts a program by argument vector, never through a shell, and waits for it. A program name without "/" is
// looked up in PATH: whoever runs as root names its programs by their full paths. quietly: its standard output and
// error go nowhere, so they cannot mix into ours.
ProgramRun RunProgram(const std::vector<std::string>& argv, bool quietly);

// The part of a path after its last "/".
std::string_view FileNamePart(std::string_view path);

} // namespace Driver
