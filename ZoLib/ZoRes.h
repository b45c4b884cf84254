#pragma once
// The library's own numbered messages, built into the program in English
// (1033) and Russian (1049).

#include <QString>
#include <QVariant>

//! The library message Id in the library's language ("???? Id ????" if none).
QString ZoLibStr(int Id);
//! ZoLibStr(Id) formatted with Args.
QString ZoLibStrFmt(int Id, const QVariantList &Args);
