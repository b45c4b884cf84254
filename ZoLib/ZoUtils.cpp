/*
 * Library helpers that share one exception style. Assertion helpers throw EZoAssertionFailed, and
 * a printf-like ZoFormat over QVariant arguments builds most of the other messages. The rest
 * covers tolerant number parsing, an LCID-to-QLocale table and TDateTime handling, where a date is
 * a double counting days from JulianDayOfZero with the time of day as the fraction. File, W3C-date
 * and save helpers report failures as EZoException, and the debug log prints through the
 * "qlo.debug" category with a timestamp.
 */
#include "ZoUtils.h"

#include "ZoClasses.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QStandardPaths>

#include "QloSaveFile.h"
#include "QloStandardDirs.h"
#include <QUuid>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcZoDebug, "qlo.debug")

// ---------------------------------------------------------------------------
// Assertions

EZoAssertionFailed::EZoAssertionFailed(QString message)
    : m_message(std::move(message)), m_utf8(m_message.toUtf8())
{
}

// Returns only when Condition holds, so a caller that uses the result always gets true; a false
// Condition throws from ZoAssertFail.
bool ZoAssert(bool Condition, const QString &Msg)
{
    if (!Condition)
        ZoAssertFail(Msg);
    return Condition;
}

bool ZoAssertValue(bool Condition, const QString &Text, qint64 Value)
{
    if (!Condition)
        ZoAssertFail(Text + QStringLiteral(" (") + QString::number(Value) + QLatin1Char(')'));
    return Condition;
}

void ZoAssertFail(const QString &Msg)
{
    throw EZoAssertionFailed(Msg);
}

void ZoAssertFail2(const QString &A, const QString &B)
{
    ZoAssertFail(A + QLatin1Char(' ') + B);
}

void ZoAssertBadValue(const QString &Text, const QString &Value)
{
    ZoAssertFail(Text + QStringLiteral(" (") + Value + QLatin1Char(')'));
}

void ZoAssertOverride(const QString &ClassName, const QString &MethodName)
{
    ZoAssertFail(QStringLiteral("Override ") + ClassName + QLatin1Char('.') + MethodName + QStringLiteral("()!"));
}

// ---------------------------------------------------------------------------
// Text

