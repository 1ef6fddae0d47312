/*
 * Runs one scheduler tick over the catalogue and reports what it saw and did. Tick refuses nested
 * calls and calls after closing, then RunTick first polls any kept elevation request, walks the
 * jobs to count states, set visibility and mark due jobs jsWaiting, and then starts waiting jobs
 * under the one-at-a-time or one-job-per-cloud-service rule. After that it moves the events queue
 * into the pane, opens the shutdown countdown when armed and every job is idle, and updates sleep
 * blocking. Jobs that need administrator rights go through RequestElevation; an unanswered request
 * is kept in pendingElevation_ and polled by later ticks, and a refusal for a job leaves its name
 * in runHere_ so it runs in this instance.
 */
#include "schedule/dispatcher.h"

#include "core/translation.h"
#include "schedule/schedule.h"

#include <cmath>
#include <exception>

namespace corvane {

namespace {

// The states counted as running; a job in any of them also holds its cloud service for the tick.
bool IsActive(TJobStatus s) { return s == jsRunning || s == jsCancelling || s == jsPaused; }

// Releases the guard however the tick ends.
class TickGuard {
public:
    // The flag is cleared in the destructor, so inTick_ is reset even when RunTick throws.
    explicit TickGuard(bool& flag) : flag_(flag) { flag_ = true; }
    ~TickGuard() { flag_ = false; }
    TickGuard(const TickGuard&) = delete;
    TickGuard& operator=(const TickGuard&) = delete;

private:
    bool& flag_;
};

// The latest valid entry of the day, or nothing.
std::optional<double> LastEntryOfDay(const QStringList& table)
{
    // Malformed entries are skipped; an empty or fully malformed table gives nothing, and then no
    // shutdown is armed.
    std::optional<double> last;
    for (const QString& e : table)
        if (const auto t = TryTimeTableEntryToTime(e); t && (!last || *t > *last))
            last = t;
    return last;
}

bool IsDue(const TJob& job, TDateTime now)
{
    const TSchedulingSettings& s = job.SchedulingSettings;
    // Zero means no valid entry or no matching day within the search, so the job is never due.
    const TDateTime past = GetDateTimeOfNearestPastTask(s, now);
    if (past == 0)
        return false;
    // Both the last settings change and the last run's start must precede the slot, so a slot
    // already run, or one passed before the settings were saved, does not start the job again; the
    // late check below truncates, so a slot at 10:00:00 seen at 10:00:04.9 is 4 seconds late and
    // still due.
    if (!(s.LastModificationDateTime < past) || !(job.LastJobResult.StartTime.load() < past))
        return false;
    // A start noticed 5 seconds or more late (after a sleep, say) is missed, unless the job
    // asks to run as soon as possible after a missed start.
    return s.RunJobAsSoonAsPossibleAfterAScheduledStartIsMissed || WholeSecondsBetween(now, past) < 5;
}

} // namespace

QStringList StatusBarTexts(const TTickReport& report, const TextTranslator& tr)
{
    // Three texts in a fixed order; only the captions are translated, the numbers are not.
    return {tr.Translate(QStringLiteral("Jobs")) + QStringLiteral(": ") + QString::number(report.Jobs),
            tr.Translate(QStringLiteral("Running")) + QStringLiteral(": ") + QString::number(report.Running),
            tr.Translate(QStringLiteral("Cancelled")) + QStringLiteral(": ") + QString::number(report.Cancelled)};
}

Dispatcher::Dispatcher(EngineContext& context, platform::SleepInhibitor& sleep, platform::ElevationLauncher& elevation,
                       SchedulerHost& host)
    : context_(context), clock_(context.clock), sleep_(sleep), elevation_(elevation), host_(host),
      eventsLog_(context.options.Snapshot()->Logging.MaxNumberOfLinesInEventsLog)
{
}

TTickReport Dispatcher::Tick(std::span<TJob* const> jobs, const TJobView& view)
{
    TTickReport report;
    // A nested call or a call after closing returns a report with Ran false and no job touched.
    if (inTick_ || context_.flags.closing)
        return report;
    TickGuard guard(inTick_);
    report.Ran = true;
    try {
        RunTick(jobs, view, report);
    } catch (const std::exception& e) {
        // The tick ends here; the next one starts afresh.
        report.Failed = true;
        context_.AddToEventsLog(context_.Translate(QStringLiteral("ERROR:")) + QLatin1Char(' ') + QString::fromLocal8Bit(e.what()));
    } catch (...) {
        report.Failed = true;
        context_.AddToEventsLog(context_.Translate(QStringLiteral("ERROR:")));
    }
    return report;
}

void Dispatcher::RunTick(std::span<TJob* const> jobs, const TJobView& view, TTickReport& report)
{
    // Read once, so every job in this tick is judged against the same instant.
    const TDateTime now = NowTDateTime(clock_);
    // A kept request answered Running sets Closing, and the tick stops before any job is looked
    // at.
    CheckPendingElevation(report);
    if (report.Closing)
        return;
    const auto optionsSnapshot = context_.options.Snapshot();
    const TOptions& options = *optionsSnapshot;
    const bool elevated = context_.flags.elevated;
    bool scheduledSoon = false;
    bool needsElevation = false;
    std::vector<int> waiting;
    QStringList services; // cloud services that have a job running

    // One slot per catalogue index, nothing unless the view decides.
    report.Visibility.assign(jobs.size(), std::nullopt);
    for (size_t n = 0; n < jobs.size(); ++n) {
        const int i = static_cast<int>(n);
        TJob& job = *jobs[n];
        const TSchedulingSettings& s = job.SchedulingSettings;
        ++report.Jobs;
        // Becomes true once any job has a start later today or on a matching day tomorrow; later
        // jobs are not checked again.
        if (!scheduledSoon)
            scheduledSoon = IsScheduledXDaysFromNow(s, 1, now);
        // Only an enabled drive-image or apps-data job makes a non-elevated instance want the
        // automatic restart.
        if (!elevated && !needsElevation)
            needsElevation = s.SchedulingType != stDisabled &&
                             (job.Kind() == TJobKind::DriveImage || job.Kind() == TJobKind::AppsData);

        const std::optional<bool> visible = JobVisibility(job, view, now);
        report.Visibility[n] = visible;

        if (IsActive(job.JobStatus)) {
            ++report.Running;
            // Recording the service here keeps the dispatch loop from starting a second job on a
            // service that is already busy.
            if (job.DestinationSettings.DestinationType == dtCloud &&
                !services.contains(job.DestinationSettings.Cloud.ServiceName))
                services.append(job.DestinationSettings.Cloud.ServiceName);
        } else if (s.SchedulingType != stDisabled && job.JobStatus == jsNone && IsDue(job, now)) {
            // Only an idle enabled job is made due; jsWaiting puts it into the waiting list below
            // and into this tick's dispatch.
            job.JobStatus = jsWaiting;
            report.MadeDue.push_back(i);
            // Arm the shutdown when this start is the day's last slot. Only a start arms it:
            // an idle job after its last slot must not switch the computer off every evening.
            if (!context_.flags.shutdownPending && s.ShutdownPCInTheEnd) {
                const auto last = LastEntryOfDay(s.TimeTable);
                // Example: a last entry of 18:00:00 is 0.75, so floor(now) + 0.75 <= now holds
                // from 18:00:00 on; a start at an earlier slot of the day does not arm it.
                if (last && std::floor(now) + *last <= now)
                    context_.flags.shutdownPending = true;
            }
        }
        // Holds jobs left waiting by earlier ticks as well as those just made due, in catalogue
        // order.
        if (job.JobStatus == jsWaiting)
            waiting.push_back(i);
        if (job.LastJobResult.Cancelled)
            ++report.Cancelled;
        // When the view decides nothing, the host's current visibility of the entry counts.
        if (visible.value_or(host_.EntryVisible(i)))
            report.AnyVisible = true;
    }

    // Dispatch. Jobs started in this loop count as active for the drive-image rule.
    int active = report.Running;
    if (!options.Processing.RunOnlyOneJobAtATime) {
        // Every waiting job is tried in catalogue order; one that cannot start stays jsWaiting for
        // a later tick.
        for (const int i : waiting) {
            TJob& job = *jobs[static_cast<size_t>(i)];
            if (job.DestinationSettings.DestinationType == dtCloud) {
                // One job per cloud service: a second one waits until the first has ended.
                const QString& service = job.DestinationSettings.Cloud.ServiceName;
                if (services.contains(service))
                    continue;
                // The service is taken before Dispatch, so even a job that fails to start keeps
                // other jobs of that service waiting until the next tick.
                services.append(service);
            }
            // Passing the running count lets a drive image later in the loop see the jobs started
            // before it.
            if (Dispatch(job, active, report)) {
                report.Started.push_back(i);
                ++active;
            }
            // Events, shutdown, sleep blocking and the automatic restart request are skipped once
            // this instance is closing.
            if (report.Closing)
                return;
        }
    } else if (active == 0 && !waiting.empty()) {
        // One job at a time: only when nothing is active, and only the first waiting job is tried;
        // the rest wait.
        const int i = waiting.front();
        if (Dispatch(*jobs[static_cast<size_t>(i)], active, report)) {
            report.Started.push_back(i);
            ++active;
        }
        if (report.Closing)
            return;
    }

    eventsLog_.setMaxLines(options.Logging.MaxNumberOfLinesInEventsLog);
    // The flushed lines are kept in the report as well as appended to the pane.
    report.EventsLogLines = context_.events.Flush();
    eventsLog_.append(report.EventsLogLines);

    if (context_.flags.shutdownPending) {
        bool allIdle = true;
        for (TJob* job : jobs)
            allIdle = allIdle && job->JobStatus == jsNone;
        if (allIdle) {
            // The host is told to stop the timer before the countdown is shown.
            host_.SetSchedulerTimerEnabled(false);
            host_.ShowShutdownCountdown();
            report.ShutdownCountdownOpened = true;
        }
    }

    // Jobs started in this tick are in the waiting list, so they count as active here; soon only
    // counts when the option asks for it.
    UpdateSleepBlocking(report.Running > 0 || !waiting.empty(),
                        scheduledSoon && options.General.BlockSleepModeifJobIsScheduled);

    // The automatic restart is asked only while nothing runs or waits and no request is kept; a
    // non-Running answer then marks the process elevated, so it is not asked again.
    if (!elevated && needsElevation && report.Running == 0 && waiting.empty() && !pendingElevation_) {
        report.ElevationRequested = true;
        QStringList arguments{QStringLiteral("/admin")};
        if (host_.StartedHidden())
            arguments.append(QStringLiteral("/hide"));
        RequestElevation(arguments, QString(), report);
    }
    report.ElevationPending = pendingElevation_.has_value();
}

platform::ElevationState Dispatcher::RequestElevation(const QStringList& arguments, const QString& jobName,
                                                      TTickReport& report)
{
    // The request is polled once at once; a Pending one is kept and polled at the start of each
    // later tick, any other answer is handled now.
    std::unique_ptr<platform::ElevationRequest> request = elevation_.RequestElevatedRestart(arguments);
    const platform::ElevationState state = request->Poll();
    if (state == platform::ElevationState::Pending)
        pendingElevation_ = PendingElevation{std::move(request), jobName};
    else
        OnElevationAnswer(state, jobName, report);
    return state;
}

void Dispatcher::CheckPendingElevation(TTickReport& report)
{
    if (!pendingElevation_)
        return;
    const platform::ElevationState state = pendingElevation_->request->Poll();
    if (state == platform::ElevationState::Pending)
        return;
    // Copied before reset, which destroys the struct holding the name.
    const QString jobName = pendingElevation_->jobName;
    pendingElevation_.reset();
    OnElevationAnswer(state, jobName, report);
}

void Dispatcher::OnElevationAnswer(platform::ElevationState state, const QString& jobName, TTickReport& report)
{
    if (state == platform::ElevationState::Running) {
        context_.flags.elevated = true;
        // The closing flag makes every later Tick return at once.
        context_.flags.closing = true;
        host_.CloseForElevatedRestart();
        report.Closing = true;
        return;
    }
    // A job's name in runHere_ makes its next DispatchElevated start it in this instance without
    // asking again.
    if (jobName.isEmpty())
        context_.flags.elevated = true; // the automatic restart is not asked again in this process
    else
        runHere_ = jobName;
}

bool Dispatcher::DispatchElevated(TJob& job, TTickReport& report)
{
    // runHere_ names one job and is cleared when used, so that job's next start asks for rights
    // again.
    if (runHere_ == job.stJobName) {
        runHere_.clear();
        job.Backup();
        return true;
    }
    if (pendingElevation_)
        return false; // one question at a time; the job waits for the answer
    // A Refused answer has already set runHere_ to this job through OnElevationAnswer, so it is
    // cleared and the job runs here; on Running this instance is closing, and on Pending the job
    // stays waiting.
    switch (RequestElevation({QStringLiteral("/backup"), job.stJobName}, job.stJobName, report)) {
    case platform::ElevationState::Refused:
        runHere_.clear();
        job.Backup();
        return true;
    case platform::ElevationState::Running:
    case platform::ElevationState::Pending:
        break;
    }
    return false;
}

bool Dispatcher::Dispatch(TJob& job, int activeJobs, TTickReport& report)
{
    // False leaves the job jsWaiting, so a later tick tries it again.
    if (!DispatchByKind(job, activeJobs, report))
        return false;
    // A Backup that returns with the job still waiting could not start it (the kind logged
    // why); back to idle, or every later tick would try again within the second.
    if (job.JobStatus == jsWaiting) {
        job.JobStatus = jsNone;
        return false;
    }
    return true;
}

bool Dispatcher::DispatchByKind(TJob& job, int activeJobs, TTickReport& report)
{
    switch (job.Kind()) {
    // Files and folders need no rights and always start.
    case TJobKind::FilesAndFolders:
        job.Backup();
        return true;
    case TJobKind::AppsData:
        // Apps data need rights only when the job says so.
        if (!context_.flags.elevated && job.RequiresElevationForBackup())
            return DispatchElevated(job, report);
        job.Backup();
        return true;
    case TJobKind::DriveImage:
        // A drive image runs alone: it waits while any other job is active.
        if (activeJobs > 0)
            return false;
        // A drive image always needs rights in a non-elevated instance.
        if (!context_.flags.elevated)
            return DispatchElevated(job, report);
        job.Backup();
        return true;
    }
    // A kind outside these cases stays waiting.
    return false;
}

void Dispatcher::UpdateSleepBlocking(bool active, bool soon)
{
    // The system's answer does not matter: the flag records that we asked.
    if (!active && context_.flags.sleepBlocked && !soon) {
        // Sleep is allowed again only when nothing is active and no start is due soon; either one
        // blocks it, and each call is made only when the flag changes.
        context_.flags.sleepBlocked = false;
        sleep_.AllowSleep();
    } else if ((active || soon) && !context_.flags.sleepBlocked) {
        context_.flags.sleepBlocked = true;
        sleep_.BlockSleep();
    }
}

} // namespace corvane
