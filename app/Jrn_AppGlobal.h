#pragma once
// The program's settings and program-wide state that only the interface
// reads (the settings the engine's threads read are the atomics of the
// engine's Jrn_Global.h), and the routines that load and save all of them.
//
// Stored in the settings file below the product key; every value is text
// (splitter shares as TZoSizePercent values, percent x 100000):
//   [Iface/Font]      FontName, FontSize, Style
//   [Iface]           OpenSaveFolder, StatusBar, LogPanel, MarkAsReadInterval,
//                     SyncPanel, RunWindows, MinTray, HideTaskbar,
//                     Search_Text, Search_Text2 (may hold line breaks),
//                     Search_CaseS, _WWords, _Raw, _Re, _Posts, _Comments, _Global
//   [Iface/Splitters] Posts, Log, Cats
//   [Net]             UseProxy, ProxyAddr, ProxyPort, ProxyUser, Passwd (enciphered)
//   [Misc]            SaveXmlWithoutSpaces, SaveHtmlWithoutSpaces
//   [Sync]            RunOnFailEvery, SyncAuto
//   [Logging]         VisibleEntries, LogLevel, KeepDays, SaveLastSession
//   [Main]            Language ("AppID" belongs to the installation id)
// A missing or unreadable value gives the default. Everything here is used
// on the window thread only.

#include "Jrn_Search.h"
#include "ZoCompat.h"
#include "ZoFormPos.h"

#include <QString>
#include <atomic>

class QloIniStore;

extern TZoFontSaveInfo JrnFont; //!< the interface font
extern QString JrnOpenSaveFolder;
extern bool JrnStatusBar;
extern bool JrnLogPanel;
extern TZoSizePercent JrnSplitterPosts;
extern TZoSizePercent JrnSplitterLog;
extern TZoSizePercent JrnSplitterCats;
extern bool JrnSyncPanel;
extern bool JrnRunWindows; //!< start with the user's session (autostart entry)
extern bool JrnMinTray;    //!< the close box hides the window in the tray
extern bool JrnHideTaskbar; //!< minimising hides the window too
extern TSearchInfo JrnSearchInfo; //!< the search dialog's last options
extern bool JrnSaveHtmlWithoutSpaces; //!< stored beside SaveXmlWithoutSpaces; nothing reads it
//! Set when the main window was first shown; the settings are saved at the
//! end only then.
extern std::atomic<bool> JrnWindowShown;

//! The settings key of the windows' placements, below the product key.
inline constexpr char JrnFormPositionsPath[] = "ControlPositions";

//! The shortest retry interval of failed synchronisations, in seconds; a
//! smaller stored value would make a failing journal hammer the server.
constexpr int JrnMinRunOnFailEvery = 10;

//! Every setting (both the interface's and the engine's) back to its
//! initial value, as before the first load.
void JrnResetSettings();
//! Reads every setting from the program's settings file, then sets the
//! autostart entry of the program file.
void JrnLoadSettings();
//! Writes every setting to the program's settings file, then sets the
//! autostart entry.
void JrnSaveSettings();
//! The same on Settings, with ProgramPath in the autostart entry; what is
//! saved reaches the file when Settings' file is next written (UpdateFile,
//! or its last store going).
void JrnLoadSettings(QloIniStore &Settings, const QString &ProgramPath);
void JrnSaveSettings(QloIniStore &Settings, const QString &ProgramPath);
//! The program file that the autostart entry starts.
QString JrnProgramPath();
