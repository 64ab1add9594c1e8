/*
 * Lets the test executable act as its own child program: a recognised first argument runs one
 * fixed behaviour and yields an exit code, and anything else yields -1 so the caller goes on to
 * the tests. Output goes out as raw bytes, which lets a parent check encodings exactly. A separate
 * query tells by process id whether such a child still runs.
 */
#include "windows_child_modes.h"

#include <QCoreApplication>
#include <QDir>
#include <windows.h>
#include <shellapi.h>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace lumora::test {

namespace {

void writeOut(const std::string& bytes)
{
    DWORD written = 0;
    // WriteFile bypasses the C runtime's text mode, so "\n" is not widened to "\r\n" and code page
    // bytes arrive unchanged.
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), DWORD(bytes.size()), &written, nullptr);
}

std::string narrow(const wchar_t* text, UINT codePage)
{
    // With length -1 the count includes the terminator: "ab" gives 3 and a string of 2. Empty text
    // gives 1 and failure 0, both ending as an empty string.
    const int n = WideCharToMultiByte(codePage, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n > 0 ? n - 1 : 0), '\0');
    if (n > 1)
        WideCharToMultiByte(codePage, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

} // namespace

int runChildMode(int, char**)
{
    // The wide command line, split by the system's own rules.
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 2)
        return -1;
    const std::wstring mode = argv[1];
    int code = -1;
    if (mode == L"--lumora-echo-args") {
        for (int i = 2; i < argc; ++i)
            writeOut(narrow(argv[i], CP_UTF8) + "\n");
        code = 0;
    } else if (mode == L"--lumora-oem-echo" && argc == 3) {
        writeOut(narrow(argv[2], CP_OEMCP) + "\r\n");
        code = 0;
    } else if (mode == L"--lumora-sleep") {
        Sleep(60000);
        code = 0;
    } else if (mode == L"--lumora-tree") {
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        // The path is quoted because it may hold spaces, and the string is writable because
        // CreateProcessW may modify its command line buffer.
        std::wstring line = L"\"" + std::wstring(self) + L"\" --lumora-sleep";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
            code = 3;
        } else {
            // Printed before the long sleep, so the parent can learn the id while both processes
            // run.
            writeOut(std::to_string(pi.dwProcessId) + "\n");
            // Closing these handles does not end the child.
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
            Sleep(60000);
            code = 0;
        }
    } else if (mode == L"--lumora-exit" && argc == 3) {
        code = _wtoi(argv[2]);
    }
    LocalFree(argv);
    return code;
}

QString testExecutable() { return QCoreApplication::applicationFilePath(); }

bool processAlive(qint64 pid)
{
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, DWORD(pid));
    if (!h)
        return false;
    // A zero timeout only polls: a process handle is signalled once the process has ended, even
    // while its id can still be opened.
    const bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    CloseHandle(h);
    return running;
}

} // namespace lumora::test
