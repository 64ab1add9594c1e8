#include <QCoreApplication>
#include <gtest/gtest.h>
#include "support/pending_at_exit.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return lumora::test::settlePendingWork(RUN_ALL_TESTS());
}
