#include "schedule/schedule.h"

#include <cmath>
#include <vector>

namespace corvane {

namespace {

const QDate kEpoch(1899, 12, 30);

QString TwoDigits(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

// Day number of a date-time (dates after the epoch only, which is all "now" can be).
double DayOf(TDateTime t) { return std::floor(t); }

QDate DateOfDay(double day) { return kEpoch.addDays(static_cast<qint64>(day)); }

bool ParseTwoDigits(const QString& entry, int at, int& out)
{
    const QChar a = entry.at(at), b = entry.at(at + 1);
    if (!a.isDigit() || !b.isDigit() || a.unicode() > '9' || b.unicode() > '9')
        return false;
    out = (a.unicode() - '0') * 10 + (b.unicode() - '0');
    return true;
}

// The entries of a time table as day fractions, the malformed ones left out.
std::vector<double> EntryTimes(const QStringList& table)
{
    std::vector<double> out;
    out.reserve(static_cast<size_t>(table.size()));
    for (const QString& e : table)
        if (const auto t = TryTimeTableEntryToTime(e))
            out.push_back(*t);
    return out;
}

} // namespace

QString TimeToTimeTableEntry(const QTime& t)
{
    return TwoDigits(t.hour()) + QLatin1Char(':') + TwoDigits(t.minute()) + QLatin1Char(':') +
           TwoDigits(t.second());
}

QString TimeToTimeTableEntry(TDateTime t)
{
    const QDateTime dt = FromTDateTime(t);
    return TimeToTimeTableEntry(dt.isValid() ? dt.time() : QTime(0, 0));
}

std::optional<double> TryTimeTableEntryToTime(const QString& entry)
{
    int h = 0, m = 0, s = 0;
    if (entry.size() != 8 || entry.at(2) != QLatin1Char(':') || entry.at(5) != QLatin1Char(':') ||
        !ParseTwoDigits(entry, 0, h) || !ParseTwoDigits(entry, 3, m) || !ParseTwoDigits(entry, 6, s) ||
        h > 23 || m > 59 || s > 59)
        return std::nullopt;
    // The same arithmetic as the conversion of "now", so an entry equal to the current second
    // compares equal, not a rounding error apart.
    const qint64 ms = (static_cast<qint64>(h) * 3600 + m * 60 + s) * 1000;
    return static_cast<double>(ms) / 86400000.0;
}

double TimeTableEntryToTime(const QString& entry)
{
    if (const auto t = TryTimeTableEntryToTime(entry))
        return *t;
    throw TimeTableEntryError("not a valid time-table entry: " + entry.toStdString());
}

bool DayMatches(const TSchedulingSettings& s, const QDate& day)
{
    switch (s.SchedulingType) {
    case stDaysOfWeek:
        return s.DaysOfWeek[static_cast<size_t>(day.dayOfWeek())];
    case stDaysOfMonth:
        return s.DaysOfMonth[static_cast<size_t>(day.day())];
    default:
        return false;
    }
}

bool IsScheduledXDaysFromNow(const TSchedulingSettings& s, int DaysCount, TDateTime now)
{
    if (s.SchedulingType != stDaysOfWeek && s.SchedulingType != stDaysOfMonth)
        return false;
    const double today = DayOf(now);
    const QDate todayDate = DateOfDay(today);
    if (DayMatches(s, todayDate)) {
        for (const QString& e : s.TimeTable) {
            const auto t = TryTimeTableEntryToTime(e);
            if (t && today + *t > now)
                return true;
        }
    }
    for (int i = 1; i <= DaysCount; ++i)
        if (DayMatches(s, todayDate.addDays(i)))
            return true;
    return false;
}

TDateTime GetDateTimeOfNearestPastTask(const TSchedulingSettings& s, TDateTime now)
{
    const std::vector<double> times = EntryTimes(s.TimeTable);
    if (times.empty())
        return 0;
    const double today = DayOf(now);
    const QDate todayDate = DateOfDay(today);
    const bool everyDay = s.SchedulingType == stDisabled;
    for (int j = 0; j <= 100; ++j) {
        if (!everyDay && !DayMatches(s, todayDate.addDays(-j)))
            continue;
        const double day = today - j;
        // The latest start of the day that lies before now; the editors keep the table sorted,
        // but a table read from a file may not be.
        double best = 0;
        bool found = false;
        for (const double t : times) {
            const double start = day + t;
            if (start < now && (!found || start > best)) {
                best = start;
                found = true;
            }
        }
        if (found)
            return best;
    }
    return 0;
}

bool InsertTimeTableEntry(QStringList& timeTable, const QString& entry)
{
    if (timeTable.contains(entry))
        return false;
    // Fixed-width "hh:nn:ss" entries order as text does.
    if (timeTable.isEmpty() || entry > timeTable.last()) {
        timeTable.append(entry);
        return true;
    }
    if (entry < timeTable.first()) {
        timeTable.prepend(entry);
        return true;
    }
    for (qsizetype i = 1; i < timeTable.size(); ++i) {
        if (timeTable.at(i) > entry && timeTable.at(i - 1) < entry) {
            timeTable.insert(i, entry);
            return true;
        }
    }
    // Only an unsorted table gets here; keep the entry rather than lose it.
    timeTable.append(entry);
    return true;
}

qint64 WholeSecondsBetween(TDateTime later, TDateTime earlier)
{
    const double ms = std::fabs(later - earlier) * 86400000.0;
    return static_cast<qint64>(std::llround(ms)) / 1000;
}

} // namespace corvane
