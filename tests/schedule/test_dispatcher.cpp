// The scheduler tick with a set clock, stand-in job kinds, and recording fakes for the system
// services (sleep lock, elevated restart) and the window.

#include "schedule/dispatcher.h"
#include "support/fakejob.h"
#include "schedule/schedule.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <stdexcept>

namespace corvane {
namespace {

using testing::FakeJob;

// Counts each call to block and release sleep. `held` shows the current state, so tests can check
// that a block is asked once across ticks and released later.
class RecordingSleep final : public platform::SleepInhibitor {
public:
    bool BlockSleep() override
    {
        ++blocks;
        held = true;
        // Always reports that the block was taken.
        return true;
    }
    void AllowSleep() override
    {
        ++releases;
        held = false;
    }
    int blocks = 0, releases = 0;
    bool held = false;
};

// Answers at once (succeed or not), or, with `answerLater`, leaves the request pending until
// the test sets `laterAnswer`, as a user who takes a while at the password prompt.
class ScriptedElevation final : public platform::ElevationLauncher {
public:
    // Reads `laterAnswer` from its owner on every Poll, so a test that changes `laterAnswer` after
    // the request was made changes what the next tick sees. The fixture declares `elevation`
    // before `dispatcher`, so the launcher is destroyed after the dispatcher and any request it
    // still holds.
    struct LaterRequest final : platform::ElevationRequest {
        explicit LaterRequest(const ScriptedElevation& owner) : owner(owner) {}
        platform::ElevationState Poll() override { return owner.laterAnswer; }
        const ScriptedElevation& owner;
    };
    std::unique_ptr<platform::ElevationRequest> RequestElevatedRestart(const QStringList& arguments) override
    {
        // Each request is recorded as one space-joined string, which the tests compare whole, e.g.
        // "/backup My job" or "/admin /hide".
        requests.append(arguments.join(QLatin1Char(' ')));
        if (answerLater)
            return std::make_unique<LaterRequest>(*this);
        // The immediate answer is Running when `succeed` is set and Refused otherwise.
        return platform::AnsweredElevationRequest(succeed ? platform::ElevationState::Running
                                                          : platform::ElevationState::Refused);
    }
    bool succeed = false;
    bool answerLater = false;
    // Starts as Pending, so a deferred request stays unanswered until a test sets Running or
    // Refused.
    platform::ElevationState laterAnswer = platform::ElevationState::Pending;
    QStringList requests;
};

// Records each timer enable or disable in call order, so a test can assert the exact sequence,
// e.g. {false} when the shutdown countdown opens, or an empty list when nothing touched the timer.
class RecordingHost final : public SchedulerHost {
public:
    void SetSchedulerTimerEnabled(bool enabled) override { timer.append(enabled); }
    void CloseForElevatedRestart() override { ++closes; }
    void ShowShutdownCountdown() override { ++countdowns; }
    // The automatic-restart test sets this and then expects "/hide" to be added to "/admin".
    bool StartedHidden() const override { return hidden; }
    QList<bool> timer;
    int closes = 0, countdowns = 0;
    bool hidden = false;
};

// Monday 14 December 2026.
QDateTime Monday(int h, int m, int s, int ms = 0) { return QDateTime(QDate(2026, 12, 14), QTime(h, m, s, ms)); }

class DispatcherTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so clock, sleep, elevation and host all exist before
    // engine and dispatcher take references to them. The clock starts at Monday 08:00, before
    // every start the tests schedule.
    DispatcherTest() : clock(Monday(8, 0, 0)), engine(clock), dispatcher(engine, sleep, elevation, host)
    {
        engine.flags.elevated = true; // most cases are not about the restart
        // With this option off, sleep blocking follows only waiting or running jobs. The sleep
        // tests switch it on when they need the schedule to count.
        engine.options.Update([&](TOptions& o) { o.General.BlockSleepModeifJobIsScheduled = false; });
    }

