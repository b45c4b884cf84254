/*
 * Keeps the installation id text behind a mutex, so any thread reads or replaces a whole copy.
 */
#include "Jrn_AppId.h"

#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex AppIdLock;
QString AppIdText; // guarded by AppIdLock
} // namespace

QString JrnAppId()
{
    const QMutexLocker lock(&AppIdLock);
    return AppIdText;
}

void JrnSetAppId(const QString &AppId)
{
    const QMutexLocker lock(&AppIdLock);
    AppIdText = AppId;
}
