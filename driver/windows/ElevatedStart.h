// Starting a program as administrator through the shell, waiting for it, and what the shell's answers mean. The
// shell's call is a parameter, so that a test can answer as Windows' administrator prompt does: Wine shows none.
#pragma once

#include <string>

#include <windows.h>
#include <shellapi.h>

#include "driver/InstallerLaunch.h"

namespace Driver {

using ShellExecuteCall = BOOL(WINAPI*)(SHELLEXECUTEINFOW*);

// The program starts in the caller's directory, not its own: a process's current directory cannot be removed while
// the process lives, and the shell may leave the caller in the one it was given.
InstallerRun StartElevated(const std::wstring& verb, const std::wstring& program,
                           ShellExecuteCall shellExecute = ShellExecuteExW);

} // namespace Driver