namespace {

struct FormatSpec
{
    int Index = -1; // explicit argument index, -1 for "next"
    bool LeftAlign = false;
    int Width = -1;
    int Precision = -1;
    QChar Type;
};

// Reads one specifier after the "%" at S[Pos]; Pos ends after the type letter.
bool ParseSpec(const QString &S, qsizetype &Pos, FormatSpec &Spec)
{
    auto readNumber = [&](int &out) {
        const qsizetype start = Pos;
        qint64 v = 0;
        // Only ASCII digits count, because isDigit also accepts other Unicode digits; a value
        // above 100000 stops the read with false.
        while (Pos < S.size() && S[Pos].isDigit() && S[Pos].unicode() < 128) {
            v = v * 10 + (S[Pos].unicode() - '0');
            if (v > 100000)
                return false;
            ++Pos;
        }
        if (Pos == start)
            return false;
        out = int(v);
        return true;
    };
    int n = 0;
    const qsizetype save = Pos;
    // A leading number is an argument index only when ':' follows it; otherwise Pos is rewound and
    // the same digits are read again as the width. "%1:5d" gives Index 1 and Width 5, while "%5d"
    // gives Width 5.
    if (readNumber(n)) {
        if (Pos < S.size() && S[Pos] == QLatin1Char(':')) {
            Spec.Index = n;
            ++Pos;
        } else {
            Pos = save;
        }
    }
    if (Pos < S.size() && S[Pos] == QLatin1Char('-')) {
        Spec.LeftAlign = true;
        ++Pos;
    }
    if (Pos < S.size() && S[Pos].isDigit())
        readNumber(Spec.Width);
    if (Pos < S.size() && S[Pos] == QLatin1Char('.')) {
        ++Pos;
        // A '.' must be followed by digits, so "%.s" is not a specifier.
        if (!readNumber(Spec.Precision))
            return false;
    }
    if (Pos >= S.size())
        return false;
    // Lowercased, so "%D" and "%d" mean the same; the accepted letters are d, u, s, x, f, g, e and
    // n.
    Spec.Type = S[Pos].toLower();
    ++Pos;
    return QStringLiteral("dusxfgen").contains(Spec.Type);
}

bool IsInteger(const QVariant &V)
{
    switch (V.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Long: case QMetaType::ULong: case QMetaType::Short: case QMetaType::UShort:
    case QMetaType::Char: case QMetaType::UChar: case QMetaType::SChar: case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

bool IsFloat(const QVariant &V)
{
    return V.typeId() == QMetaType::Double || V.typeId() == QMetaType::Float;
}

// Formats one argument; false when the argument does not fit the type.
bool FormatArg(const FormatSpec &Spec, const QVariant &Arg, QString &Out)
{
    const char t = char(Spec.Type.unicode());
    switch (t) {
    case 's':
        // Numbers are refused for %s even though they convert to text, so the specifier stays
        // literal in the output. A precision cuts the text: "%.3s" of "abcdef" gives "abc".
        if (IsInteger(Arg) || IsFloat(Arg) || !Arg.canConvert<QString>())
            return false;
        Out = Arg.toString();
        if (Spec.Precision >= 0)
            Out.truncate(Spec.Precision);
        break;
    case 'd': case 'u': case 'x': {
        if (!IsInteger(Arg))
            return false;
        // x and u read the 64-bit value as unsigned, so -1 with %x gives "FFFFFFFFFFFFFFFF". d
        // formats the magnitude, pads it with zeros to the precision and only then adds the sign,
        // so -5 with "%.3d" gives "-005".
        const qint64 v = Arg.toLongLong();
        if (t == 'x')
            Out = QString::number(quint64(v), 16).toUpper();
        else if (t == 'u')
            Out = QString::number(quint64(v));
        else
            Out = QString::number(v < 0 ? -v : v);
        if (Spec.Precision > Out.size())
            Out = QString(Spec.Precision - Out.size(), QLatin1Char('0')) + Out;
        if (t == 'd' && v < 0)
            Out.prepend(QLatin1Char('-'));
        break;
    }
    case 'f': case 'g': case 'e': case 'n':
        if (!IsFloat(Arg) && !IsInteger(Arg))
            return false;
        // n prints like f. Without a precision, g uses 15 significant digits and the other types
        // use 2 decimals, so 3.14159 with %f gives "3.14". Integer arguments are converted to
        // double.
        Out = QString::number(Arg.toDouble(), t == 'n' ? 'f' : t, Spec.Precision >= 0 ? Spec.Precision : (t == 'g' ? 15 : 2));
        break;
    default:
        return false;
    }
    // Width counts the finished text after precision and pads with spaces: 42 with "%-5d" gives
    // "42" followed by three spaces.
    if (Spec.Width > Out.size()) {
        const QString pad(Spec.Width - Out.size(), QLatin1Char(' '));
        Out = Spec.LeftAlign ? Out + pad : pad + Out;
    }
    return true;
}

} // namespace

// Copies the text, turns "%%" into "%", and replaces each specifier that parses and fits its
// argument. A specifier without an explicit index takes the argument after the last one used, so
// "%1:s %s" prints arguments 1 and 2.
QString ZoFormat(const QString &Format, const QVariantList &Args)
{
    QString result;
    result.reserve(Format.size() + 16 * Args.size());
    int next = 0;
    qsizetype i = 0;
    while (i < Format.size()) {
        const QChar c = Format[i];
        if (c != QLatin1Char('%')) {
            result += c;
            ++i;
            continue;
        }
        if (i + 1 < Format.size() && Format[i + 1] == QLatin1Char('%')) {
            result += QLatin1Char('%');
            i += 2;
            continue;
        }
        qsizetype pos = i + 1;
        FormatSpec spec;
        QString piece;
        if (ParseSpec(Format, pos, spec)) {
            const int index = spec.Index >= 0 ? spec.Index : next;
            if (index < Args.size() && FormatArg(spec, Args[index], piece)) {
                result += piece;
                next = index + 1;
                i = pos;
                continue;
            }
        }
        // Not a usable specifier: keep the "%" as written.
        result += c;
        // Only the '%' is consumed, so the rest of a failed specifier is copied as plain text and
        // its argument is not used up: "%d" with a string argument prints "%d".
        ++i;
    }
    return result;
}

// Strips every character up to U+0020, control characters included, but no other Unicode space.
QString ZoTrim(const QString &S)
{
    qsizetype b = 0, e = S.size();
    while (b < e && S[b].unicode() <= ' ')
        ++b;
    while (e > b && S[e - 1].unicode() <= ' ')
        --e;
    return S.mid(b, e - b);
}

QByteArray ZoTrim(const QByteArray &S)
{
    qsizetype b = 0, e = S.size();
    while (b < e && uchar(S[b]) <= ' ')
        ++b;
    while (e > b && uchar(S[e - 1]) <= ' ')
        --e;
    return S.mid(b, e - b);
}

qint64 ZoStrToInt64Def(const QString &S, qint64 Default)
{
    const QString t = ZoTrim(S);
    // Twenty characters is the longest valid form, a sign plus nineteen digits; a longer text
    // fails even if the extra characters are leading zeros.
    if (t.isEmpty() || t.size() > 20)
        return Default;
    qsizetype i = 0;
    bool negative = false;
    if (t[0] == QLatin1Char('+') || t[0] == QLatin1Char('-')) {
        negative = t[0] == QLatin1Char('-');
        ++i;
    }
    if (i == t.size())
        return Default;
    const quint64 limit = quint64(std::numeric_limits<qint64>::max()) + (negative ? 1 : 0);
    quint64 v = 0;
    for (; i < t.size(); ++i) {
        const char16_t ch = t[i].unicode();
        if (ch < '0' || ch > '9')
            return Default;
        // Checked before it is computed: twenty digits can wrap around.
        if (v > (limit - (ch - '0')) / 10)
            return Default;
        // Example for a positive text: with v at 922337203685477580, the digit 7 still fits and
        // gives the maximum, but 8 fails because (limit - 8) / 10 is 922337203685477579.
        v = v * 10 + (ch - '0');
    }
    // 0 - v is computed unsigned, so a magnitude of 2^63 wraps to the minimum qint64 rather than
    // overflowing a signed negation.
    return negative ? qint64(0 - v) : qint64(v);
}

int ZoStrToIntDef(const QString &S, int Default)
{
    // Default is passed down, so every parse failure already returns an in-range value; only a
    // valid number outside int range needs this check.
    const qint64 v = ZoStrToInt64Def(S, qint64(Default));
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return Default;
    return int(v);
}

int ZoStrToIntHexDef(const QString &S, int Default)
{
    const QString t = ZoTrim(S);
    // A "0x" prefix in either case switches to hexadecimal read as 32-bit unsigned and
    // reinterpreted, so "0xFFFFFFFF" gives -1 and anything above it gives Default. Any other text
    // is parsed as decimal.
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        bool ok = false;
        const uint v = t.mid(2).toUInt(&ok, 16);
        return ok ? int(v) : Default;
    }
    return ZoStrToIntDef(t, Default);
}

bool ZoSameText(const QString &A, const QString &B)
{
    return QString::compare(A, B, Qt::CaseInsensitive) == 0;
}

int ZoCompareText(const QString &A, const QString &B)
{
    return QString::compare(A, B, Qt::CaseInsensitive);
}

QString ZoStripHotkey(const QString &S)
{
    QString r = S;
    r.remove(QLatin1Char('&'));
    return r;
}

QString ZoJoinLines(const QString &S)
{
    QString r;
    r.reserve(S.size());
    bool inBreak = false;
    // Each run of CR and LF characters becomes one space: "a\r\n\r\nb" gives "a b".
    for (const QChar c : S) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            if (!inBreak)
                r += QLatin1Char(' ');
            inBreak = true;
        } else {
            r += c;
            inBreak = false;
        }
    }
    return r;
}

