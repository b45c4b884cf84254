/*
 * Tests for the date helpers, which convert between TDateTime day numbers and the journal's
 * "YYYY-MM-DD hh:mm:ss" text, convert to and from Unix seconds, and step by single seconds. A
 * TDateTime is a day count with the time of day as a fraction, and 0 means no date: it formats as
 * "0", and empty or "0" text parses to it. Parsing takes only 19-character text, and any other
 * length leaves the target untouched. Non-digit fields and impossible dates raise an error, and
 * they also leave the target unchanged.
 */
#include "Jrn_Dates.h"
#include "Jrn_Exceptions.h"
#include "TestPrinters.h"

#include <gtest/gtest.h>

// Day numbers are days since 1899-12-30, worked out independently, e.g.
// python3 -c "from datetime import date; print((date(2008,2,29)-date(1899,12,30)).days)"

namespace {
constexpr double Day20080229 = 39507;
constexpr double Day21000101 = 73051;

// Adds the time as a fraction of 86400 seconds to the day number; for example, 23:59:58 adds
// 86398/86400.
TDateTime At(double Day, int Hour, int Minute, int Second)
{
    return Day + ((Hour * 60 + Minute) * 60 + Second) / 86400.0;
}
} // namespace

TEST(JrnDates, FormatsNoDateAsZeroAndOthersByPosition)
{
    EXPECT_EQ(JrnFormatLjDate(0), QStringLiteral("0"));
    EXPECT_EQ(JrnFormatLjDate(At(Day20080229, 23, 59, 58)), QStringLiteral("2008-02-29 23:59:58"));
    EXPECT_EQ(JrnFormatLjDate(At(Day21000101, 0, 0, 1)), QStringLiteral("2100-01-01 00:00:01"));
    // Counting from 1899-12-30 as day 0, day 2 is 1900-01-01; 07:05:03 checks the two-digit zero
    // padding.
    EXPECT_EQ(JrnFormatLjDate(At(2, 7, 5, 3)), QStringLiteral("1900-01-01 07:05:03"));
}

TEST(JrnDates, ParsesEmptyZeroAndNineteenCharacterTexts)
{
    // A non-zero starting value shows which texts leave the date alone.
    const TDateTime before = At(1000, 1, 2, 3);
    struct Case { const char *Text; TDateTime Expected; };
    const Case cases[] = {
        {"", 0},
        {"0", 0},
        {"2008-02-29 23:59:58", At(Day20080229, 23, 59, 58)},
        {"2008/02/29T23.59.58", At(Day20080229, 23, 59, 58)}, // separators are not examined
        {"2100-01-01 00:00:01", At(Day21000101, 0, 0, 1)},
        // Any other length leaves the date as it was.
        {"2008-02-29", before},
        {"2008-02-29 23:59:5", before},
        {"2008-02-29 23:59:58Z", before},
        {"1", before},
        {"00", before},
        {" ", before},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Text);
        TDateTime d = before;
        JrnParseLjDate(d, QString::fromLatin1(c.Text));
        EXPECT_EQ(d, c.Expected);
    }
}

TEST(JrnDates, ParseRoundTripsWithFormat)
{
    // The samples include the Unix epoch, the last day of year 9999, and 2038-01-19 03:14:08, the
    // first second past the signed 32-bit Unix range.
    for (const char *text : {"2008-02-29 23:59:58", "1970-01-01 00:00:00", "9999-12-31 23:59:59", "2038-01-19 03:14:08"}) {
        TDateTime d = 0;
        JrnParseLjDate(d, QString::fromLatin1(text));
        EXPECT_EQ(JrnFormatLjDate(d), QString::fromLatin1(text));
    }
}

