#pragma once
// Opening a module of the program's own (a shared library beside it, loaded
// only when its part is first needed) and finding its one entry point.

#include <QString>
#include <QtGlobal>

//! Loads the module at Path for the rest of the process and resolves Entry:
//! the entry point, or nullptr with the reason in Error.
QFunctionPointer QloOpenModuleEntry(const QString &Path, const char *Entry, QString &Error);
