#pragma once
// The library's own numbered messages, built into the program in English
// (1033) and Russian (1049).

#include <QByteArray>
#include <QString>
#include <QVariant>

class TZoLocalizer;

//! The library message Id in the library's language ("???? Id ????" if none).
QString ZoLibStr(int Id);
//! ZoLibStr(Id) formatted with Args.
QString ZoLibStrFmt(int Id, const QVariantList &Args);

//! The library's localizer, made on first use: Russian when the system's
//! default language is Russian, English otherwise.
TZoLocalizer &ZoLibLocalizer();
//! The built-in data named Name (such as "ZOLIBSR_1033"); false if none.
bool ZoFindResource(const QString &Name, QByteArray &Data);
