#include <QApplication>
#include <gtest/gtest.h>
#include "support/pending_at_exit.h"

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return lumora::test::settlePendingWork(RUN_ALL_TESTS());
}
