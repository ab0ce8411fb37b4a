#include "driver/installer/PackageDirectory.h"

#include <system_error>

#include <windows.h>
#include <sddl.h>

#include "driver/WideText.h"
#include "driver/windows/UnpredictableName.h"

namespace Driver {

namespace {

// Only the system and the administrators, inherited by what the directory holds, and nothing from above.
constexpr wchar_t kAdministratorsOnly[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

// Windows' own text for the error of the call that just failed.
std::string LastErrorText() { return std::system_category().message(int(GetLastError())); }

} // namespace

// Run as administrator, the installer writes into the Windows directory's Temp, where users may add things but not
// remove or rename what others put there, a new directory that only the system and the administrators may change.
CPackageDirectory::CPackageDirectory()
{
    wchar_t windows[MAX_PATH];
    const UINT length = GetSystemWindowsDirectoryW(windows, MAX_PATH);
    const std::wstring name = UnpredictableName(L"orvane-driver-package-");
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (length == 0 || length >= MAX_PATH || name.empty() ||
        !ConvertStringSecurityDescriptorToSecurityDescriptorW(kAdministratorsOnly, SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
        m_error = LastErrorText();
        return;
    }
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
    const std::wstring path = std::wstring(windows) + L"\\Temp\\" + name;
    if (CreateDirectoryW(path.c_str(), &attributes))
        m_path = ToUtf8(path);
    else
        m_error = LastErrorText();
    LocalFree(descriptor);
}

CPackageDirectory::~CPackageDirectory()
{
    if (!m_file.empty())
        DeleteFileW(Widen(m_file).c_str());
    if (!m_path.empty())
        RemoveDirectoryW(Widen(m_path).c_str());
}

std::string CPackageDirectory::Add(const std::string& name, std::string_view bytes)
{
    if (m_path.empty())
        return m_error;
    const std::string file = m_path + "\\" + name;
    const HANDLE handle =
        CreateFileW(Widen(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return LastErrorText();
    m_file = file;
    DWORD written = 0;
    const bool whole = WriteFile(handle, bytes.data(), DWORD(bytes.size()), &written, nullptr) &&
                       written == bytes.size();
    const std::string error = whole ? std::string() : LastErrorText();
    CloseHandle(handle);
    return error;
}

} // namespace Driver
