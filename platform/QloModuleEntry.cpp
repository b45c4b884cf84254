#include "QloModuleEntry.h"

#include <QFileInfo>
#include <QLibrary>

QFunctionPointer QloOpenModuleEntry(const QString &Path, const char *Entry, QString &Error)
{
    // QLibrary would try other names for a missing file and report the last.
    if (!QFileInfo(Path).isFile()) {
        Error = QStringLiteral("no such file");
        return nullptr;
    }
    // Never unloaded: what the module made may live as long as the process.
    QLibrary library(Path);
    if (!library.load()) {
        Error = library.errorString();
        return nullptr;
    }
    const QFunctionPointer entry = library.resolve(Entry);
    if (!entry)
        Error = QStringLiteral("it has no %1").arg(QLatin1String(Entry));
    return entry;
}