    FakeJob& AddJob(const QString& name, TJobKind kind = TJobKind::FilesAndFolders)
    {
        // Jobs are held by unique_ptr, so the references that AddJob returns stay valid when the
        // vector grows.
        jobs.push_back(std::make_unique<FakeJob>(engine, name, kind));
        // The job gets the fixture clock. Tests move that clock with clock.set before Finish or
        // Cancel, so those happen at a chosen instant.
        jobs.back()->SetClock(clock);
        return *jobs.back();
    }
    // Every day at the given times, schedule saved long before.
    FakeJob& AddDaily(const QString& name, QStringList times, TJobKind kind = TJobKind::FilesAndFolders)
    {
        FakeJob& job = AddJob(name, kind);
        job.SchedulingSettings.SchedulingType = stDaysOfWeek;
        job.SchedulingSettings.DaysOfWeek.fill(true);
        job.SchedulingSettings.TimeTable = std::move(times);
        // The save time is thirty days before the test day, so no start on the test day comes
        // before the schedule was saved.
        job.SchedulingSettings.LastModificationDateTime = ToTDateTime(Monday(0, 0, 0).addDays(-30));
        return job;
    }
    // Moves the shared clock, then ticks. Tick below ticks at whatever time the clock already
    // shows.
    TTickReport TickAt(const QDateTime& t)
    {
        clock.set(t);
        return dispatcher.TickOver(jobs);
    }
    TTickReport Tick() { return dispatcher.TickOver(jobs); }

