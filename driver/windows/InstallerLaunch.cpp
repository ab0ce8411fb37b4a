#include "driver/InstallerLaunch.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <windows.h>

#include "driver/WideText.h"
#include "driver/windows/ElevatedStart.h"
#include "driver/windows/UnpredictableName.h"
#include "resources/Resources.h"

namespace {

constexpr char kElevationVerb[] = "runas";

// A new directory under the user's temporary directory, made for this launch alone, under a name nobody can guess.
// The installer written into it stays open, shared for reading only, until the directory goes: nobody can change,
// replace or delete it in between, so what the administrator's prompt names is what was written.
class CPrivateDirectory {
public:
    CPrivateDirectory()
    {
        wchar_t base[MAX_PATH + 1];
        const DWORD length = GetTempPathW(MAX_PATH + 1, base);
        const std::wstring name = Driver::UnpredictableName(L"orvane-driver-");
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

// Windows has no installed installer: the program always starts the copy it carries.
InstallerLaunch InstallerLaunch::ForThisProgram() { return {kElevationVerb, std::string()}; }

InstallerRun RunDriverInstaller(const char* version, const InstallerLaunch& launch)
{
    // A test's stand-in goes the same way as the carried installer.
    std::string standIn;
    if (!launch.installed.empty()) {
        std::ifstream file(std::filesystem::path(Driver::Widen(launch.installed)), std::ios::binary);
        standIn.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    const auto carried =
        launch.installed.empty()
            ? Resources::Find(Resources::kDriverInstaller)
            : Resources::Bytes{reinterpret_cast<const uint8_t*>(standIn.data()), uint32_t(standIn.size())};
    if (!carried || carried->size == 0)
        return {InstallerOutcome::NotCarried};
    CPrivateDirectory directory;
    const std::wstring name = Driver::Widen(std::string("Velmor USB Driver v") + version + " Setup.exe");
    const std::wstring file = directory.WriteAndHold(name, carried->data, carried->size);
    if (file.empty())
        return {InstallerOutcome::NotWritten};
    return Driver::StartElevated(Driver::Widen(launch.elevation), file);
}

const char* DescribeOutcome(InstallerOutcome outcome)
{
    switch (outcome) {
    case InstallerOutcome::NotCarried: return "this build carries no driver installer";
    case InstallerOutcome::NotWritten: return "it could not be written to the temporary directory";
    case InstallerOutcome::NoElevation: return "Windows could not start it as administrator";
    case InstallerOutcome::Declined: return "the administrator's prompt was dismissed";
    case InstallerOutcome::NotAuthorized: return "its end could not be learnt";
    case InstallerOutcome::Untrusted:
    case InstallerOutcome::NoExecution:
    case InstallerOutcome::Ran: break;
    }
    return "";
}
