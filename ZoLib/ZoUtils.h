#pragma once
// Shared free routines of the foundation library: assertions, the date type
// and its conversions, Delphi-style text helpers, files and folders.

#include <QByteArray>
#include <QDateTime>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <bit>
#include <exception>
#include <functional>
#include <vector>

// ---------------------------------------------------------------------------
// Assertions. They throw (never abort, never compiled out), so data from a
// server can't end the process; callers do not catch them.

//! Failure of an internal consistency check; deliberately not an EZoException,
//! so handlers of expected failures never swallow it.
class EZoAssertionFailed : public std::exception
{
public:
    explicit EZoAssertionFailed(QString message);
    const QString &Message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

//! Fails with Msg unless Condition holds; returns Condition.
bool ZoAssert(bool Condition, const QString &Msg);
//! Fails with Text + " (" + Value + ")" unless Condition holds.
bool ZoAssertValue(bool Condition, const QString &Text, qint64 Value);
[[noreturn]] void ZoAssertFail(const QString &Msg);
[[noreturn]] void ZoAssertFail2(const QString &A, const QString &B);
[[noreturn]] void ZoAssertBadValue(const QString &Text, const QString &Value);
//! A base method that a descendant must override: "Override Class.Method()!".
[[noreturn]] void ZoAssertOverride(const QString &ClassName, const QString &MethodName);

// ---------------------------------------------------------------------------
// Delphi-compatible text routines that many units lean on.

//! Delphi's Format for the subset used here: %s %d %u %x %f %g %% with
//! index ("%0:s"), "-" flag, width and precision ("%.2x", "%5d", "%*d" not
//! supported). Never throws: a bad or unmatched specifier stays as written.
QString ZoFormat(const QString &Format, const QVariantList &Args);
//! Removes leading and trailing characters <= ' ' (blanks and controls).
QString ZoTrim(const QString &S);
QByteArray ZoTrim(const QByteArray &S);
//! Decimal integer with optional sign and surrounding blanks; Default otherwise.
qint64 ZoStrToInt64Def(const QString &S, qint64 Default);
int ZoStrToIntDef(const QString &S, int Default);
//! As ZoStrToIntDef, also accepting "0x" hexadecimal (settings values).
int ZoStrToIntHexDef(const QString &S, int Default);
//! Case-insensitive comparison (ASCII and Unicode simple folding).
bool ZoSameText(const QString &A, const QString &B);
int ZoCompareText(const QString &A, const QString &B);

QString ZoStripHotkey(const QString &S);
//! Each run of CR and LF characters becomes one blank.
QString ZoJoinLines(const QString &S);
enum TZoReplaceFlag { zrfReplaceAll = 1, zrfIgnoreCase = 2 };
//! Replaces the first (or every, with zrfReplaceAll) occurrence; an empty
//! pattern leaves S unchanged.
QString ZoWideReplace(const QString &S, const QString &OldPattern, const QString &NewPattern, int Flags);
QString ZoBytesToHex(const QByteArray &Data);
//! A new GUID in braces, upper-case hexadecimal.
QString ZoCreateGuidString();
//! Every match of Re in Input replaced by Replacement taken literally (no
//! group references).
QString ZoReplaceNoGrow(const QRegularExpression &Re, const QString &Input, const QString &Replacement);

// ---------------------------------------------------------------------------
// Locales by Windows language id (LCID): the ids stay as stored settings and
// language file names.

//! The locale of an LCID, or QLocale::C when the id is unknown.
QLocale ZoLcidToLocale(int Lcid);
//! The LCID of a locale's language (and territory where it matters); 0 if none.
int ZoLocaleToLcid(const QLocale &Locale);
//! The LCID of the user's locale, 1033 when it has none.
int ZoSystemDefaultLcid();
//! The locale's language name, or "[0x%.4x] ????" for an unknown id.
QString ZoLocaleName(int Lcid);
//! The English name of the locale's language; empty for an unknown id.
QString ZoLocaleEnglishName(int Lcid);

// ---------------------------------------------------------------------------
// Dates. One naive local date-time type: days since 1899-12-30 as a double,
// the fraction the time of day; 0 means "no date".

using TDateTime = double;

constexpr TDateTime ZoUnixEpoch = 25569.0;
constexpr qint64 ZoSecondsPerDay = 86400;
constexpr qint64 ZoMSecsPerDay = 86400000;

struct TZoDateTimeParts
{
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, MSec = 0;
};

bool ZoTryEncodeDate(int Year, int Month, int Day, TDateTime &Result);
bool ZoTryEncodeTime(int Hour, int Minute, int Second, int MSec, TDateTime &Result);
//! Throws EZoException on an out-of-range field.
TDateTime ZoEncodeDate(int Year, int Month, int Day);
TDateTime ZoEncodeTime(int Hour, int Minute, int Second, int MSec);
TDateTime ZoEncodeDateTime(const TZoDateTimeParts &Parts);
//! Fields of a date-time, rounded to the nearest millisecond (23:59:59.9996
//! becomes the next day's midnight).
TZoDateTimeParts ZoDecodeDateTime(TDateTime Value);
//! Whole days (the date part, also for dates before 1899-12-30).
int ZoDateOf(TDateTime Value);
TDateTime ZoNow();
TDateTime ZoIncSecond(TDateTime Value, qint64 Seconds);
QDateTime ZoDateTimeToQDateTime(TDateTime Value);
TDateTime ZoQDateTimeToDateTime(const QDateTime &Value);
//! Pattern letters yyyy mm dd hh nn ss zzz (as the XML writer uses them);
//! other characters are copied.
QString ZoFormatDateTime(const QString &Pattern, TDateTime Value);

TDateTime ZoUnixToDateTime(qint64 Seconds);
//! Rounded to the nearest second (halves to even); never negative.
qint64 ZoDateTimeToUnix(TDateTime Value);

struct TZoW3CDateTime
{
    static constexpr int NoZone = 0x7FFFFFFF;
    TDateTime Date = 0; //!< local date and time as written
    int Zone = NoZone;  //!< minutes east of UTC
};
//! Parses "yyyy-mm-ddThh:mm[:ss](Z|+hh:mm|-hh:mm)"; empty text gives no date.
//! Throws EZoException "'%s' is not a valid W3C Date and Time string
//! representation".
void ZoParseW3CDateTime(const QString &Text, TZoW3CDateTime &Rec);
TDateTime ZoW3CToUtc(const TZoW3CDateTime &Rec);

// ---------------------------------------------------------------------------
// Binary search: Index is the first item not less than Key (the leftmost of
// equal items); the result tells whether it equals Key. Compare(item, key)
// returns <0, 0 or >0.
template <class List, class Key, class Compare>
bool ZoListFind(const List &Items, const Key &K, Compare Cmp, qsizetype &Index)
{
    qsizetype lo = 0, hi = qsizetype(std::size(Items)) - 1;
    bool found = false;
    while (lo <= hi) {
        const qsizetype mid = (lo + hi) / 2;
        const int c = Cmp(Items[mid], K);
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            if (c == 0)
                found = true;
        }
    }
    Index = lo;
    return found;
}

