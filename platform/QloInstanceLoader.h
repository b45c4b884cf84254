#pragma once
// Opens the socket module of the single-instance lock (libqlo_instance.so
// beside the program) the first time a copy listens or asks the running one
// to come to the front: Qt Network and what it pulls in (Kerberos, libproxy)
// cost the start-up nothing.

#include "QloInstanceChannelApi.h"

#include <QString>
#include <functional>

//! The module's file name; it lies beside the program.
inline constexpr char QloInstanceModuleFile[] = "libqlo_instance.so";

//! The module's channel, opening the module on the first call; null when it
//! can't be loaded, with the reason in Error. A failure is warned of and
//! reported once (QloSetInstanceLoadFailureReport) and not tried again. Any
//! thread.
IQloInstanceChannel *QloInstanceChannel(QString *Error = nullptr);
//! Whether the module has been opened in this process.
bool QloInstanceModuleLoaded();

//! The module's path: the program's folder and QloInstanceModuleFile unless
//! set. Setting it (tests) forgets an earlier failure.
QString QloInstanceModulePath();
void QloSetInstanceModulePath(const QString &Path);

//! Where a failure to open the module is told (the program log), with the
//! module's path and the reason; besides the warning in Qt's own log.
using TQloInstanceLoadFailureReport = std::function<void(const QString &Path, const QString &Reason)>;
void QloSetInstanceLoadFailureReport(TQloInstanceLoadFailureReport Report);
