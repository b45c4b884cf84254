#pragma once
// Where the user's folders are: the stand-in for the shell's special folders.
// Each honours the XDG variables, which the tests point at private folders.

#include <QString>

//! The user's application-data folder (XDG_DATA_HOME, ~/.local/share).
QString QloAppDataLocation();
//! The user's documents folder.
QString QloDocumentsLocation();
//! The folder of the settings file (XDG_CONFIG_HOME, ~/.config).
QString QloConfigLocation();
//! The per-user runtime folder (XDG_RUNTIME_DIR); the data folder when unset.
QString QloRuntimeLocation();