QString ZoWideReplace(const QString &S, const QString &OldPattern, const QString &NewPattern, int Flags)
{
    // An empty pattern would match at every position, so the text is returned unchanged.
    if (OldPattern.isEmpty())
        return S;
    const Qt::CaseSensitivity cs = (Flags & zrfIgnoreCase) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    QString r;
    qsizetype from = 0;
    while (true) {
        const qsizetype at = S.indexOf(OldPattern, from, cs);
        if (at < 0)
            break;
        r += QStringView(S).mid(from, at - from);
        r += NewPattern;
        // The search resumes in S after the match and never in the inserted text: replacing every
        // "aa" with "a" in "aaaa" gives "aa".
        from = at + OldPattern.size();
        if (!(Flags & zrfReplaceAll))
            break;
    }
    r += QStringView(S).mid(from);
    return r;
}

QString ZoBytesToHex(const QByteArray &Data)
{
    return QString::fromLatin1(Data.toHex());
}

QString ZoCreateGuidString()
{
    return QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}

QString ZoReplaceNoGrow(const QRegularExpression &Re, const QString &Input, const QString &Replacement)
{
    QString result;
    result.reserve(Input.size());
    qsizetype pos = 0;
    auto it = Re.globalMatch(Input);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        result += QStringView(Input).mid(pos, m.capturedStart() - pos);
        // Replacement is inserted as written; unlike QString::replace with a regular expression,
        // \1 style references are not expanded.
        result += Replacement;
        pos = m.capturedEnd();
    }
    result += QStringView(Input).mid(pos);
    return result;
}

