#include "driver/windows/ElevatedStart.h"

#include <cstring>
#include <vector>

#include "driver/windows/UnpredictableName.h"

namespace Driver {

namespace {

// A new directory under the user's temporary directory, made for one start alone, under a name nobody can guess.
// The installer written into it stays open, shared for reading only, until the directory goes: nobody can change,
// replace or delete it in between, so what the administrator's prompt names is what was written.
class CPrivateDirectory {
public:
    CPrivateDirectory()
    {
        wchar_t base[MAX_PATH + 1];
        const DWORD length = GetTempPathW(MAX_PATH + 1, base);
        const std::wstring name = UnpredictableName(L"orvane-driver-");
        if (length == 0 || length > MAX_PATH || name.empty())
            return;
        const std::wstring path = base + name;
        if (CreateDirectoryW(path.c_str(), nullptr))
            m_path = path;
    }
    ~CPrivateDirectory()
    {
        if (m_held != INVALID_HANDLE_VALUE)
            CloseHandle(m_held);
        if (!m_file.empty())
            DeleteFileW(m_file.c_str());
        if (!m_path.empty())
            RemoveDirectoryW(m_path.c_str());
    }
    CPrivateDirectory(const CPrivateDirectory&) = delete;
    CPrivateDirectory& operator=(const CPrivateDirectory&) = delete;

    // The file's full path, or an empty one when it could not be written whole and held.
    std::wstring WriteAndHold(const std::wstring& name, const uint8_t* data, uint32_t size)
    {
        if (m_path.empty())
            return std::wstring();
        const std::wstring file = m_path + L"\\" + name;
        const HANDLE writing =
            CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (writing == INVALID_HANDLE_VALUE)
            return std::wstring();
        m_file = file;
        DWORD written = 0;
        const bool whole = WriteFile(writing, data, size, &written, nullptr) && written == size;
        CloseHandle(writing);
        if (!whole)
            return std::wstring();
        // A program cannot start from a file that is open for writing: the held handle reads. What was written is
        // read back through it, so a change between closing and holding is caught.
        m_held = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (m_held == INVALID_HANDLE_VALUE || !HoldsExactly(data, size))
            return std::wstring();
        return file;
    }

private:
    bool HoldsExactly(const uint8_t* data, uint32_t size) const
    {
        LARGE_INTEGER fileSize;
        if (!GetFileSizeEx(m_held, &fileSize) || fileSize.QuadPart != size)
            return false;
        std::vector<uint8_t> back(size);
        DWORD read = 0;
        return ReadFile(m_held, back.data(), size, &read, nullptr) && read == size &&
               std::memcmp(back.data(), data, size) == 0;
    }

    std::wstring m_path;
    std::wstring m_file;
    HANDLE m_held = INVALID_HANDLE_VALUE;
};

} // namespace

InstallerRun StartElevated(const std::wstring& verb, const std::wstring& program, ShellExecuteCall shellExecute)
{
    wchar_t system[MAX_PATH];
    const UINT systemLength = GetSystemDirectoryW(system, MAX_PATH);
    SHELLEXECUTEINFOW execute = {};
    execute.cbSize = sizeof execute;
    execute.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    execute.lpVerb = verb.c_str();
    execute.lpFile = program.c_str();
    execute.lpDirectory = systemLength > 0 && systemLength < MAX_PATH ? system : nullptr;
    execute.nShow = SW_SHOWNORMAL;
    // The user's No to the administrator prompt is ERROR_CANCELLED.
    if (!shellExecute(&execute))
        return {GetLastError() == ERROR_CANCELLED ? InstallerOutcome::Declined : InstallerOutcome::NoElevation};
    if (!execute.hProcess)
        return {InstallerOutcome::NoElevation};
    WaitForSingleObject(execute.hProcess, INFINITE);
    DWORD status = 0;
    const bool known = GetExitCodeProcess(execute.hProcess, &status);
    CloseHandle(execute.hProcess);
    if (!known)
        return {InstallerOutcome::NotAuthorized};
    return {InstallerOutcome::Ran, int(status)};
}

InstallerRun StartHeldCopy(const std::wstring& verb, const std::wstring& name, Resources::Bytes installer)
{
    CPrivateDirectory directory;
    const std::wstring file = directory.WriteAndHold(name, installer.data, installer.size);
    if (file.empty())
        return {InstallerOutcome::NotWritten};
    return StartElevated(verb, file);
}

} // namespace Driver
