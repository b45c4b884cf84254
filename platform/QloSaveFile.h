#pragma once
// Saving a file so that it lands whole or not at all, even when another
// process saves the same file at the same moment: each save writes a fresh
// file of its own beside the target, created exclusively, then flushes it to
// disk and renames it over the target. No two saves ever share a temporary
// name, so neither can truncate or rename away what the other writes. A save
// killed midway leaves its temporary file behind; loading the target clears
// such leftovers, sparing the files of saves this process still has running.

#include <QString>

//! Creates an empty file beside Target under a name no other save uses
//! (Target + ".tmp-" + random hex), exclusively, with Mode before the umask.
//! Returns the name; empty on failure, with the system's error code in Error.
QString QloCreateSaveTemp(const QString &Target, int Mode, int &Error);

//! Flushes the finished file Temp to disk and renames it over Target, then
//! makes the rename durable. Returns 0, or the system's error code; on failure
//! Target is untouched and Temp is left for the caller to discard.
int QloCommitSaveTemp(const QString &Temp, const QString &Target);

//! Removes the temporary file of a save that failed.
void QloDiscardSaveTemp(const QString &Temp);

//! The whole save of prepared bytes: Data written to a new temporary file
//! (Mode before the umask) and committed over Target. Safe on any thread.
//! Returns 0, or the system's error code; on failure Target is untouched and
//! no temporary file is left.
int QloSaveFileData(const QString &Target, const QByteArray &Data, int Mode);

//! Removes what saves of Target killed midway left beside it: regular files
//! named exactly Target + ".tmp-" + 1 to 16 hex digits. The temporary file of
//! a save of this process still under way is kept. Returns how many went.
int QloRemoveStaleSaveTemps(const QString &Target);

#include <functional>

//! For tests: a routine called with each temporary file right after it is
//! created (to put a fault in its place); an empty one removes it.
void QloSetSaveTempHook(std::function<void(const QString &Temp)> Hook);