// ---------------------------------------------------------------------------
// Locales

namespace {
struct LcidEntry
{
    int Lcid;
    QLocale::Language Language;
    QLocale::Territory Territory;
};

// Pairs each numeric id with a language and territory. For ZoLocaleToLcid, the first row of a
// language is also that language's fallback, for example 1046 for Portuguese.
const LcidEntry LcidTable[] = {
    {1033, QLocale::English, QLocale::UnitedStates}, {2057, QLocale::English, QLocale::UnitedKingdom},
    {1049, QLocale::Russian, QLocale::Russia},       {1058, QLocale::Ukrainian, QLocale::Ukraine},
    {1059, QLocale::Belarusian, QLocale::Belarus},   {1031, QLocale::German, QLocale::Germany},
    {1036, QLocale::French, QLocale::France},        {1040, QLocale::Italian, QLocale::Italy},
    {3082, QLocale::Spanish, QLocale::Spain},        {1045, QLocale::Polish, QLocale::Poland},
    {1029, QLocale::Czech, QLocale::CzechRepublic},  {1046, QLocale::Portuguese, QLocale::Brazil},
    {2070, QLocale::Portuguese, QLocale::Portugal},  {1043, QLocale::Dutch, QLocale::Netherlands},
    {1053, QLocale::Swedish, QLocale::Sweden},       {1030, QLocale::Danish, QLocale::Denmark},
    {1044, QLocale::NorwegianBokmal, QLocale::Norway}, {1035, QLocale::Finnish, QLocale::Finland},
    {1038, QLocale::Hungarian, QLocale::Hungary},    {1032, QLocale::Greek, QLocale::Greece},
    {1055, QLocale::Turkish, QLocale::Turkey},       {1037, QLocale::Hebrew, QLocale::Israel},
    {1025, QLocale::Arabic, QLocale::SaudiArabia},   {1041, QLocale::Japanese, QLocale::Japan},
    {1042, QLocale::Korean, QLocale::SouthKorea},    {2052, QLocale::Chinese, QLocale::China},
    {1028, QLocale::Chinese, QLocale::Taiwan},       {1048, QLocale::Romanian, QLocale::Romania},
    {1026, QLocale::Bulgarian, QLocale::Bulgaria},   {1050, QLocale::Croatian, QLocale::Croatia},
    {1051, QLocale::Slovak, QLocale::Slovakia},      {1060, QLocale::Slovenian, QLocale::Slovenia},
    {1061, QLocale::Estonian, QLocale::Estonia},     {1062, QLocale::Latvian, QLocale::Latvia},
    {1063, QLocale::Lithuanian, QLocale::Lithuania}, {1087, QLocale::Kazakh, QLocale::Kazakhstan},
    {1067, QLocale::Armenian, QLocale::Armenia},     {1079, QLocale::Georgian, QLocale::Georgia},
};

const LcidEntry *FindLcid(int Lcid)
{
    for (const LcidEntry &e : LcidTable)
        if (e.Lcid == Lcid)
            return &e;
    return nullptr;
}
} // namespace

QLocale ZoLcidToLocale(int Lcid)
{
    const LcidEntry *e = FindLcid(Lcid);
    return e ? QLocale(e->Language, e->Territory) : QLocale::c();
}

int ZoLocaleToLcid(const QLocale &Locale)
{
    // An exact language and territory match wins. Otherwise the first row of the language is used,
    // so English with an unlisted territory gives 1033; an unlisted language gives 0.
    const LcidEntry *sameLanguage = nullptr;
    for (const LcidEntry &e : LcidTable) {
        if (e.Language != Locale.language())
            continue;
        if (e.Territory == Locale.territory())
            return e.Lcid;
        if (!sameLanguage)
            sameLanguage = &e;
    }
    return sameLanguage ? sameLanguage->Lcid : 0;
}

int ZoSystemDefaultLcid()
{
    const int lcid = ZoLocaleToLcid(QLocale::system());
    return lcid ? lcid : 1033;
}

QString ZoLocaleName(int Lcid)
{
    const LcidEntry *e = FindLcid(Lcid);
    if (!e)
        return ZoFormat(QStringLiteral("[0x%.4x] ????"), {Lcid});
    return QLocale::languageToString(e->Language) + QStringLiteral(" (") + QLocale::territoryToString(e->Territory)
           + QLatin1Char(')');
}

