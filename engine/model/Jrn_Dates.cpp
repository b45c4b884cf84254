/*
 * Converts between the naive TDateTime and the text "yyyy-mm-dd hh:nn:ss", with 0 standing for no
 * date both ways. Parsing reads the six fields at fixed positions through Field and checks that
 * they form a real date and time before encoding them.
 */
#include "Jrn_Dates.h"

#include "Jrn_Exceptions.h"

namespace {
constexpr qsizetype LjDateLength = 19; // "yyyy-mm-dd hh:nn:ss"

// The decimal field of Text at From (0-based), digits only: no sign, blank
// or hexadecimal form.
int Field(const QString &Text, qsizetype From, qsizetype Length)
{
    // Digits accumulate left to right, so "12" gives 1, then 12; fields are at most 4 digits long,
    // so v cannot overflow.
    int v = 0;
    for (qsizetype i = From; i < From + Length; ++i) {
        const char16_t c = Text[i].unicode();
        if (c < u'0' || c > u'9')
            throw EJrnException(ZoFormat(QStringLiteral("'%s' is not a valid integer value in the date '%s'"),
                                         {Text.mid(From, Length), Text}));
        v = v * 10 + (c - u'0');
    }
    return v;
}
} // namespace

QString JrnFormatLjDate(TDateTime Date)
{
    if (JrnIsNoDate(Date))
        return QStringLiteral("0");
    return ZoFormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), Date);
}

void JrnParseLjDate(TDateTime &Date, const QString &Text)
{
    if (Text.isEmpty() || Text == QLatin1String("0")) {
        JrnClearDate(Date);
        return;
    }
    // Only the length is checked, and the separators at positions 4, 7, 10, 13 and 16 are never
    // read.
    if (Text.size() != LjDateLength)
        return;
    TZoDateTimeParts p;
    p.Year = Field(Text, 0, 4);
    p.Month = Field(Text, 5, 2);
    p.Day = Field(Text, 8, 2);
    p.Hour = Field(Text, 11, 2);
    p.Minute = Field(Text, 14, 2);
    p.Second = Field(Text, 17, 2);
    // check is scratch space: the two Try calls only validate, so month 13 or hour 24 raise here
    // before ZoEncodeDateTime runs.
    TDateTime check = 0;
    if (!ZoTryEncodeDate(p.Year, p.Month, p.Day, check) || !ZoTryEncodeTime(p.Hour, p.Minute, p.Second, 0, check))
        throw EJrnException(ZoFormat(QStringLiteral("'%s' is not a valid date and time"), {Text}));
    Date = ZoEncodeDateTime(p);
}

bool JrnIsNoDate(TDateTime Date)
{
    return Date == 0;
}

void JrnUnixToDate(TDateTime &Date, qint64 Seconds)
{
    // Seconds 0 becomes the no-date value 0 instead of being converted.
    Date = Seconds == 0 ? 0 : ZoUnixToDateTime(Seconds);
}

qint64 JrnDateToUnix(TDateTime Date)
{
    return ZoDateTimeToUnix(Date);
}

void JrnIncSecond(TDateTime &Date)
{
    Date = ZoIncSecond(Date, 1);
}

void JrnDecSecond(TDateTime &Date)
{
    Date = ZoIncSecond(Date, -1);
}

void JrnClearDate(TDateTime &Date)
{
    Date = 0;
}
