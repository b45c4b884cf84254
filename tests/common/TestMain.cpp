// Shared main() of every test program: a private home for settings, data and
// the runtime folder, an English locale, and a QCoreApplication.
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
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
    if (!home.isValid())
        return 2;
    for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"}) {
        const QString dir = home.path() + QLatin1Char('/') + QString::fromLatin1(name);
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(name, QFile::encodeName(dir));
    }
    qputenv("LC_ALL", "C.UTF-8");
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