QString ZoLocaleEnglishName(int Lcid)
{
    const LcidEntry *e = FindLcid(Lcid);
    return e ? QLocale::languageToString(e->Language) : QString();
}

// ---------------------------------------------------------------------------
// Dates

namespace {
// A TDateTime is the Julian day minus this constant, plus the time of day as a fraction, so day 0
// is the date in the comment and two days later is 2.0.
constexpr qint64 JulianDayOfZero = 2415019; // 1899-12-30
} // namespace

bool ZoTryEncodeDate(int Year, int Month, int Day, TDateTime &Result)
{
    // Years outside 1..9999 are refused before QDate is asked; QDate then rejects impossible days
    // such as the 30th of February.
    if (Year < 1 || Year > 9999)
        return false;
    const QDate d(Year, Month, Day);
    if (!d.isValid())
        return false;
    Result = double(d.toJulianDay() - JulianDayOfZero);
    return true;
}

bool ZoTryEncodeTime(int Hour, int Minute, int Second, int MSec, TDateTime &Result)
{
    if (Hour < 0 || Hour > 23 || Minute < 0 || Minute > 59 || Second < 0 || Second > 59 || MSec < 0 || MSec > 999)
        return false;
    Result = double(((qint64(Hour) * 60 + Minute) * 60 + Second) * 1000 + MSec) / double(ZoMSecsPerDay);
    return true;
}

TDateTime ZoEncodeDate(int Year, int Month, int Day)
{
    TDateTime r = 0;
    if (!ZoTryEncodeDate(Year, Month, Day, r))
        throw EZoException(QStringLiteral("Invalid argument to date encode"));
    return r;
}

TDateTime ZoEncodeTime(int Hour, int Minute, int Second, int MSec)
{
    TDateTime r = 0;
    if (!ZoTryEncodeTime(Hour, Minute, Second, MSec, r))
        throw EZoException(QStringLiteral("Invalid argument to time encode"));
    return r;
}

TDateTime ZoEncodeDateTime(const TZoDateTimeParts &P)
{
    const TDateTime d = ZoEncodeDate(P.Year, P.Month, P.Day);
    const TDateTime t = ZoEncodeTime(P.Hour, P.Minute, P.Second, P.MSec);
    // Negative dates carry the time with the opposite sign, so the fraction is always the time of
    // day. Day -1 with a time fraction of 0.25 gives -1.25, and decoding -1.25 takes trunc -1 as
    // the day and 0.25 as the time.
    return d >= 0 ? d + t : d - t;
}

int ZoDateOf(TDateTime Value)
{
    return int(std::trunc(Value));
}

TZoDateTimeParts ZoDecodeDateTime(TDateTime Value)
{
    TZoDateTimeParts p;
    // Non-finite values, and values beyond 3e6 days (past the last encodable year), return the
    // parts as default-constructed.
    if (!std::isfinite(Value) || std::fabs(Value) > 3.0e6)
        return p;
    qint64 day = qint64(std::trunc(Value));
    qint64 ms = std::llround(std::fabs(Value - double(day)) * double(ZoMSecsPerDay));
    // Rounding to the millisecond can reach a whole day: 1.9999999999 becomes day 2 at
    // 00:00:00.000 rather than a time of 24 hours.
    if (ms >= ZoMSecsPerDay) {
        ms -= ZoMSecsPerDay;
        ++day;
    }
    // One calendar conversion for all three parts (year(), month() and
    // day() would each convert again).
    QDate::fromJulianDay(day + JulianDayOfZero).getDate(&p.Year, &p.Month, &p.Day);
    p.Hour = int(ms / 3600000);
    p.Minute = int(ms / 60000 % 60);
    p.Second = int(ms / 1000 % 60);
    p.MSec = int(ms % 1000);
    return p;
}

TDateTime ZoNow()
{
    return ZoQDateTimeToDateTime(QDateTime::currentDateTime());
}

TDateTime ZoIncSecond(TDateTime Value, qint64 Seconds)
{
    return Value + double(Seconds) / double(ZoSecondsPerDay);
}

QDateTime ZoDateTimeToQDateTime(TDateTime Value)
{
    const TZoDateTimeParts p = ZoDecodeDateTime(Value);
    // A Year of 0 is taken as a value ZoDecodeDateTime refused.
    if (p.Year == 0)
        return QDateTime();
    return QDateTime(QDate(p.Year, p.Month, p.Day), QTime(p.Hour, p.Minute, p.Second, p.MSec));
}

