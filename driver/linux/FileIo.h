// The few careful file and process operations the Linux platform is made of.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace Driver {

enum class Links { Follow, Refuse };

// The bytes of a regular file of at most maxBytes: 0, or the error number (EFBIG for a larger file, EINVAL for
// something that is no regular file, ELOOP for a refused link). Never waits on a FIFO or a device.
int ReadRegularFile(const std::string& path, size_t maxBytes, std::string& bytes, Links links = Links::Follow);

// Writes text into a file that exists, such as a sysfs attribute, replacing what it held. Never through a link.
int WriteExisting(const std::string& path, std::string_view text);

// Creates a file that must not exist yet, not even as a link, and fills it. On failure nothing is left behind.
int CreateExclusive(const std::string& path, std::string_view bytes, mode_t mode);

// Puts a file in place whole: written under a hidden temporary name beside path, then renamed over path, so that
// nobody reads half of it, and a link planted under path is replaced rather than followed.
int ReplaceFile(const std::string& path, std::string_view bytes, mode_t mode);

// Creates a directory and the missing ones above it.
int MakeDirectories(const std::string& path, mode_t mode);

// What a finished program gave: 0 when it could be started (then exitStatus holds its exit status, or 128 and the
// signal that ended it), else the error number of the start.
struct ProgramRun {
    int startError = 0;
    int exitStatus = 0;
};

// Starts a program by argument vector, never through a shell, and waits for it. A program name without "/" is
// looked up in PATH. quietly: its standard output and error go nowhere, so they cannot mix into ours.
ProgramRun RunProgram(const std::vector<std::string>& argv, bool quietly);

// The part of a path after its last "/".
std::string_view FileNamePart(std::string_view path);

} // namespace Driver
