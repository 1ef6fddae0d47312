// Time-table entries, day matching and the two schedule evaluations, at chosen moments.

#include "schedule/schedule.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Turns calendar fields into a TDateTime through QDateTime and ToTDateTime, so each test can state
// its moments as readable dates; milliseconds default to zero.
TDateTime At(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return ToTDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms)));
}

// Builds day-of-week settings: each listed number sets DaysOfWeek at that same index, and the
// tests use 1 for Monday (14 December 2026 is a Monday). The list of times becomes the time table
// as given, unsorted and unchecked.
TSchedulingSettings Weekly(std::initializer_list<int> isoDays, QStringList times)
{
    TSchedulingSettings s;
    s.SchedulingType = stDaysOfWeek;
    for (int d : isoDays)
        s.DaysOfWeek[static_cast<size_t>(d)] = true;
    s.TimeTable = std::move(times);
    return s;
}

// Builds day-of-month settings: DaysOfMonth is indexed by the calendar day number itself, so
// selecting the 31st writes index 31.
TSchedulingSettings Monthly(std::initializer_list<int> days, QStringList times)
{
    TSchedulingSettings s;
    s.SchedulingType = stDaysOfMonth;
    for (int d : days)
        s.DaysOfMonth[static_cast<size_t>(d)] = true;
    s.TimeTable = std::move(times);
    return s;
}

// Writing an entry gives the time of day as HH:MM:SS, with milliseconds and any date part dropped.
// Reading an entry gives a fraction of a day.
TEST(TimeTableEntry, WritesAndReadsTimesOfDay)
{
    // The 999 milliseconds are cut off, not rounded, so 09:05:07.999 is written as 09:05:07.
    EXPECT_EQ(TimeToTimeTableEntry(QTime(9, 5, 7, 999)), QStringLiteral("09:05:07"));
    EXPECT_EQ(TimeToTimeTableEntry(QTime(23, 59, 59)), QStringLiteral("23:59:59"));
    // When the input is a full date-time, only its time of day is kept, so one second past
    // midnight on 2 January becomes 00:00:01.
    EXPECT_EQ(TimeToTimeTableEntry(At(2026, 1, 2, 0, 0, 1)), QStringLiteral("00:00:01"));
    // Reading 12 hours out of 24 gives 0.5, and midnight gives 0.0.
    EXPECT_DOUBLE_EQ(TimeTableEntryToTime(QStringLiteral("12:00:00")), 0.5);
    EXPECT_DOUBLE_EQ(TimeTableEntryToTime(QStringLiteral("00:00:00")), 0.0);
    // An entry equals the conversion of the same instant, so "now == start" is exact.
    const TDateTime nine = At(2026, 12, 14, 9, 0, 0);
    EXPECT_EQ(std::floor(nine) + TimeTableEntryToTime(QStringLiteral("09:00:00")), nine);
}