TDateTime ZoQDateTimeToDateTime(const QDateTime &Value)
{
    if (!Value.isValid())
        return 0;
    const QDate d = Value.date();
    const QTime t = Value.time();
    return ZoEncodeDateTime({d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec()});
}

QString ZoFormatDateTime(const QString &Pattern, TDateTime Value)
{
    const TZoDateTimeParts p = ZoDecodeDateTime(Value);
    auto num = [](int v, int width) { return QString::number(v).rightJustified(width, QLatin1Char('0')); };
    QString r;
    r.reserve(Pattern.size());
    for (qsizetype i = 0; i < Pattern.size();) {
        // Tokens match case-insensitively and are tried longest first; mm is always the month and
        // nn the minutes. With "hh:nn:ss.zzz", a time of 13:05:09.042 prints as "13:05:09.042".
        // Any other character, including a single "m", is copied.
        auto at = [&](const char *token) { return QStringView(Pattern).mid(i).startsWith(QLatin1String(token), Qt::CaseInsensitive); };
        if (at("yyyy")) { r += num(p.Year, 4); i += 4; }
        else if (at("zzz")) { r += num(p.MSec, 3); i += 3; }
        else if (at("mm")) { r += num(p.Month, 2); i += 2; }
        else if (at("dd")) { r += num(p.Day, 2); i += 2; }
        else if (at("hh")) { r += num(p.Hour, 2); i += 2; }
        else if (at("nn")) { r += num(p.Minute, 2); i += 2; }
        else if (at("ss")) { r += num(p.Second, 2); i += 2; }
        else { r += Pattern[i]; ++i; }
    }
    return r;
}

TDateTime ZoUnixToDateTime(qint64 Seconds)
{
    return double(Seconds) / double(ZoSecondsPerDay) + ZoUnixEpoch;
}

qint64 ZoDateTimeToUnix(TDateTime Value)
{
    // Rounds to whole seconds. Values at or before ZoUnixEpoch give 0, and so does NaN because the
    // comparison is false. Values past 9e15 seconds are clamped so the conversion stays inside
    // qint64.
    const double s = std::nearbyint((Value - ZoUnixEpoch) * double(ZoSecondsPerDay));
    if (!(s > 0))
        return 0;
    if (s > 9.0e15)
        return qint64(9.0e15);
    return qint64(s);
}

namespace {
[[noreturn]] void BadW3C(const QString &Text)
{
    throw EZoException(ZoFormat(QStringLiteral("'%s' is not a valid W3C Date and Time string representation"), {Text}));
}

// Decimal digits only (no sign, no blanks).
bool Digits(QStringView S, int &Value)
{
    // An empty view fails, so a field that t.mid cuts short or leaves empty on a short text is
    // rejected. Callers pass at most four digits, so Value can't overflow.
    if (S.isEmpty())
        return false;
    Value = 0;
    for (const QChar c : S) {
        if (c.unicode() < '0' || c.unicode() > '9')
            return false;
        Value = Value * 10 + (c.unicode() - '0');
    }
    return true;
}
} // namespace

void ZoParseW3CDateTime(const QString &Text, TZoW3CDateTime &Rec)
{
    Rec.Date = 0;
    Rec.Zone = TZoW3CDateTime::NoZone;
    if (Text.isEmpty())
        return;
    // The date must fill exactly the first ten characters, with 'T' at index 10; year, month and
    // day are read from indexes 0, 5 and 8.
    if (Text.size() < 11 || Text[10] != QLatin1Char('T'))
        BadW3C(Text);
    const QStringView t(Text);
    int year = 0, month = 0, day = 0;
    TDateTime date = 0;
    if (!Digits(t.mid(0, 4), year) || !Digits(t.mid(5, 2), month) || !Digits(t.mid(8, 2), day)
        || !ZoTryEncodeDate(year, month, day, date))
        BadW3C(Text);

    const QString rest = Text.mid(11);
    qsizetype p = -1;
    // The first '+', '-' or 'Z' after the T starts the zone, and its index gives the time form: 5
    // for hh:mm, 8 for hh:mm:ss.
    for (qsizetype i = 0; i < rest.size(); ++i) {
        const QChar c = rest[i];
        if (c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('Z')) {
            p = i;
            break;
        }
    }
    // Fractional seconds are not accepted, since any '.' fails; a time without a zone fails as
    // well.
    if (p < 0 || rest.contains(QLatin1Char('.')))
        BadW3C(rest);
    int hour = 0, minute = 0, second = 0;
    const QStringView r(rest);
    if (p == 5) {
        if (!Digits(r.mid(0, 2), hour) || !Digits(r.mid(3, 2), minute))
            BadW3C(rest);
    } else if (p == 8) {
        if (!Digits(r.mid(0, 2), hour) || !Digits(r.mid(3, 2), minute) || !Digits(r.mid(6, 2), second))
            BadW3C(rest);
    } else {
        BadW3C(rest);
    }
    TDateTime time = 0;
    if (!ZoTryEncodeTime(hour, minute, second, 0, time))
        BadW3C(rest);

    const QString zone = rest.mid(p);
    int zone_minutes = 0;
    // Zone minutes are positive east of UTC: "+03:00" gives 180 and "-05:30" gives -330.
    if (zone == QLatin1String("Z")) {
        zone_minutes = 0;
    } else if (zone.size() == 6 && (zone[0] == QLatin1Char('+') || zone[0] == QLatin1Char('-'))
               && zone[3] == QLatin1Char(':')) {
        int zh = 0, zm = 0;
        if (!Digits(QStringView(zone).mid(1, 2), zh) || !Digits(QStringView(zone).mid(4, 2), zm) || zh > 23 || zm > 59)
            BadW3C(zone);
        zone_minutes = zh * 60 + zm;
        if (zone[0] == QLatin1Char('-'))
            zone_minutes = -zone_minutes;
    } else {
        BadW3C(zone);
    }
    Rec.Date = date >= 0 ? date + time : date - time; // as ZoEncodeDateTime
    // Date holds the local time as written; the offset stays in Zone and is applied only by
    // ZoW3CToUtc.
    Rec.Zone = zone_minutes;
}

