// Shared main() of every test program: a private home for settings, data and
// the runtime folder, an English locale, and a QCoreApplication.
#include "TestEnvironment.h"
#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    QTemporaryDir home;
    if (!PrepareTestEnvironment(home))
        return 2;
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
