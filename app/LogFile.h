// The support log's file as each system opens it. Root may log into a folder that others can write: what stands
// under the log's name there must be a file the log may own alone, never a way into another file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Why a name is refused as the log.
inline constexpr char kLogIsLink[] = "it is a symbolic link, which the log does not follow";
inline constexpr char kLogNotRegular[] = "it is not a regular file";
inline constexpr char kLogHasOtherNames[] = "it has other names (hard links), which the log does not write through";

// Opens path to append to it, never through a link, and only when it is a regular file with no other name; fresh
// asks for a file that nothing stood under the name before. Gives the size the file had, or null and the reason.
std::FILE* OpenLogFile(const std::string& path, bool fresh, uint64_t& size, std::string& error);

// Gives the file at from the name to, replacing whatever stood under it (a link itself, not what it points to).
bool MoveLogAside(const std::string& from, const std::string& to, std::string& error);