TDateTime ZoW3CToUtc(const TZoW3CDateTime &Rec)
{
    ZoAssert(Rec.Zone != TZoW3CDateTime::NoZone, QStringLiteral("{BDA2390B-65CE-4D13-8C8C-8938A7836D07} not allowed"));
    // Subtracting the offset gives UTC: local noon at +03:00 has Zone 180, which is 180 / 1440 =
    // 0.125 day, so the result is 09:00 of the same day.
    return Rec.Date - double(Rec.Zone) / (24.0 * 60.0);
}

// ---------------------------------------------------------------------------
// Files and folders

namespace {
QString SystemError(int Code = errno)
{
    // The default argument reads errno at the call, so the call must come before anything else
    // changes errno; the text is decoded from the local 8-bit encoding.
    return QString::fromLocal8Bit(std::strerror(Code));
}
} // namespace

QByteArray ZoReadFileToString(const QString &FileName)
{
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EZoException(ZoFormat(QStringLiteral("Cannot open file \"%s\". %s"), {FileName, f.errorString()}));
    QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError)
        throw EZoException(ZoFormat(QStringLiteral("Cannot read file \"%s\". %s"), {FileName, f.errorString()}));
    return data;
}

bool ZoGetFileAttributesEx(const QString &FileName, TZoFileAttributes &Attrs)
{
    const QFileInfo fi(FileName);
    if (!fi.exists())
        return false;
    Attrs.Size = fi.size();
    // Where the file system gives no birth time, the metadata change time stands in for Created.
    Attrs.Created = fi.birthTime().isValid() ? fi.birthTime() : fi.metadataChangeTime();
    Attrs.Modified = fi.lastModified();
    Attrs.Accessed = fi.lastRead();
    return true;
}

bool ZoIsDirectory(const QString &Path)
{
    return !Path.isEmpty() && QFileInfo(Path).isDir();
}

