// Stands in for the driver installer in the tests of its launch on Windows. It writes the path it runs from and its
// current directory, on two lines in UTF-16, to the file ORVANE_STAND_IN_REPORT names; tries to change, rename and
// delete its own file (a launch that wrote the file must prevent all three until the stand-in has ended); and exits
// with 40 plus the number of those that succeeded.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <windows.h>

int main()
{
    wchar_t self[MAX_PATH];
    wchar_t current[MAX_PATH];
    if (!GetModuleFileNameW(nullptr, self, MAX_PATH) || !GetCurrentDirectoryW(MAX_PATH, current))
        return 1;
    if (const char* report = std::getenv("ORVANE_STAND_IN_REPORT")) {
        if (FILE* file = std::fopen(report, "wb")) {
            const std::wstring text = std::wstring(self) + L"\n" + current;
            std::fwrite(text.data(), sizeof(wchar_t), text.size(), file);
            std::fclose(file);
        }
    }
    int succeeded = 0;
    const HANDLE writing = CreateFileW(self, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
    if (writing != INVALID_HANDLE_VALUE) {
        ++succeeded;
        CloseHandle(writing);
    }
    const std::wstring moved = std::wstring(self) + L".moved";
    if (MoveFileW(self, moved.c_str())) {
        ++succeeded;
        MoveFileW(moved.c_str(), self);
    }
    if (DeleteFileW(self))
        ++succeeded;
    return 40 + succeeded;
}
