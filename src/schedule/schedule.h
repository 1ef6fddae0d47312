#pragma once
// When a job starts by itself: the time-table entry format, which days match, and the two
// evaluations the rest of the program asks for (scheduled within the next days; the latest
// scheduled start before now). All of it is pure given "now".

#include "core/datetime.h"
#include "model/job.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QTime>
#include <optional>
#include <stdexcept>

namespace corvane {

// A time-table entry that is not "hh:nn:ss" with a valid time of day.
class TimeTableEntryError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// "hh:nn:ss" of the time of day of t; milliseconds dropped.
QString TimeToTimeTableEntry(const QTime& t);
QString TimeToTimeTableEntry(TDateTime t);

// The time of day of an entry as a fraction of a day (0 <= t < 1). Throws TimeTableEntryError
// on a malformed entry; TryTimeTableEntryToTime returns nothing instead.
double TimeTableEntryToTime(const QString& entry);
std::optional<double> TryTimeTableEntryToTime(const QString& entry);

// Whether the day is one of the job's days (never for stDisabled; day 31 never in April).
bool DayMatches(const TSchedulingSettings& s, const QDate& day);

bool IsScheduledXDaysFromNow(const TSchedulingSettings& s, int DaysCount, TDateTime now);
// now is read once by the caller. Entries that are not valid times are skipped: one damaged
// entry must not stop every other start of the job.
TDateTime GetDateTimeOfNearestPastTask(const TSchedulingSettings& s, TDateTime now);

// The wizards' ordered insertion; false (and nothing changed) when the entry is already there
// (the wizard then warns "Record already exists").
bool InsertTimeTableEntry(QStringList& timeTable, const QString& entry);

// Whole seconds from earlier to later, truncated (4.999 s is 4).
qint64 WholeSecondsBetween(TDateTime later, TDateTime earlier);

} // namespace corvane