TEST(JrnDates, ParseRaisesOnNonDigitsAndImpossibleDates)
{
    const TDateTime before = At(1000, 1, 2, 3);
    struct Case { QString Text; const char *Part; };
    // Each field is read as an integer before the date is built. A sign, a space or a non-ASCII
    // digit fails with a message quoting that field. Well-formed numbers that make no calendar
    // date fail as an invalid date and time: February 29 in 2007, month 13 or 00, year 0, hour 24,
    // minute 60 or second 60. Every message also quotes the whole text.
    const Case cases[] = {
        {QStringLiteral("20x8-02-29 23:59:58"), "'20x8' is not a valid integer value"},
        {QStringLiteral("2008-02-29 +3:59:58"), "'+3' is not a valid integer value"},
        {QStringLiteral("2008-02-29 23:59: 8"), "' 8' is not a valid integer value"},
        {QStringLiteral("2008-0a-29 23:59:58"), "'0a' is not a valid integer value"},
        {QStringLiteral("2008-02-2\u0669 23:59:58"), "is not a valid integer value"}, // Arabic-Indic nine
        {QStringLiteral("2007-02-29 12:00:00"), "not a valid date and time"},
        {QStringLiteral("2008-13-01 00:00:00"), "not a valid date and time"},
        {QStringLiteral("2008-00-10 00:00:00"), "not a valid date and time"},
        {QStringLiteral("0000-01-01 00:00:00"), "not a valid date and time"},
        {QStringLiteral("2008-02-29 24:00:00"), "not a valid date and time"},
        {QStringLiteral("2008-02-29 23:60:00"), "not a valid date and time"},
        {QStringLiteral("2008-02-29 23:59:60"), "not a valid date and time"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        TDateTime d = before;
        try {
            JrnParseLjDate(d, c.Text);
            ADD_FAILURE() << "nothing raised";
        } catch (const EJrnException &e) {
            EXPECT_TRUE(e.Message().contains(QLatin1String(c.Part))) << e.what();
            EXPECT_TRUE(e.Message().contains(c.Text)) << e.what();
        }
        // A failed parse must not leave a partial result in the target.
        EXPECT_EQ(d, before);
    }
}

TEST(JrnDates, UnixSecondsConvertWithoutZoneShift)
{
    // Seconds from: python3 -c "from datetime import datetime; print(int((datetime(2100,1,1)-datetime(1970,1,1)).total_seconds()))"
    struct Case { qint64 Seconds; TDateTime Date; };
    // Zero seconds and the no-date value 0 map to each other in both directions, not to
    // 1970-01-01. 86400 seconds is day 25570, so the epoch itself is day 25569.
    const Case cases[] = {
        {0, 0},
        {86400, 25570},
        {1204329598, At(Day20080229, 23, 59, 58)},
        {2147483648LL, At(50424, 3, 14, 8)}, // one second past the 32-bit limit
        {4102444801LL, At(Day21000101, 0, 0, 1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Seconds);
        // Starting at 1 shows that the conversion writes every case, including 0.
        TDateTime d = 1;
        JrnUnixToDate(d, c.Seconds);
        // Day numbers built from fractions are compared with a floating tolerance, while the way
        // back must give exact seconds.
        EXPECT_DOUBLE_EQ(d, c.Date);
        EXPECT_EQ(JrnDateToUnix(c.Date), c.Seconds);
    }
    // Unix seconds here are never negative: earlier dates count as 0.
    EXPECT_EQ(JrnDateToUnix(25568), 0); // 1969-12-31
}

TEST(JrnDates, SecondStepsAndClear)
{
    TDateTime d = At(Day20080229, 23, 59, 59);
    // One second past 23:59:59 on the leap day rolls over into 2008-03-01. Two steps back land on
    // 23:59:58, whose Unix value matches the table above.
    JrnIncSecond(d);
    EXPECT_EQ(JrnFormatLjDate(d), QStringLiteral("2008-03-01 00:00:00"));
    JrnDecSecond(d);
    JrnDecSecond(d);
    EXPECT_EQ(JrnFormatLjDate(d), QStringLiteral("2008-02-29 23:59:58"));
    EXPECT_EQ(JrnDateToUnix(d), 1204329598);
    EXPECT_FALSE(JrnIsNoDate(d));
    // JrnClearDate sets the no-date value, which formats as "0".
    JrnClearDate(d);
    EXPECT_TRUE(JrnIsNoDate(d));
    EXPECT_EQ(JrnFormatLjDate(d), QStringLiteral("0"));
}
