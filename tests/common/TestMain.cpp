// Shared main() of every test program: a private home for settings, data and
// the runtime folder, an English locale, and a QCoreApplication.
#include "TestEnvironment.h"
#include <QCoreApplication>
#include <gtest/gtest.h>

#if defined(__SANITIZE_THREAD__)
// glibc guards its time-zone state (localtime_r, tzset) with an internal lock
// that ThreadSanitizer can't see, so every clock read on two threads would
// be reported.
extern "C" const char *__tsan_default_suppressions()
{
    return "race:tzset_internal\n";
}
#endif

int main(int argc, char **argv)
{
    QTemporaryDir home;
    if (!PrepareTestEnvironment(home))
        return 2;
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