    ManualClock clock;
    RecordingSleep sleep;
    ScriptedElevation elevation;
    RecordingHost host;
    EngineContext engine;
    Dispatcher dispatcher;
    std::vector<std::unique_ptr<FakeJob>> jobs;
};

// ---- the due test ---------------------------------------------------------------------------

struct DueCase {
    // Used by PrintTo and by the name generator, so each case shows up under this name.
    const char* name;
    QDateTime tick;
    bool catchUp;
    qint64 modifiedSecsAfterStart; // schedule saved this long after the 10:00 start (<0: before)
    bool expectStarted;
    friend void PrintTo(const DueCase& c, std::ostream* os) { *os << c.name; }
};

class DueTest : public DispatcherTest, public ::testing::WithParamInterface<DueCase> {};

// One daily 10:00 job, one tick. The cases pin the start window. 09:59:59.999 and exactly 10:00:00
// do not start. 10:00:04.999 starts. 10:00:05 starts only with catch-up. A start that came before
// the schedule's save time never starts, even with catch-up.
TEST_P(DueTest, StartsOnlyWhatIsDue)
{
    const DueCase& c = GetParam();
    FakeJob& job = AddDaily(QStringLiteral("daily"), {"10:00:00"});
    job.SchedulingSettings.RunJobAsSoonAsPossibleAfterAScheduledStartIsMissed = c.catchUp;
    // Overrides the thirty-days-early save time that AddDaily set. For example, -3600 means the
    // schedule was saved at 09:00.
    job.SchedulingSettings.LastModificationDateTime = ToTDateTime(Monday(10, 0, 0).addSecs(c.modifiedSecsAfterStart));
    const TTickReport r = TickAt(c.tick);
    EXPECT_EQ(job.backups, c.expectStarted ? 1 : 0);
    EXPECT_EQ(job.JobStatus.load(), c.expectStarted ? jsRunning : jsNone);
    EXPECT_EQ(r.Started.size(), c.expectStarted ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DueTest,
    ::testing::Values(DueCase{"before_the_time", Monday(9, 59, 59, 999), false, -3600, false},
                      DueCase{"at_the_instant", Monday(10, 0, 0), false, -3600, false},
                      DueCase{"four_seconds_late", Monday(10, 0, 4, 999), false, -3600, true},
                      DueCase{"five_seconds_late", Monday(10, 0, 5), false, -3600, false},
                      DueCase{"five_seconds_late_catch_up", Monday(10, 0, 5), true, -3600, true},
                      DueCase{"days_late_catch_up", Monday(10, 0, 0).addDays(3).addSecs(-60), true,
                              -3600 * 24 * 10, true},
                      DueCase{"saved_two_seconds_after_start", Monday(10, 0, 3), false, 2, false},
                      DueCase{"saved_two_seconds_after_start_catch_up", Monday(10, 0, 3), true, 2, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The first tick at 10:00:01 starts the job. The job finishes at 10:00:02. The tick at 10:00:03 is
// still within five seconds of 10:00, yet that start is not taken a second time.
TEST_F(DispatcherTest, AStartIsTakenOnlyOnce)
{
    FakeJob& job = AddDaily(QStringLiteral("daily"), {"10:00:00"});
    TickAt(Monday(10, 0, 1));
    ASSERT_EQ(job.backups, 1);
    clock.set(Monday(10, 0, 2));
    job.Finish();
    TickAt(Monday(10, 0, 3));
    EXPECT_EQ(job.backups, 1);
    EXPECT_EQ(job.JobStatus.load(), jsNone);
}

// The busy job and only-one-at-a-time make the due job wait. Cancelling it, then ticking after the
// busy job ends and again an hour later, does not queue the same 10:00 start again, even with
// catch-up on.
TEST_F(DispatcherTest, ACancelledWaitingJobIsNotMadeDueAgainForTheSameStart)
{
    engine.options.Update([&](TOptions& o) { o.Processing.RunOnlyOneJobAtATime = true; });
    FakeJob& busy = AddJob(QStringLiteral("busy"));
    busy.JobStatus = jsRunning;
    FakeJob& job = AddDaily(QStringLiteral("daily"), {"10:00:00"});
    job.SchedulingSettings.RunJobAsSoonAsPossibleAfterAScheduledStartIsMissed = true;
    TickAt(Monday(10, 0, 1));
    ASSERT_EQ(job.JobStatus.load(), jsWaiting);
    clock.set(Monday(10, 0, 2));
    job.Cancel();
    busy.Finish();
    TickAt(Monday(10, 0, 3));
    TickAt(Monday(11, 0, 0));
    EXPECT_EQ(job.JobStatus.load(), jsNone);
    EXPECT_EQ(job.backups, 0);
}

// ---- dispatch rules ----------------------------------------------------------------------------

TEST_F(DispatcherTest, OneJobPerCloudServiceAtATime)
{
    // Builds a waiting cloud job. Only the service name differs between the three jobs.
    auto cloud = [&](const QString& name, const QString& service) -> FakeJob& {
        FakeJob& j = AddJob(name);
        j.DestinationSettings.DestinationType = dtCloud;
        j.DestinationSettings.Cloud.ServiceName = service;
        j.JobStatus = jsWaiting;
        return j;
    };
    FakeJob& first = cloud(QStringLiteral("a"), QStringLiteral("DropBox"));
    FakeJob& second = cloud(QStringLiteral("b"), QStringLiteral("DropBox"));
    FakeJob& other = cloud(QStringLiteral("c"), QStringLiteral("Google Drive"));
    // In one tick, "a" takes DropBox and "b" waits behind it. "c" uses another service, so it
    // starts in the same tick.
    Tick();
    EXPECT_EQ(first.JobStatus.load(), jsRunning);
    EXPECT_EQ(second.JobStatus.load(), jsWaiting);
    EXPECT_EQ(other.JobStatus.load(), jsRunning) << "another service starts in the same tick";
    Tick();
    EXPECT_EQ(second.JobStatus.load(), jsWaiting) << "still waiting while the first runs";
    first.Finish();
    Tick();
    EXPECT_EQ(second.JobStatus.load(), jsRunning);
}

// Three jobs are due at the same instant with only one allowed to run. They start in the order
// they were added, one per tick after the previous one finishes.
TEST_F(DispatcherTest, OneJobAtATimeRunsDueJobsInCatalogueOrder)
{
    engine.options.Update([&](TOptions& o) { o.Processing.RunOnlyOneJobAtATime = true; });
    FakeJob& a = AddDaily(QStringLiteral("a"), {"10:00:00"});
    FakeJob& b = AddDaily(QStringLiteral("b"), {"10:00:00"});
    FakeJob& c = AddDaily(QStringLiteral("c"), {"10:00:00"});
    TickAt(Monday(10, 0, 1));
    EXPECT_EQ(a.JobStatus.load(), jsRunning);
    EXPECT_EQ(b.JobStatus.load(), jsWaiting);
    EXPECT_EQ(c.JobStatus.load(), jsWaiting);
    // Five minutes later "b" still waits, because "a" has not finished.
    TickAt(Monday(10, 5, 0));
    EXPECT_EQ(b.JobStatus.load(), jsWaiting);
    a.Finish();
    TickAt(Monday(10, 6, 0));
    EXPECT_EQ(b.JobStatus.load(), jsRunning);
    EXPECT_EQ(c.JobStatus.load(), jsWaiting);
    b.Finish();
    TickAt(Monday(10, 7, 0));
    EXPECT_EQ(c.JobStatus.load(), jsRunning);
    EXPECT_EQ(a.backups + b.backups + c.backups, 3);
}

// The drive image waits while any other job runs. The files job, added after it, still starts in
// the same tick, so the image does not hold back the jobs behind it.
TEST_F(DispatcherTest, ADriveImageWaitsForTheOthersWhileLaterJobsStart)
{
    FakeJob& running = AddJob(QStringLiteral("running"));
    running.JobStatus = jsRunning;
    FakeJob& image = AddJob(QStringLiteral("image"), TJobKind::DriveImage);
    image.JobStatus = jsWaiting;
    FakeJob& files = AddJob(QStringLiteral("files"));
    files.JobStatus = jsWaiting;
    Tick();
    EXPECT_EQ(image.JobStatus.load(), jsWaiting);
    EXPECT_EQ(files.JobStatus.load(), jsRunning);
    running.Finish();
    Tick();
    // The image also waits for a job that started after it was queued.
    EXPECT_EQ(image.JobStatus.load(), jsWaiting) << "the files job still runs";
    files.Finish();
    Tick();
    EXPECT_EQ(image.JobStatus.load(), jsRunning);
}

// Here the files job comes first and starts during this tick. That is enough to keep the image
// waiting in the same tick.
TEST_F(DispatcherTest, AJobStartedEarlierInTheTickHoldsBackADriveImage)
{
    FakeJob& files = AddJob(QStringLiteral("files"));
    files.JobStatus = jsWaiting;
    FakeJob& image = AddJob(QStringLiteral("image"), TJobKind::DriveImage);
    image.JobStatus = jsWaiting;
    Tick();
    EXPECT_EQ(files.JobStatus.load(), jsRunning);
    EXPECT_EQ(image.JobStatus.load(), jsWaiting);
}

struct ElevationCase {
    const char* name;
    TJobKind kind;
    // Copied to the job's `needsElevation`. It only matters for the kinds that look at it.
    bool requiresElevation;
    bool restartSucceeds;
    bool expectRequest;
    bool expectBackupHere;
    friend void PrintTo(const ElevationCase& c, std::ostream* os) { *os << c.name; }
};
class PerJobElevation : public DispatcherTest, public ::testing::WithParamInterface<ElevationCase> {};

// The dispatcher runs unelevated and the answer comes at once. A drive image always asks, apps
// data asks only when the job needs the rights, and files never asks. A yes closes this instance
// without a backup here. A refusal, or no request at all, runs the job here.
TEST_P(PerJobElevation, RestartsElevatedOrFallsBackToRunningHere)
{
    const ElevationCase& c = GetParam();
    engine.flags.elevated = false;
    elevation.succeed = c.restartSucceeds;
    FakeJob& job = AddJob(QStringLiteral("My job"), c.kind);
    job.needsElevation = c.requiresElevation;
    job.JobStatus = jsWaiting;
    const TTickReport r = Tick();
    EXPECT_EQ(elevation.requests, c.expectRequest ? QStringList{"/backup My job"} : QStringList{});
    EXPECT_EQ(job.backups, c.expectBackupHere ? 1 : 0);
    const bool closing = c.expectRequest && c.restartSucceeds;
    EXPECT_EQ(r.Closing, closing);
    EXPECT_EQ(engine.flags.closing.load(), closing);
    EXPECT_EQ(host.closes, closing ? 1 : 0);
    // The answer is used in the same tick, so the timer list stays empty.
    EXPECT_TRUE(host.timer.isEmpty()) << "nothing waits for the answer, so the timer never stops for it";
    // A closing program ticks no more.
    if (closing) {
        // Once closing is set, a tick reports that it did not run.
        EXPECT_FALSE(Tick().Ran);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PerJobElevation,
    ::testing::Values(ElevationCase{"image_restart_ok", TJobKind::DriveImage, false, true, true, false},
                      ElevationCase{"image_restart_refused", TJobKind::DriveImage, false, false, true, true},
                      ElevationCase{"apps_needing_rights_ok", TJobKind::AppsData, true, true, true, false},
                      ElevationCase{"apps_needing_rights_refused", TJobKind::AppsData, true, false, true, true},
                      ElevationCase{"apps_without_registry", TJobKind::AppsData, false, true, false, true},
                      ElevationCase{"files_never", TJobKind::FilesAndFolders, true, true, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The image job is scheduled for 23:00, so it is not due. The restart is asked only once no job is
// active, with "/hide" because the host started hidden. The refusal sets the elevated flag, so
// later ticks do not ask again.
TEST_F(DispatcherTest, AutomaticRestartIsAskedOnceWhenAScheduledImageJobIsIdle)
{
    engine.flags.elevated = false;
    host.hidden = true;
    FakeJob& image = AddDaily(QStringLiteral("image"), {"23:00:00"}, TJobKind::DriveImage);
    FakeJob& files = AddJob(QStringLiteral("files"));
    files.JobStatus = jsRunning;
    Tick();
    EXPECT_TRUE(elevation.requests.isEmpty()) << "not while a job is active";
    files.Finish();
    TTickReport r = Tick();
    EXPECT_TRUE(r.ElevationRequested);
    EXPECT_EQ(elevation.requests, QStringList{"/admin /hide"});
    // The flag is set after a refusal, not only after a real elevated start.
    EXPECT_TRUE(engine.flags.elevated.load()) << "a refused restart is not asked again";
    EXPECT_FALSE(engine.flags.closing.load());
    Tick();
    EXPECT_EQ(elevation.requests.size(), 1);
    (void)image;
}

// The user takes a while at the password prompt: the ticks go on meanwhile, other jobs start,
// the job that asked waits, and the answer is acted on by the tick that sees it.
TEST_F(DispatcherTest, AnUnansweredRestartRequestBlocksNoTick)
{
    // The request stays Pending until the test sets an answer, so the image job stays waiting and
    // is not backed up meanwhile.
    engine.flags.elevated = false;
    elevation.answerLater = true;
    FakeJob& image = AddJob(QStringLiteral("image"), TJobKind::DriveImage);
    image.JobStatus = jsWaiting;
    TTickReport r = Tick();
    EXPECT_EQ(elevation.requests, QStringList{"/backup image"});
    EXPECT_TRUE(r.ElevationPending);
    EXPECT_EQ(image.JobStatus.load(), jsWaiting);
    EXPECT_EQ(image.backups, 0);

    // A tick while the answer is pending still runs, and it does not send a second request.
    r = Tick();
    EXPECT_TRUE(r.Ran);
    EXPECT_EQ(elevation.requests.size(), 1) << "one question at a time";

    // The tick that sees the refusal runs the job here in that same tick.
    elevation.laterAnswer = platform::ElevationState::Refused;
    r = Tick();
    EXPECT_FALSE(r.ElevationPending);
    EXPECT_EQ(image.backups, 1) << "refused: the job runs here";
    EXPECT_FALSE(engine.flags.closing.load());
}

// The first tick leaves the request pending. The tick that sees Running closes this instance once,
// and the image job is never backed up here.
TEST_F(DispatcherTest, ALateYesClosesThisInstanceOnTheNextTick)
{
    engine.flags.elevated = false;
    elevation.answerLater = true;
    AddJob(QStringLiteral("image"), TJobKind::DriveImage).JobStatus = jsWaiting;
    EXPECT_FALSE(Tick().Closing);
    elevation.laterAnswer = platform::ElevationState::Running;
    EXPECT_TRUE(Tick().Closing);
    EXPECT_TRUE(engine.flags.closing.load());
    EXPECT_EQ(host.closes, 1);
    // The image job is the only job, so it is back().
    EXPECT_EQ(jobs.back()->backups, 0);
}

// A scheduled apps-data job that is not due, with no `needsElevation` set, still triggers the
// automatic restart. There is no "/hide" because the host is not hidden, and a yes closes at once.
TEST_F(DispatcherTest, AutomaticRestartThatSucceedsClosesThisInstance)
{
    engine.flags.elevated = false;
    elevation.succeed = true;
    AddDaily(QStringLiteral("apps"), {"23:00:00"}, TJobKind::AppsData);
    const TTickReport r = Tick();
    EXPECT_EQ(elevation.requests, QStringList{"/admin"});
    EXPECT_TRUE(r.Closing);
    EXPECT_TRUE(engine.flags.closing.load());
    EXPECT_EQ(host.closes, 1);
}

// ---- sleep blocking, shutdown, counts, guard ---------------------------------------------------

TEST_F(DispatcherTest, KeepsTheComputerAwakeWhileAJobIsDueSoonThenReleases)
{
    // The option makes a start coming up soon block sleep, even with no job running.
    engine.options.Update([&](TOptions& o) { o.General.BlockSleepModeifJobIsScheduled = true; });
    // All days are cleared, and the next line enables index 2 alone. From Monday at noon,
    // tomorrow's 10:00 start keeps the computer awake.
    AddDaily(QStringLiteral("tuesdays"), {"10:00:00"}).SchedulingSettings.DaysOfWeek.fill(false);
    jobs.back()->SchedulingSettings.DaysOfWeek[2] = true;
    TickAt(Monday(12, 0, 0));
    EXPECT_TRUE(engine.flags.sleepBlocked.load());
    EXPECT_EQ(sleep.blocks, 1);
    TickAt(Monday(12, 0, 1));
    EXPECT_EQ(sleep.blocks, 1) << "asked once, not every tick";
    // Wednesday: nothing today after now, nothing tomorrow.
    TickAt(Monday(12, 0, 0).addDays(2));
    EXPECT_FALSE(engine.flags.sleepBlocked.load());
    EXPECT_EQ(sleep.releases, 1);
    EXPECT_FALSE(sleep.held);
}

// With the option off, an idle job blocks nothing. A waiting job blocks sleep, and finishing it
// releases the block.
TEST_F(DispatcherTest, SleepBlockingFollowsRunningJobsWithoutTheOption)
{
    FakeJob& job = AddJob(QStringLiteral("manual"));
    Tick();
    EXPECT_EQ(sleep.blocks, 0);
    job.JobStatus = jsWaiting;
    Tick();
    EXPECT_TRUE(sleep.held);
    job.Finish();
    Tick();
    EXPECT_FALSE(sleep.held);
    EXPECT_FALSE(engine.flags.sleepBlocked.load());
}

// A pending shutdown with no jobs opens the countdown at once and disables the scheduler timer,
// exactly once.
TEST_F(DispatcherTest, PendingShutdownWithAnEmptyCatalogueOpensTheCountdown)
{
    engine.flags.shutdownPending = true;
    const TTickReport r = Tick();
    EXPECT_TRUE(r.ShutdownCountdownOpened);
    EXPECT_EQ(host.countdowns, 1);
    EXPECT_EQ(host.timer, QList<bool>{false});
}

// Only the 20:00 start, the day's last, arms the shutdown. The countdown opens only after the job
// has finished.
TEST_F(DispatcherTest, TheDaysLastStartArmsTheShutdownWhichWaitsForIdleJobs)
{
    FakeJob& job = AddDaily(QStringLiteral("evening"), {"08:00:00", "20:00:00"});
    job.SchedulingSettings.ShutdownPCInTheEnd = true;
    TickAt(Monday(8, 0, 1));
    EXPECT_FALSE(engine.flags.shutdownPending.load()) << "the morning start is not the day's last";
    job.Finish();
    // At 19:00 no start is due, and the finished job arms nothing.
    TickAt(Monday(19, 0, 0));
    EXPECT_FALSE(engine.flags.shutdownPending.load()) << "an idle job arms nothing";
    TickAt(Monday(20, 0, 2));
    EXPECT_TRUE(engine.flags.shutdownPending.load());
    EXPECT_EQ(host.countdowns, 0) << "the job still runs";
    job.Finish();
    TickAt(Monday(20, 30, 0));
    EXPECT_EQ(host.countdowns, 1);
}

// Running counts the running, paused and cancelling jobs, which makes three. Cancelled counts the
// one whose last result was cancelled. The idle job counts only toward Jobs.
TEST_F(DispatcherTest, CountsForTheStatusBar)
{
    AddJob(QStringLiteral("idle"));
    AddJob(QStringLiteral("running")).JobStatus = jsRunning;
    AddJob(QStringLiteral("paused")).JobStatus = jsPaused;
    FakeJob& cancelled = AddJob(QStringLiteral("cancelled"));
    cancelled.LastJobResult.Cancelled = true;
    cancelled.JobStatus = jsCancelling;
    const TTickReport r = Tick();
    EXPECT_EQ(r.Jobs, 4);
    EXPECT_EQ(r.Running, 3);
    EXPECT_EQ(r.Cancelled, 1);
    EXPECT_EQ(StatusBarTexts(r, engine.translator), (QStringList{"Jobs: 4", "Running: 3", "Cancelled: 1"}));
}

// A tick started from inside a backup is refused while the outer tick is in progress. A backup
// that throws marks the tick Failed and still clears the guard. The next tick reports the error
// text in its events-log lines.
TEST_F(DispatcherTest, GuardRefusesANestedTickAndSurvivesAFailure)
{
    FakeJob& job = AddJob(QStringLiteral("nested"));
    job.JobStatus = jsWaiting;
    TTickReport inner;
    job.onBackup = [&] {
        EXPECT_TRUE(dispatcher.TickInProgress());
        inner = Tick();
    };
    EXPECT_TRUE(Tick().Ran);
    EXPECT_FALSE(inner.Ran);
    EXPECT_FALSE(dispatcher.TickInProgress());

    // The job is set back to waiting so the next tick starts it again, this time with a throwing
    // backup.
    job.Finish();
    job.JobStatus = jsWaiting;
    job.onBackup = [] { throw std::runtime_error("boom"); };
    const TTickReport failed = Tick();
    EXPECT_TRUE(failed.Failed);
    EXPECT_FALSE(dispatcher.TickInProgress());
    job.onBackup = nullptr;
    const TTickReport next = Tick();
    EXPECT_TRUE(next.Ran);
    EXPECT_FALSE(next.Failed);
    EXPECT_TRUE(next.EventsLogLines.join(QLatin1Char('\n')).contains(QStringLiteral("ERROR: boom")));
    // With the throwing callback removed, the job starts normally on the next tick.
    EXPECT_EQ(job.JobStatus.load(), jsRunning);
}

// A waiting job is not started once the closing flag is set.
TEST_F(DispatcherTest, AClosingProgramDoesNothing)
{
    AddJob(QStringLiteral("w")).JobStatus = jsWaiting;
    engine.flags.closing = true;
    EXPECT_FALSE(Tick().Ran);
    EXPECT_EQ(jobs.back()->backups, 0);
}

// The limit is three lines. Flush clears lines queued earlier, such as any from the fixture setup.
TEST_F(DispatcherTest, EventsLogLinesQueuedBetweenTicksArriveInOrderAndAreTrimmed)
{
    engine.options.Update([&](TOptions& o) { o.Logging.MaxNumberOfLinesInEventsLog = 3; });
    engine.events.Flush();
    for (int i = 1; i <= 5; ++i)
        engine.AddToEventsLog(QStringLiteral("line %1").arg(i));
    const TTickReport r = Tick();
    ASSERT_EQ(r.EventsLogLines.size(), 5);
    EXPECT_TRUE(r.EventsLogLines.first().endsWith(QStringLiteral(": line 1")));
    ASSERT_EQ(dispatcher.EventsLog().lines().size(), 3);
    EXPECT_TRUE(dispatcher.EventsLog().lines().first().endsWith(QStringLiteral(": line 3")));
    EXPECT_TRUE(dispatcher.EventsLog().lines().last().endsWith(QStringLiteral(": line 5")));
}

// The Errors filter shows only the job with errors. Jobs with the text "ALP" matches "Alpha"
// regardless of case. A None filter gives no answer for any job. AnyVisible is false once no job
// matches.
TEST_F(DispatcherTest, VisibilityFollowsTheSelectedFilter)
{
    FakeJob& a = AddDaily(QStringLiteral("Alpha"), {"23:00:00"});
    FakeJob& b = AddJob(QStringLiteral("beta"));
    b.LastJobResult.ErrorsCount = 2;
    (void)a;
    clock.set(Monday(12, 0, 0));
    TTickReport r = dispatcher.TickOver(jobs, TJobView{TJobFilter::Errors, {}});
    EXPECT_EQ(r.Visibility, (std::vector<std::optional<bool>>{false, true}));
    EXPECT_TRUE(r.AnyVisible);
    r = dispatcher.TickOver(jobs, TJobView{TJobFilter::Jobs, QStringLiteral("ALP")});
    EXPECT_EQ(r.Visibility, (std::vector<std::optional<bool>>{true, false}));
    b.LastJobResult.ErrorsCount = 0;
    r = dispatcher.TickOver(jobs, TJobView{TJobFilter::Errors, {}});
    EXPECT_FALSE(r.AnyVisible);
    EXPECT_EQ(NothingFoundText(TJobView{TJobFilter::Errors, {}}, engine.translator), QStringLiteral("No items found in category \"Jobs > Errors\""));
    r = dispatcher.TickOver(jobs, TJobView{TJobFilter::None, {}});
    EXPECT_EQ(r.Visibility, (std::vector<std::optional<bool>>{std::nullopt, std::nullopt}));
}

} // namespace
} // namespace corvane

namespace corvane {
namespace {

// The entries of `matches` follow the order in which the test adds the six jobs.
struct FilterCase {
    const char* name;
    TJobFilter filter;
    // running, cancelled with warnings and errors, later today, Sunday, in ten days, passed today
    std::array<bool, 6> matches;
    friend void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }
};
class FilterPredicates : public ::testing::TestWithParam<FilterCase> {};

// Six jobs, asked on Monday 14 December 2026 at noon.
TEST_P(FilterPredicates, MatchTheirJobs)
{
    const FilterCase& c = GetParam();
    const TDateTime now = ToTDateTime(Monday(12, 0, 0));
    // A bare engine without the fixture. The time is passed to JobMatchesFilter directly, not
    // through a clock.
    EngineContext engine;
    // The index into DaysOfMonth is the day number itself, so 14 is the test day.
    auto scheduled = [&engine](const QString& name, int day, const QString& time) {
        auto job = std::make_unique<FakeJob>(engine, name);
        job->SchedulingSettings.SchedulingType = stDaysOfMonth;
        job->SchedulingSettings.DaysOfMonth[static_cast<size_t>(day)] = true;
        job->SchedulingSettings.TimeTable = QStringList{time};
        return job;
    };
    std::vector<std::unique_ptr<FakeJob>> all;
    all.push_back(std::make_unique<FakeJob>(engine, QStringLiteral("running")));
    // This job is paused, not running, and the Running filter still matches it.
    all.back()->JobStatus = jsPaused;
    all.push_back(std::make_unique<FakeJob>(engine, QStringLiteral("cancelled")));
    all.back()->LastJobResult.Cancelled = true;
    all.back()->LastJobResult.WarningsCount = 1;
    all.back()->LastJobResult.ErrorsCount = 1;
    all.push_back(scheduled(QStringLiteral("later today"), 14, QStringLiteral("18:00:00")));
    all.push_back(scheduled(QStringLiteral("sunday"), 20, QStringLiteral("08:00:00")));
    all.push_back(scheduled(QStringLiteral("in ten days"), 24, QStringLiteral("08:00:00")));
    all.push_back(scheduled(QStringLiteral("passed today"), 14, QStringLiteral("08:00:00")));
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(JobMatchesFilter(*all[i], c.filter, now), c.matches[i]) << all[i]->stJobName.toStdString();
}

// Short names keep the six-column rows readable.
constexpr bool T = true, F = false;
INSTANTIATE_TEST_SUITE_P(
    Nodes, FilterPredicates,
    ::testing::Values(FilterCase{"Jobs", TJobFilter::Jobs, {T, T, T, T, T, T}},
                      FilterCase{"Running", TJobFilter::Running, {T, F, F, F, F, F}},
                      FilterCase{"Cancelled", TJobFilter::Cancelled, {F, T, F, F, F, F}},
                      FilterCase{"Warnings", TJobFilter::Warnings, {F, T, F, F, F, F}},
                      FilterCase{"Errors", TJobFilter::Errors, {F, T, F, F, F, F}},
                      FilterCase{"Scheduled", TJobFilter::Scheduled, {F, F, T, T, T, T}},
                      FilterCase{"Today", TJobFilter::Today, {F, F, T, F, F, F}},
                      FilterCase{"ThisWeek", TJobFilter::ThisWeek, {F, F, T, T, F, F}},
                      FilterCase{"Next10Days", TJobFilter::Next10Days, {F, F, T, T, T, F}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace corvane

namespace corvane {
namespace {

// The job's backup runs but starts nothing. Its status drops back to none, so the next tick does
// not try it again.
TEST_F(DispatcherTest, AKindThatCannotStartIsNotRetriedEverySecond)
{
    FakeJob& job = AddJob(QStringLiteral("stuck"));
    job.startsRun = false;
    job.JobStatus = jsWaiting;
    const TTickReport r = Tick();
    EXPECT_EQ(job.backups, 1);
    EXPECT_TRUE(r.Started.empty());
    EXPECT_EQ(job.JobStatus.load(), jsNone);
    Tick();
    EXPECT_EQ(job.backups, 1);
}

} // namespace
} // namespace corvane
