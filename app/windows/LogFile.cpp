/*
 * Opens the program's log for appending on Windows and renames a log out of the way. OpenLogFile
 * opens the path without following links and lets Refusal inspect the handle. Refusal turns down
 * links, anything that is not a disk file, directories and files with more than one name, and it
 * reports the size otherwise. An accepted handle is handed to the C runtime as a descriptor and
 * then as a FILE stream. On failure, whatever is owned at that point is closed and the reason goes
 * to `error` as text from SystemText.
 */
#include "app/LogFile.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "driver/WideText.h"

namespace {

// The system allocates the message buffer. When it has no text, the code is used instead, as in
// "error 1234". Trailing newlines, carriage returns and periods are stripped, so "Access is
// denied.\r\n" becomes "Access is denied".
std::string SystemText(DWORD error)
{
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = length ? Driver::ToUtf8(std::wstring_view(text, length)) : "error " + std::to_string(error);
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    return message;
}

// Why an opened handle is no file the log may write to alone, or nothing when it is one.
std::string Refusal(HANDLE handle, uint64_t& size)
{
    // `size` is written only when the file is accepted, that is, when the result is empty.
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info))
        return SystemText(GetLastError());
    // The handle was opened with FILE_FLAG_OPEN_REPARSE_POINT, so these attributes are the link's
    // own and not its target's.
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return kLogIsLink;
    if (GetFileType(handle) != FILE_TYPE_DISK || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return kLogNotRegular;
    if (info.nNumberOfLinks != 1)
        return kLogHasOtherNames;
    // For example, high 1 and low 16 give 4294967312.
    size = uint64_t(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    return {};
}

} // namespace

// With `fresh`, CREATE_NEW fails on an existing file; otherwise OPEN_ALWAYS opens or creates it.
// FILE_APPEND_DATA without FILE_WRITE_DATA means every write lands at the end. The caller owns the
// returned stream.
std::FILE* OpenLogFile(const std::string& path, bool fresh, uint64_t& size, std::string& error)
{
    // A link is opened itself, not what it points to, and then refused. The file may be renamed while it is
    // open, so that it can move aside.
    const HANDLE handle = CreateFileW(Driver::Widen(path).c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      fresh ? CREATE_NEW : OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = SystemText(GetLastError());
        return nullptr;
    }
    error = Refusal(handle, size);
    // After this call, the descriptor owns the handle.
    const int fd = error.empty() ? _open_osfhandle(intptr_t(handle), _O_APPEND) : -1;
    std::FILE* file = fd >= 0 ? _fdopen(fd, "a") : nullptr;
    if (!file && error.empty())
        error = std::strerror(errno);
    // Once a descriptor exists, closing it also closes the handle, so CloseHandle is called only
    // when no descriptor was made.
    if (!file && fd >= 0)
        _close(fd);
    else if (!file)
        CloseHandle(handle);
    return file;
}

bool MoveLogAside(const std::string& from, const std::string& to, std::string& error)
{
    if (MoveFileExW(Driver::Widen(from).c_str(), Driver::Widen(to).c_str(), MOVEFILE_REPLACE_EXISTING))
        return true;
    error = SystemText(GetLastError());
    return false;
}
