#pragma once
// Starting the program when the user logs on: an XDG autostart entry,
// "<settings folder>/autostart/<Name>.desktop". Desktops that follow the XDG
// autostart rules honour it; others ignore it.

#include <QString>

//! The entry's file name; empty when the system gives no settings folder.
QString QloAutostartFileName(const QString &Name);
//! Enable writes the entry that runs ProgramPath (creating the folder);
//! disable deletes it. False when that failed or Name is not a plain word.
bool QloSetAutostart(const QString &Name, const QString &ProgramPath, bool Enable);
//! ProgramPath as one quoted argument of a desktop entry's Exec value, with
//! the string escapes of the value applied on top.
QString QloDesktopExecQuote(const QString &ProgramPath);
