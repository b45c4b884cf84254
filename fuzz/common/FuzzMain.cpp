#include "FuzzCommon.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

namespace {

QTemporaryDir *g_home = nullptr;
QString g_dir;

} // namespace

const QString &QloFuzzDir()
{
    return g_dir;
}

QString QloFuzzWriteFile(const QString &Name, const QByteArray &Bytes)
{
    const QString path = QDir(g_dir).filePath(Name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(Bytes) != Bytes.size())
        QloFuzzFail("cannot write the fuzz input file");
    file.close();
    return path;
}

void QloFuzzFail(const char *Message)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", Message);
    std::abort();
}

// Settings, data and runtime folders in a private home, as the tests have
// them, so no target touches the user's files; the language tables are found
// beside the program (Languages/ is copied there by the build).
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    g_home = new QTemporaryDir();
    if (!g_home->isValid())
        QloFuzzFail("no temporary folder");
    for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"}) {
        const QString dir = g_home->path() + QLatin1Char('/') + QString::fromLatin1(name);
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(name, QFile::encodeName(dir));
    }
    g_dir = g_home->path() + QStringLiteral("/work");
    QDir().mkpath(g_dir);
    qputenv("LC_ALL", "C.UTF-8");
    // Lives for the whole run: libFuzzer leaves by exit(), never through here.
    new QCoreApplication(*argc, *argv);
    std::atexit([] { delete g_home; });
    return 0;
}
