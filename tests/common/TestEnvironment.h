#pragma once
// The private surroundings every test program runs in: its own home for
// settings, data, runtime and cache folders, and an English UTF-8 locale.
#include "QloTimeZone.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

//! Points the XDG folders into Home (owner-only) and fixes the locale and
//! the time zone's name. Runs before any thread starts.
inline bool PrepareTestEnvironment(const QTemporaryDir &Home)
{
    QloPinTimeZoneName();
    if (!Home.isValid())
        return false;
    for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"}) {
        const QString dir = Home.path() + QLatin1Char('/') + QString::fromLatin1(name);
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(name, QFile::encodeName(dir));
    }
    qputenv("LC_ALL", "C.UTF-8");
    return true;
}
