#pragma once
// The program's list columns: every tree list takes its columns by id from
// this one table. The id is what the lists store in their column layouts and
// what their text handlers switch on; the caption key is looked up when a
// header is built.

#include <QString>
#include <QVariant>
#include <Qt>
#include <span>

class TZoVTreeColumns;

enum TJrnColumnAlign { jcaLeft = 0, jcaRight = 1, jcaCenter = 2 };

struct TJrnColumnInfoRec
{
    int Id;
    const char *CaptionKey; //!< language key of the header text; "" for none
    int Width;              //!< pixels before a stored layout applies
    TJrnColumnAlign Alignment;
};

//! The 41 columns in registry order (ids 1 to 42; there is no 13).
std::span<const TJrnColumnInfoRec> JrnColumnTable();
//! The column Id; an unknown id fails an assertion that names it.
const TJrnColumnInfoRec &JrnColumn(int Id);
//! The header text of a column: its key's text, "" when it has no key (a
//! lookup of the empty key would show the missing-key marker).
QString JrnColumnCaption(const TJrnColumnInfoRec &Column);
//! The cells' alignment, vertically centred.
Qt::Alignment JrnColumnQtAlignment(const TJrnColumnInfoRec &Column);
//! A model's horizontal header data for Column: its caption and alignment,
//! nothing for other roles.
QVariant JrnColumnHeaderData(const TJrnColumnInfoRec &Column, int Role);

//! The program's column registry over the table, made on first use (on the
//! window thread); the lists take their columns from it by id.
TZoVTreeColumns &JrnColumns();
