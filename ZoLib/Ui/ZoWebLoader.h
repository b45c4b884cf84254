#pragma once
// Opens the web engine module (libzolib_web.so beside the program) the first
// time a web view is made: Qt WebEngine and all it pulls in (Qt Quick,
// Chromium, NSS, ICU) cost the start-up nothing until a page is shown.

#include "ZoWebEngineApi.h"

#include <QString>
#include <functional>

//! The module's file name; it lies beside the program.
inline constexpr char ZoWebEngineModuleFile[] = "libzolib_web.so";

//! The module's factory, opening the module on the first call; null when it
//! can't be loaded, with the reason in Error. A failure is reported once
//! (ZoWebSetLoadFailureReport) and not tried again.
TZoWebEngineFactory ZoWebEngineFactory(QString *Error = nullptr);
//! Whether the module has been opened in this process.
bool ZoWebEngineLoaded();

//! The module's path: the program's folder and ZoWebEngineModuleFile unless
//! set. Setting it (tests) forgets an earlier failure.
QString ZoWebEngineModulePath();
void ZoWebSetEngineModulePath(const QString &Path);

//! Where a failure to open the module is told (the program log); besides the
//! warning in Qt's own log.
using TZoWebLoadFailureReport = std::function<void(const QString &Message)>;
void ZoWebSetLoadFailureReport(TZoWebLoadFailureReport Report);
