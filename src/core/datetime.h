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

} // namespace corvane
