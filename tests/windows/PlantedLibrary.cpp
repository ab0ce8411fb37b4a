// Planted as bcrypt.dll beside a program by the test of what the driver installer loads. Loaded into a process, it
// leaves an empty file beside itself, named as it is with ".loaded" added; it answers every request for random
// numbers with "not supported".
#include <windows.h>

extern "C" __declspec(dllexport) LONG WINAPI BCryptGenRandom(void*, unsigned char*, ULONG, ULONG)
{
    return LONG(0xC00000BB); // STATUS_NOT_SUPPORTED
}

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, void*)
{
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    constexpr wchar_t kSuffix[] = L".loaded";
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
    if (length == 0 || length + sizeof kSuffix / sizeof *kSuffix > MAX_PATH)
        return TRUE;
    lstrcpyW(path + length, kSuffix);
    const HANDLE marker =
        CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (marker != INVALID_HANDLE_VALUE)
        CloseHandle(marker);
    return TRUE;
}
