// GoogleTest entry, plus child modes so the tests can start this executable with a
// known behaviour (Windows has no sleep, echo-args or process-tree program to rely on).
#include "windows_child_modes.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <cstdio>
#include <windows.h>

int main(int argc, char** argv)
{
    if (const int code = lumora::test::runChildMode(argc, argv); code >= 0)
        return code;
    int code = 0;
    {
        QCoreApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        code = RUN_ALL_TESTS();
    }
    std::fflush(nullptr);
    // As the program does: the DLLs' teardown runs after every other thread was
    // killed wherever it stood, and one killed holding the threading runtime's key
    // lock leaves it waiting forever (seen under Wine on a loaded machine: every
    // test passed, the process never ended).
    ::TerminateProcess(::GetCurrentProcess(), UINT(code));
    return code;
}
