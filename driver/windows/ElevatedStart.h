// Starting the driver installer as administrator through the shell, waiting for it, and what the shell's answers
// mean: the installed installer in place, or a held copy of the one the program carries. The shell's call is a
// parameter, so that a test can answer as Windows' administrator prompt does: Wine shows none.
#pragma once

#include <string>

#include <windows.h>
#include <shellapi.h>

#include "driver/InstallerLaunch.h"
#include "resources/Resources.h"

namespace Driver {

using ShellExecuteCall = BOOL(WINAPI*)(SHELLEXECUTEINFOW*);

// The program starts in System32, not in the caller's directory nor in its own: a directory that the user may
// write is no place for an administrator's process to look for files, and a process's current directory cannot be
// removed while the process lives.
InstallerRun StartElevated(const std::wstring& verb, const std::wstring& program,
                           ShellExecuteCall shellExecute = ShellExecuteExW);

// Writes the installer as name into a new directory under the user's temporary directory, made for this start
// alone under a name nobody can guess, starts it as above while holding it, and removes both.
InstallerRun StartHeldCopy(const std::wstring& verb, const std::wstring& name, Resources::Bytes installer);

} // namespace Driver
