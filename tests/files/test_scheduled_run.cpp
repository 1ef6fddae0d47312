// The scheduler tick starting a real files job at its scheduled second, on a set clock: the
// timing the headless scheduler loop and the window's timer rely on, without waiting for it.

#include "files_fixture.h"

#include "platform/elevation.h"
#include "platform/sleepinhibit.h"
#include "schedule/dispatcher.h"

namespace corvane::testing {
namespace {

class NoSleepInhibitor final : public platform::SleepInhibitor {
public:
    bool BlockSleep() override { return true; }
    void AllowSleep() override {}
};

class ScheduledRun : public FilesTest {
protected:
    TTickReport TickAt(const QDateTime& when, TJob& job)
    {
        clock_.set(when);
        TJob* jobs[] = {&job};
        return dispatcher_.Tick(std::span<TJob* const>(jobs));
    }

    NoSleepInhibitor sleep_;
    std::unique_ptr<platform::ElevationLauncher> elevation_ = platform::CreateNoElevationLauncher();
    SchedulerHost host_;
    Dispatcher dispatcher_{engine_, sleep_, *elevation_, host_};
};

TEST_F(ScheduledRun, StartsAtTheScheduledSecondAndNamesTheBackupByIt)
{
    Write(QStringLiteral("a.txt"), "a");
    auto job = NewJob();
    job->OptionsToJobOptions();
    const QDate day = clock_.now().date();
    job->SchedulingSettings.SchedulingType = stDaysOfWeek;
    job->SchedulingSettings.DaysOfWeek.fill(true);
    job->SchedulingSettings.TimeTable = {QStringLiteral("14:30:00")};
    job->SchedulingSettings.LastModificationDateTime = ToTDateTime(QDateTime(day, QTime(9, 0, 0)));

    EXPECT_TRUE(TickAt(QDateTime(day, QTime(14, 29, 59)), *job).Started.empty());
    EXPECT_EQ(job->JobStatus.load(), jsNone);

    // The loop wakes just after each whole second.
    const TTickReport due = TickAt(QDateTime(day, QTime(14, 30, 0, 20)), *job);
    ASSERT_EQ(due.MadeDue, std::vector<int>{0});
    ASSERT_EQ(due.Started, std::vector<int>{0});
    job->WaitForWorkerThread();
    ASSERT_EQ(job->JobStatus.load(), jsNone);
    EXPECT_EQ(job->LastJobResult.ErrorsCount.load(), 0) << Log(*job).toStdString();

    // Later ticks of the same day start nothing: the run is newer than the slot.
    EXPECT_TRUE(TickAt(QDateTime(day, QTime(14, 30, 1)), *job).Started.empty());
    EXPECT_TRUE(TickAt(QDateTime(day, QTime(23, 0, 0)), *job).Started.empty());

    const QStringList points = Points(*job);
    ASSERT_EQ(points.size(), 1);
    EXPECT_TRUE(points.first().contains(QStringLiteral("14;30;00"))) << points.first().toStdString();
}

TEST_F(ScheduledRun, AMissedStartRunsLateOnlyWhenTheJobAsksForIt)
{
    Write(QStringLiteral("a.txt"), "a");
    for (const bool catchUp : {false, true}) {
        auto job = NewJob(catchUp ? QStringLiteral("CatchUp") : QStringLiteral("Strict"));
        job->OptionsToJobOptions();
        const QDate day = clock_.now().date();
        job->SchedulingSettings.SchedulingType = stDaysOfWeek;
        job->SchedulingSettings.DaysOfWeek.fill(true);
        job->SchedulingSettings.TimeTable = {QStringLiteral("08:00:00")};
        job->SchedulingSettings.LastModificationDateTime = ToTDateTime(QDateTime(day.addDays(-1), QTime(9, 0, 0)));
        job->SchedulingSettings.RunJobAsSoonAsPossibleAfterAScheduledStartIsMissed = catchUp;
        // The machine slept through 08:00 and wakes at 08:00:07.
        const TTickReport r = TickAt(QDateTime(day, QTime(8, 0, 7)), *job);
        EXPECT_EQ(r.Started.size(), catchUp ? 1u : 0u) << (catchUp ? "catch-up" : "strict");
        job->WaitForWorkerThread();
    }
}

} // namespace
} // namespace corvane::testing
