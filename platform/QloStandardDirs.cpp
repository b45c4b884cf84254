/*
 * Thin wrappers over QStandardPaths writable locations; the runtime folder falls back to the
 * generic data folder when Qt reports no runtime location.
 */
#include "QloStandardDirs.h"

#include <QStandardPaths>

QString QloAppDataLocation()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString QloDocumentsLocation()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString QloConfigLocation()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString QloRuntimeLocation()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QloAppDataLocation() : runtime;
}