//! Sorts Items by Before (no two items equal). Meant for items that are
//! often in order or in reverse order, or close to one (records written in
//! turn, a few of them out of place): when the last item comes before the
//! first the items are reversed, and then an insertion sort puts each item
//! in its place in one pass, which costs one comparison per item when they
//! are in order already. An item that has to travel far means the items are
//! not nearly in order, and a full sort takes over.
template <class Item, class Less> void ZoSortNearlyOrdered(std::vector<Item> &Items, Less Before)
{
    const size_t n = Items.size();
    if (n < 2)
        return;
    if (Before(Items.back(), Items.front()))
        std::reverse(Items.begin(), Items.end());
    constexpr size_t farthest = 64;
    for (size_t i = 1; i < n; ++i) {
        if (!Before(Items[i], Items[i - 1]))
            continue;
        Item item = std::move(Items[i]);
        size_t j = i;
        for (; j > 0 && Before(item, Items[j - 1]); --j) {
            if (i - j == farthest) {
                Items[j] = std::move(item);
                std::sort(Items.begin(), Items.end(), Before);
                return;
            }
            Items[j] = std::move(Items[j - 1]);
        }
        Items[j] = std::move(item);
    }
}

//! The bits of a date (no NaN) as an unsigned number that orders as the
//! dates do: negative ones reversed below the positive ones; -0 is 0.
inline quint64 ZoOrderedDateBits(TDateTime Value)
{
    const quint64 bits = std::bit_cast<quint64>(Value + 0.0);
    return bits & 0x8000000000000000ull ? ~bits : bits | 0x8000000000000000ull;
}

// ---------------------------------------------------------------------------
// Files and folders.

//! The whole file; throws EZoException with the system's reason.
QByteArray ZoReadFileToString(const QString &FileName);

struct TZoFileAttributes
{
    qint64 Size = 0;
    QDateTime Created, Modified, Accessed;
};
bool ZoGetFileAttributesEx(const QString &FileName, TZoFileAttributes &Attrs);
bool ZoIsDirectory(const QString &Path);

struct TZoFoundFile
{
    QString Name;
    bool IsFolder = false;
};
enum TZoFindKinds { zfkAll = 0, zfkFolders = 1, zfkFiles = 2 };
//! Names (without folder) of the entries of Folder matching Mask, hidden
//! entries included, never "." and "..".
std::vector<TZoFoundFile> ZoFindFiles(const QString &Folder, int Kinds, const QString &Mask = QStringLiteral("*"));
//! Deletes the entries of Folder (last to first); with Recursive also its
//! subfolders. Symbolic links are removed, never followed. Callback, when
//! given, runs after each progress step and stops the walk by returning true.
//! True when the walk ran to its end.
bool ZoDeleteTree(const QString &Folder, bool Recursive, const std::function<bool()> &Callback = {});
QString ZoChangeFileExtEmpty(const QString &FileName);
//! The user's documents folder + "/" + Sub; with Create made when missing
//! (the documents folder itself when that fails).
QString ZoGetDocumentsDir(const QString &Sub, bool Create);
//! The user's data folder + "/" + Sub, likewise.
QString ZoGetAppDataDir(const QString &Sub, bool Create);

//! Replaces Target with the finished file Temp: fsync, then an atomic rename,
//! so there is never a moment without Target. Throws EZoException with the
//! system's reason; on failure Target is untouched.
void ZoReplaceFile(const QString &Temp, const QString &Target);
//! Creates the empty temporary file of one save of Target, under a name no
//! other save (of this or another process) uses; ZoReplaceFile then puts it
//! in place. Throws EZoException with the system's reason.
QString ZoCreateSaveTemp(const QString &Target);

// ---------------------------------------------------------------------------
//! Diagnostic notice (time + ": " + message) in the "qlo.debug" category.
void ZoDebugLog(const QString &Msg);
//! The same with a message formatted by ZoFormat.
void ZoDebugLogFmt(const QString &Format, const QVariantList &Args);
