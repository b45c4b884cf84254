#pragma once
// The engine's date texts and small date routines. Dates are the naive
// TDateTime of the foundation (0 = no date); nothing here goes through a time
// zone. The text form, used by journal files, server answers and log texts,
// is "yyyy-mm-dd hh:nn:ss", with "0" for no date.

#include "ZoUtils.h"

//! "0" for no date, else "yyyy-mm-dd hh:nn:ss".
QString JrnFormatLjDate(TDateTime Date);
//! "" and "0" give no date; a 19-character text is read by position (the
//! separators are not examined); any other text leaves Date unchanged.
//! Throws EJrnException on a non-digit field or an impossible date.
void JrnParseLjDate(TDateTime &Date, const QString &Text);
//! Whether Date is the "no date" value 0.
bool JrnIsNoDate(TDateTime Date);
//! Seconds after 1970-01-01 00:00 as a date; 0 gives no date.
void JrnUnixToDate(TDateTime &Date, qint64 Seconds);
//! Seconds after 1970-01-01 00:00, rounded; 0 for no date and earlier dates.
qint64 JrnDateToUnix(TDateTime Date);
//! Date one second later.
void JrnIncSecond(TDateTime &Date);
//! Date one second earlier.
void JrnDecSecond(TDateTime &Date);
//! Date := no date.
void JrnClearDate(TDateTime &Date);
