// Files for the Windows tests: where the build put the programs, and what a wildcard pattern matches.
#pragma once

#include <string>
#include <vector>

#include <windows.h>

// The directory of this test program, with its final backslash: the build puts every program there.
inline std::wstring ProgramDirectory()
{
    wchar_t path[MAX_PATH] = {};
    const std::wstring program(path, GetModuleFileNameW(nullptr, path, MAX_PATH));
    return program.substr(0, program.rfind(L'\\') + 1);
}

// The names of the files and directories that the pattern matches, as FindFirstFileW lists them.
inline std::vector<std::wstring> FilesMatching(const std::wstring& pattern)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do
        names.push_back(found.cFileName);
    while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}