struct MalformedCase {
    const char* name;
    const char* entry;
    friend void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }
};
class MalformedEntry : public ::testing::TestWithParam<MalformedCase> {};
// Each malformed entry must fail in both forms: the throwing conversion raises
// TimeTableEntryError, and the optional form returns no value.
TEST_P(MalformedEntry, IsAConversionError)
{
    const QString entry = QString::fromUtf8(GetParam().entry);
    EXPECT_THROW(TimeTableEntryToTime(entry), TimeTableEntryError);
    EXPECT_FALSE(TryTimeTableEntryToTime(entry).has_value());
}
// The cases cover shape (a one-digit hour, a missing field, wrong separators, a trailing blank,
// non-ASCII input) and range (hour 24, minute 60, second 60). The lambda names each instance after
// its case.
INSTANTIATE_TEST_SUITE_P(Entries, MalformedEntry,
                         ::testing::Values(MalformedCase{"empty", ""}, MalformedCase{"one_digit_hour", "9:00:00"},
                                           MalformedCase{"no_seconds", "09:00"}, MalformedCase{"dashes", "09-00-00"},
                                           MalformedCase{"hour_24", "24:00:00"}, MalformedCase{"minute_60", "12:60:00"},
                                           MalformedCase{"second_60", "12:00:60"}, MalformedCase{"letters", "ab:cd:ef"},
                                           MalformedCase{"trailing_blank", "12:00:00 "},
                                           MalformedCase{"non_ascii_digits", "\xd9\xa1\xd9\xa2:00:00"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct InsertCase {
    const char* name;
    QStringList before;
    const char* entry;
    bool inserted;
    QStringList after;
    friend void PrintTo(const InsertCase& c, std::ostream* os) { *os << c.name; }
};
class TimeTableInsertion : public ::testing::TestWithParam<InsertCase> {};
// InsertTimeTableEntry reports whether it added the entry. The table must stay ascending, and a
// duplicate is refused and leaves the table unchanged.
TEST_P(TimeTableInsertion, KeepsTheTableAscendingWithoutDuplicates)
{
    const InsertCase& c = GetParam();
    QStringList table = c.before;
    EXPECT_EQ(InsertTimeTableEntry(table, QString::fromLatin1(c.entry)), c.inserted);
    EXPECT_EQ(table, c.after);
}
// The entry goes into an empty table, at the end, at the front, in the middle, and once as a
// duplicate. Inserting 07:59:59 in front of 08:00:00 checks that the order is exact to the second.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimeTableInsertion,
    ::testing::Values(InsertCase{"empty", {}, "10:00:00", true, {"10:00:00"}},
                      InsertCase{"last", {"08:00:00", "09:00:00"}, "10:00:00", true, {"08:00:00", "09:00:00", "10:00:00"}},
                      InsertCase{"first", {"08:00:00", "09:00:00"}, "07:59:59", true, {"07:59:59", "08:00:00", "09:00:00"}},
                      InsertCase{"middle", {"08:00:00", "09:00:00", "11:00:00"}, "10:00:00", true,
                                 {"08:00:00", "09:00:00", "10:00:00", "11:00:00"}},
                      InsertCase{"duplicate", {"08:00:00", "09:00:00"}, "09:00:00", false, {"08:00:00", "09:00:00"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DayMatching, MonthDaysMatchOnlyInMonthsThatHaveThem)
{
    const TSchedulingSettings s = Monthly({29, 30, 31}, {"10:00:00"});
    // April has no 31st, so QDate builds an invalid date, and it must not match even though day 31
    // is selected.
    EXPECT_FALSE(DayMatches(s, QDate(2027, 4, 31)));  // invalid date: April has no 31st
    // In April 2027 only the 29th and 30th match. The day number is printed if a check fails.
    for (int d = 1; d <= 30; ++d)
        EXPECT_EQ(DayMatches(s, QDate(2027, 4, d)), d >= 29) << d;
    // 2027 is not a leap year, and the 28th is not selected. February 2028 does have a 29th, and
    // it matches.
    EXPECT_FALSE(DayMatches(s, QDate(2027, 2, 28)));
    EXPECT_TRUE(DayMatches(s, QDate(2028, 2, 29)));
    EXPECT_TRUE(DayMatches(s, QDate(2027, 5, 31)));
    // With the type set to disabled, DayMatches returns false even on a day that is selected.
    TSchedulingSettings disabled = s;
    disabled.SchedulingType = stDisabled;
    EXPECT_FALSE(DayMatches(disabled, QDate(2027, 5, 31)));
    // Asked on 1 April, no day of April counts for the 31st.
    const TSchedulingSettings only31 = Monthly({31}, {"10:00:00"});
    // 1 April plus 29 days is 30 April, the last day of the month, so no 31st falls inside that
    // range.
    EXPECT_FALSE(IsScheduledXDaysFromNow(only31, 29, At(2027, 4, 1, 12, 0, 0)));
    // From 30 April at 23:00, the latest 10:00 on a 31st is 31 March.
    EXPECT_EQ(GetDateTimeOfNearestPastTask(only31, At(2027, 4, 30, 23, 0, 0)), At(2027, 3, 31, 10, 0, 0));
}

TEST(ScheduleEvaluation, MondayAtNineAskedAtNineSharp)
{
    const TSchedulingSettings s = Weekly({1}, {"09:00:00"});
    const TDateTime nine = At(2026, 12, 14, 9, 0, 0); // a Monday
    EXPECT_FALSE(IsScheduledXDaysFromNow(s, 0, nine)) << "a start at this instant is not later today";
    // At exactly 09:00 the nearest past start is a week earlier. So a start equal to now counts
    // neither as later today nor as past.
    EXPECT_EQ(GetDateTimeOfNearestPastTask(s, nine), At(2026, 12, 7, 9, 0, 0));
    // One second before nine, today's start is still ahead.
    EXPECT_TRUE(IsScheduledXDaysFromNow(s, 0, At(2026, 12, 14, 8, 59, 59)));
    // One millisecond after nine, today's start has become the nearest past one.
    EXPECT_EQ(GetDateTimeOfNearestPastTask(s, At(2026, 12, 14, 9, 0, 0, 1)), nine);
}

TEST(ScheduleEvaluation, LatestStartBeforeNowAmongSeveralTimes)
{
    const TSchedulingSettings s = Weekly({1, 3}, {"06:00:00", "12:00:00", "18:00:00"});
    // At 13:00 on Wednesday the latest start is that day's 12:00, not its 06:00.
    EXPECT_EQ(GetDateTimeOfNearestPastTask(s, At(2026, 12, 16, 13, 0, 0)), At(2026, 12, 16, 12, 0, 0)); // Wednesday
    // At 05:00 on Wednesday no start has happened yet that day, so the result falls back to
    // Monday's last time, 18:00.
    EXPECT_EQ(GetDateTimeOfNearestPastTask(s, At(2026, 12, 16, 5, 0, 0)), At(2026, 12, 14, 18, 0, 0));
    // Tuesday is not selected, so late Tuesday also gives Monday at 18:00.
    EXPECT_EQ(GetDateTimeOfNearestPastTask(s, At(2026, 12, 15, 23, 0, 0)), At(2026, 12, 14, 18, 0, 0));
    // A table that arrives unsorted from a file still gives the latest start; a damaged entry
    // is skipped instead of stopping the evaluation.
    TSchedulingSettings messy = s;
    messy.TimeTable = QStringList{"18:00:00", "bad", "06:00:00", "12:00:00"};
    // The unsorted table holding "bad" gives the same 12:00 that the sorted table gives.
    EXPECT_EQ(GetDateTimeOfNearestPastTask(messy, At(2026, 12, 16, 13, 0, 0)), At(2026, 12, 16, 12, 0, 0));
}

TEST(ScheduleEvaluation, DaysWithoutTimesAreScheduledButNeverDue)
{
    const TSchedulingSettings s = Weekly({2}, {});
    const TDateTime monday = At(2026, 12, 14, 12, 0, 0);
    // Monday plus one day is Tuesday, which is selected, so the answer is true even though Tuesday
    // has no times.
    EXPECT_TRUE(IsScheduledXDaysFromNow(s, 1, monday));
    EXPECT_FALSE(IsScheduledXDaysFromNow(s, 0, monday));
    // 0.0 is the result that means there is no past start.
    EXPECT_EQ(GetDateTimeOfNearestPastTask(s, monday), 0.0);
}

TEST(ScheduleEvaluation, TodayIsFalseOnceTodaysOnlyTimeHasPassed)
{
    const TSchedulingSettings s = Weekly({1}, {"08:00:00"});
    EXPECT_TRUE(IsScheduledXDaysFromNow(s, 0, At(2026, 12, 14, 7, 0, 0)));
    // One second after today's only time, today no longer counts as scheduled.
    EXPECT_FALSE(IsScheduledXDaysFromNow(s, 0, At(2026, 12, 14, 8, 0, 1)));
    // Five days after Monday is Saturday, which is not selected.
    EXPECT_FALSE(IsScheduledXDaysFromNow(s, 5, At(2026, 12, 14, 8, 0, 1)));
    // Seven days on is the next Monday, whose 08:00 still lies ahead.
    EXPECT_TRUE(IsScheduledXDaysFromNow(s, 7, At(2026, 12, 14, 8, 0, 1)));
}

TEST(ScheduleEvaluation, NothingOutsideTheHundredDayWindowOrWithoutMatchingDays)
{
    // Day 31 only, asked on 30 December: the nearest past 31st (30 November does not exist)
    // is 31 October, 60 days back, inside the window.
    const TSchedulingSettings s31 = Monthly({31}, {"10:00:00"});
    EXPECT_EQ(GetDateTimeOfNearestPastTask(s31, At(2026, 12, 30, 12, 0, 0)), At(2026, 10, 31, 10, 0, 0));
    const TSchedulingSettings none = Weekly({}, {"10:00:00"});
    // An empty day list matches no day: there is no past start, and nothing is scheduled ten days
    // ahead.
    EXPECT_EQ(GetDateTimeOfNearestPastTask(none, At(2026, 12, 30, 12, 0, 0)), 0.0);
    EXPECT_FALSE(IsScheduledXDaysFromNow(none, 10, At(2026, 12, 30, 12, 0, 0)));
    // The disabled type takes every day (the scheduler never asks for disabled jobs).
    TSchedulingSettings disabled = none;
    disabled.SchedulingType = stDisabled;
    // At 09:00 on 30 December, today's 10:00 is still ahead, so the nearest past start is
    // yesterday's 10:00.
    EXPECT_EQ(GetDateTimeOfNearestPastTask(disabled, At(2026, 12, 30, 9, 0, 0)), At(2026, 12, 29, 10, 0, 0));
    // The disabled type still gives false when asked about a day ten days ahead.
    EXPECT_FALSE(IsScheduledXDaysFromNow(disabled, 10, At(2026, 12, 30, 9, 0, 0)));
}

TEST(ScheduleEvaluation, WholeSecondsAreTruncated)
{
    const TDateTime t = At(2026, 12, 14, 10, 0, 0);
    // WholeSecondsBetween(later, earlier) truncates: 4999 ms gives 4 and 5000 ms gives 5. Three
    // days give 3 × 86400 = 259200 seconds.
    EXPECT_EQ(WholeSecondsBetween(t + 4999 * kOneMSec, t), 4);
    EXPECT_EQ(WholeSecondsBetween(t + 5000 * kOneMSec, t), 5);
    EXPECT_EQ(WholeSecondsBetween(t + 3 * 86400 * kOneSecond, t), 3 * 86400);
}

} // namespace
} // namespace corvane
