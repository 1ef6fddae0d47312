#include "core/datetime.h"

#include "core/clock.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>
#include <cmath>

namespace corvane {

namespace {
const QDate kEpoch(1899, 12, 30);

// Qt's long time format carries the time zone ("14:05:09 UTC"); our log lines never did, and
// the stamp of a line is read as local time anyway.
QString LongTimeFormatWithoutZone(const QLocale& locale)
{
    static const QRegularExpression zone(QStringLiteral("\\s*\\bt+\\b\\s*"));
    QString format = locale.timeFormat(QLocale::LongFormat);
    format.replace(zone, QStringLiteral(" "));
    return format.trimmed();
}
} // namespace

QString RunLogTimeStampText(const QDateTime& when)
{
    const QLocale locale = QLocale::system();
    return locale.toString(when.time(), LongTimeFormatWithoutZone(locale));
}

QString DateTimeStampText(const QDateTime& when)
{
    const QLocale locale = QLocale::system();
    return locale.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ') + RunLogTimeStampText(when);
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
