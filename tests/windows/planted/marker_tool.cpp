// A stand-in for a program someone planted under a system tool's name: it only
// appends its own path to the file named by LUMORA_PLANTED_MARKER, so a test
// sees that it ran. Plain Win32, linked statically: it runs wherever it is copied.
#include <windows.h>

int main()
{
    wchar_t self[MAX_PATH + 1] = {};
    const DWORD selfLength = GetModuleFileNameW(nullptr, self, MAX_PATH);
    wchar_t marker[MAX_PATH + 1] = {};
    const DWORD markerLength = GetEnvironmentVariableW(L"LUMORA_PLANTED_MARKER", marker, MAX_PATH);
    if (markerLength == 0 || markerLength >= MAX_PATH)
        return 0;
    const HANDLE file = CreateFileW(marker, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    char line[4 * MAX_PATH + 4];
    int length = WideCharToMultiByte(CP_UTF8, 0, self, int(selfLength), line, sizeof line - 2, nullptr, nullptr);
    line[length++] = '\r';
    line[length++] = '\n';
    DWORD written = 0;
    WriteFile(file, line, DWORD(length), &written, nullptr);
    CloseHandle(file);
    return 0;
}
