#pragma once
// The installation id: a braced GUID text, the root of the keys that protect
// stored passwords. Set once at start-up, read from any thread.

#include <QString>

//! The installation id text; empty until set.
QString JrnAppId();
//! Replaces the installation id text.
void JrnSetAppId(const QString &AppId);
