/*
 * Holds the program's one table of list columns as a compile-time array and serves it three ways:
 * as a span, as a single record found by id, and as the library's column registry built once from
 * it. The table keeps captions as language keys. Only JrnColumnCaption turns a key into text, and
 * JrnColumnHeaderData uses it for a model's display role.
 */
#include "Jrn_Columns.h"

#include "ZoLocalization.h"
#include "ZoUtils.h"
#include "ZoVirtualTrees.h"

#include <vector>

#include <array>

namespace {

// Ids are unique but not contiguous, so a column must be found by its Id field rather than by its
// position: id 14 sits at index 12.
constexpr std::array<TJrnColumnInfoRec, 41> Columns{{
    {1, "ID", 50, jcaRight},
    {2, "TITLE", 150, jcaLeft},
    {3, "TEXT", 300, jcaLeft},
    {4, "COLSEC", 100, jcaLeft},
    {5, "DATE", 136, jcaLeft},
    {6, "CURRMOOD", 100, jcaLeft},
    {7, "CURRMUSIC", 100, jcaLeft},
    {8, "TAGS", 100, jcaLeft},
    {9, "CLOSEDRDRS", 100, jcaLeft},
    {10, "", 50, jcaLeft},
    {11, "COMMENTCNT", 70, jcaRight},
    {12, "AUTHOR", 90, jcaLeft},
    {14, "COMMENTSTREE", 800, jcaLeft},
    {15, "JOURNAL", 100, jcaLeft},
    {16, "MESSAGE", 600, jcaLeft},
    {17, "CLASS", 70, jcaLeft},
    {18, "RECORDNUM", 50, jcaRight},
    {19, "LOGLEVEL", 50, jcaRight},
    {20, "SYNC_OPTS", 120, jcaLeft},
    {21, "SYNC_LAST", 120, jcaLeft},
    {22, "SYNC_NEXT", 120, jcaLeft},
    {23, "SYNC_STATUS", 170, jcaLeft},
    {24, "CURRLOCA", 100, jcaLeft},
    {25, "DB_PATH1", 150, jcaLeft},
    {26, "DB_SIZE", 70, jcaRight},
    {27, "SYNC_LASTERR", 120, jcaLeft},
    {28, "URL", 120, jcaLeft},
    {29, "BACKDATED", 50, jcaCenter},
    {30, "HASSCRENCOMM", 50, jcaCenter},
    {31, "EMAILNOTIF", 50, jcaCenter},
    {32, "CMTSCREEN", 100, jcaLeft},
    {33, "REV", 50, jcaRight},
    {34, "REVTIME", 136, jcaLeft},
    {35, "PICT", 50, jcaLeft},
    {36, "PREFMT", 30, jcaCenter},
    {37, "COMMALLOWED", 30, jcaCenter},
    {38, "SERVER", 136, jcaLeft},
    {39, "TAG", 150, jcaLeft},
    {40, "POSTCNT", 100, jcaRight},
    {41, "CAT_FAVORITES", 30, jcaCenter},
    {42, "EXTRA_PROPS", 100, jcaLeft},
}};

} // namespace

std::span<const TJrnColumnInfoRec> JrnColumnTable()
{
    return Columns;
}

const TJrnColumnInfoRec &JrnColumn(int Id)
{
    // A linear scan returns the first record with a matching id; JrnColumn(13) finds none and
    // reaches the assertion.
    for (const TJrnColumnInfoRec &c : Columns)
        if (c.Id == Id)
            return c;
    ZoAssertBadValue(QStringLiteral("Unknown list column id"), QString::number(Id));
}

QString JrnColumnCaption(const TJrnColumnInfoRec &Column)
{
    // Column 10 has an empty key, so its header stays blank.
    if (!*Column.CaptionKey)
        return QString();
    return ZoLocStr(QLatin1String(Column.CaptionKey));
}

Qt::Alignment JrnColumnQtAlignment(const TJrnColumnInfoRec &Column)
{
    // Left and any value other than right or centre fall through to left alignment.
    switch (Column.Alignment) {
    case jcaRight: return Qt::AlignRight | Qt::AlignVCenter;
    case jcaCenter: return Qt::AlignHCenter | Qt::AlignVCenter;
    case jcaLeft: break;
    }
    return Qt::AlignLeft | Qt::AlignVCenter;
}

QVariant JrnColumnHeaderData(const TJrnColumnInfoRec &Column, int Role)
{
    if (Role == Qt::DisplayRole)
        return JrnColumnCaption(Column);
    if (Role == Qt::TextAlignmentRole)
        return QVariant(JrnColumnQtAlignment(Column));
    return QVariant();
}

TZoVTreeColumns &JrnColumns()
{
    // The lambda runs only on the first call, since a local static is initialised once. Each
    // record passes its alignment as an int and its caption as the key, not the translated text.
    static TZoVTreeColumns columns = [] {
        std::vector<TZoVTreeColumnInfoRec> recs;
        for (const TJrnColumnInfoRec &c : Columns)
            recs.push_back({c.Id, QLatin1String(c.CaptionKey), c.Width, int(c.Alignment), QString()});
        return TZoVTreeColumns(recs.data(), int(recs.size()));
    }();
    return columns;
}
