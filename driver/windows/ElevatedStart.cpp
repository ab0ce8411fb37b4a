#include "driver/windows/ElevatedStart.h"

namespace Driver {

InstallerRun StartElevated(const std::wstring& verb, const std::wstring& program, ShellExecuteCall shellExecute)
{
    SHELLEXECUTEINFOW execute = {};
    execute.cbSize = sizeof execute;
    execute.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    execute.lpVerb = verb.c_str();
    execute.lpFile = program.c_str();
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

} // namespace Driver