namespace {

// Name against a mask of "*" and "?", ignoring case as QDir's name filters
// do. QDir turns every mask into a regular expression and compiles it, which
// costs more than listing a small folder.
bool MatchesSimpleMask(QStringView Name, QStringView Mask)
{
    // A greedy match with one back-off point: starM and starN remember the last '*' and where its
    // match began. On a mismatch, the star takes one more character and matching resumes after it.
    // For "a*c" against "abc", 'a' matches, the '*' is noted, 'b' fails against 'c', the star
    // takes 'b', and then 'c' matches.
    qsizetype n = 0, m = 0, starM = -1, starN = 0;
    while (n < Name.size()) {
        if (m < Mask.size() && Mask[m] == u'*') {
            starM = m++;
            starN = n;
        } else if (m < Mask.size()
                   && (Mask[m] == u'?' || QChar::toCaseFolded(Mask[m].unicode()) == QChar::toCaseFolded(Name[n].unicode()))) {
            ++n;
            ++m;
        } else if (starM >= 0) {
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest, so "abc*" matches "abc"; an empty mask matches no
    // non-empty name.
    while (m < Mask.size() && Mask[m] == u'*')
        ++m;
    return m == Mask.size();
}

} // namespace

std::vector<TZoFoundFile> ZoFindFiles(const QString &Folder, int Kinds, const QString &Mask)
{
    std::vector<TZoFoundFile> result;
    const QDir dir(Folder);
    const QDir::Filters filters = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;
    // Character classes are left to QDir.
    const bool simple = !Mask.contains(QLatin1Char('['));
    // Hidden and system entries are included and come sorted by name; with a simple mask, the
    // whole folder is listed and filtered by MatchesSimpleMask below.
    const QFileInfoList entries =
        simple ? dir.entryInfoList(filters, QDir::Name) : dir.entryInfoList({Mask}, filters, QDir::Name);
    for (const QFileInfo &fi : entries) {
        if (simple && !MatchesSimpleMask(fi.fileName(), Mask))
            continue;
        // A symbolic link to a folder counts as a file here, so ZoDeleteTree removes the link and
        // never walks into it.
        const bool folder = fi.isDir() && !fi.isSymLink();
        if ((Kinds == zfkFolders && !folder) || (Kinds == zfkFiles && folder))
            continue;
        result.push_back({fi.fileName(), folder});
    }
    return result;
}

// Removes Folder's contents but not Folder itself, walking the entries from the last name back.
// Subfolders are emptied first and then removed with rmdir, and failed removals are skipped
// without notice. Callback runs after each removed folder and after each removed file whose index
// is a multiple of 100; when it returns true, this call stops and returns false.
bool ZoDeleteTree(const QString &Folder, bool Recursive, const std::function<bool()> &Callback)
{
    const std::vector<TZoFoundFile> entries = ZoFindFiles(Folder, zfkAll);
    for (qsizetype i = qsizetype(entries.size()) - 1; i >= 0; --i) {
        const QString path = Folder + QLatin1Char('/') + entries[i].Name;
        bool progress = false;
        if (!entries[i].IsFolder) {
            // Files and symbolic links alike: a link is removed, never followed.
            progress = QFile::remove(path) && i % 100 == 0;
        } else if (Recursive && ZoDeleteTree(path, true, Callback)) {
            // A subfolder is removed only when its own call finished without a stop request.
            progress = QDir().rmdir(path);
        }
        if (progress && Callback && Callback())
            return false;
    }
    return true;
}

QString ZoChangeFileExtEmpty(const QString &FileName)
{
    const qsizetype slash = FileName.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = FileName.lastIndexOf(QLatin1Char('.'));
    // A dot counts as an extension separator only after the last '/': "a.b/c" stays as it is,
    // while "a/b.txt" gives "a/b".
    return dot > slash ? FileName.left(dot) : FileName;
}

namespace {
QString StandardDir(const QString &base, const QString &Sub, bool Create)
{
    const QString dir = Sub.isEmpty() ? base : base + QLatin1Char('/') + Sub;
    // When Create is set and mkpath fails, base is returned in place of the subfolder; without
    // Create, the path is returned unchecked.
    if (Create && !QDir().mkpath(dir))
        return base;
    return dir;
}
} // namespace

QString ZoGetDocumentsDir(const QString &Sub, bool Create)
{
    return StandardDir(QloDocumentsLocation(), Sub, Create);
}

QString ZoGetAppDataDir(const QString &Sub, bool Create)
{
    return StandardDir(QloAppDataLocation(), Sub, Create);
}

void ZoReplaceFile(const QString &Temp, const QString &Target)
{
    // A non-zero result is an error number, which strerror turns into text.
    if (const int code = QloCommitSaveTemp(Temp, Target))
        throw EZoException(ZoFormat(QStringLiteral("Cannot replace \"%s\". %s"), {Target, SystemError(code)}));
}

QString ZoCreateSaveTemp(const QString &Target)
{
    int code = 0;
    const QString temp = QloCreateSaveTemp(Target, 0666, code);
    if (temp.isEmpty())
        throw EZoException(ZoFormat(QStringLiteral("Cannot create file \"%s\". %s"), {Target, SystemError(code)}));
    return temp;
}

// ---------------------------------------------------------------------------

void ZoDebugLog(const QString &Msg)
{
    qCDebug(lcZoDebug).noquote() << ZoFormatDateTime(QStringLiteral("hh:nn:ss.zzz"), ZoNow()) + QStringLiteral(": ") + Msg;
}

void ZoDebugLogFmt(const QString &Format, const QVariantList &Args)
{
    ZoDebugLog(ZoFormat(Format, Args));
}
