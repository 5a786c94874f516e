// Dates in the texts a MultiValue host writes, read for sorting.
//
// The forms a host writes are read in every locale, month names in any
// case:
//   "15 NOV 2004", "15-NOV-2004", "15NOV04"   day, month name, year
//   "Dec 13, 2004", "December 13 2004"         month name, day, year
//   "11/15/2004", "11-15-04"                   month, day, year; day first
//                                              where the locale writes the
//                                              day before the month; the
//                                              other order when only it
//                                              makes a date
//   "2004-12-13", "2004/12/13"                 year, month, day
// each alone, followed by a time of day ("09:00", "9:00:30", "1:05 PM",
// "09:30:00.250"; "T" may join a year-first date and its time), or
// preceded by one ("10:15:32 13 DEC 2004"). A two-digit year is 1930 to
// 2029. Then the locale's own short and long date formats, each with two-
// and four-digit years, alone or followed by the locale's times of day.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <optional>

namespace zel::msg {

// The date and time of day the text holds; nothing when it holds no date.
std::optional<QDateTime> readHostDate(const QString& text, const QLocale& locale);

// Whether the locale writes the day before a month number in its short
// date format (it then reads "11/12/2004" as 11 December).
bool writesDayFirst(const QLocale& locale);

} // namespace zel::msg
