#pragma once
// Date-times in our records are doubles: days since 1899-12-30 in local time, the time of day
// as the fraction, 0 meaning "never".

#include <QDateTime>

namespace corvane {

using TDateTime = double;

TDateTime ToTDateTime(const QDateTime& local);
QDateTime FromTDateTime(TDateTime value);
class Clock;
TDateTime NowTDateTime(const Clock& clock);

// One second and one millisecond as fractions of a day.
inline constexpr double kOneSecond = 1.0 / 86400.0;
inline constexpr double kOneMSec = 1.0 / 86400000.0;

// The stamp in front of run-log lines: the locale's long time format (without a time zone).
QString RunLogTimeStampText(const QDateTime& when);
// The stamp of events-log and history lines: the locale's short date, a blank, the long time.
QString DateTimeStampText(const QDateTime& when);

} // namespace corvane
