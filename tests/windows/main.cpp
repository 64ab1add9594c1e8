// GoogleTest entry, plus child modes so the tests can start this executable with a
// known behaviour (Windows has no sleep, echo-args or process-tree program to rely on).
#include "windows_child_modes.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (const int code = lumora::test::runChildMode(argc, argv); code >= 0)
        return code;
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
