#include "core/datetime.h"

#include "core/clock.h"

#include <QTimeZone>
#include <cmath>

namespace corvane {

namespace {
const QDate kEpoch(1899, 12, 30);
}

const Clock& systemClock()
{
    static const SystemClock clock;
    return clock;
}

TDateTime ToTDateTime(const QDateTime& local)
{
    if (!local.isValid())
        return 0.0;
    const QDateTime l = local.toLocalTime();
    const double days = static_cast<double>(kEpoch.daysTo(l.date()));
    const double frac = static_cast<double>(l.time().msecsSinceStartOfDay()) / 86400000.0;
    // Before the epoch the fraction counts away from zero, as the record format has it.
    return days >= 0 ? days + frac : days - frac;
}

QDateTime FromTDateTime(TDateTime value)
{
    if (!std::isfinite(value) || value < -693593.0 || value > 2958466.0)
        return {};
    const double whole = std::trunc(value);
    const double frac = std::fabs(value - whole);
    auto ms = static_cast<qint64>(std::llround(frac * 86400000.0));
    QDate date = kEpoch.addDays(static_cast<qint64>(whole));
    if (ms >= 86400000) {
        ms -= 86400000;
        date = date.addDays(1);
    }
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)));
}

TDateTime NowTDateTime(const Clock& clock) { return ToTDateTime(clock.now()); }

} // namespace corvane
