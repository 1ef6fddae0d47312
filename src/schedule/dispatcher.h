#pragma once
// The scheduler tick: once a second the window's timer (or the headless scheduler loop) calls
// Tick with the catalogue. It marks due jobs waiting, starts waiting jobs within the run limits,
// keeps the computer awake while jobs run or are due soon, arms and opens the shutdown after
// the day's last run, and asks once for a restart with administrator rights when a scheduled
// job will need them. It never waits for a run: a run's end is its job back in jsNone.

#include "core/context.h"
#include "core/clock.h"
#include "model/job.h"
#include "platform/elevation.h"
#include "platform/sleepinhibit.h"
#include "reporting/eventslog.h"
#include "schedule/jobfilter.h"

#include <QStringList>
#include <optional>
#include <span>
#include <vector>

namespace corvane {

// What the front end does for the tick: the window's timer, closing, the shutdown countdown.
class SchedulerHost {
public:
    virtual ~SchedulerHost() = default;
    // The timer is stopped around a restart request and before the shutdown countdown opens.
    virtual void SetSchedulerTimerEnabled(bool enabled) { (void)enabled; }
    // A restart with administrator rights succeeded; ApplicationIsClosing is already set.
    virtual void CloseForElevatedRestart() {}
    // Every job is idle and a shutdown is pending (the host ignores it when already shown).
    virtual void ShowShutdownCountdown() {}
    // Whether this instance was started hidden ("/hide" is passed on to the elevated one).
    virtual bool StartedHidden() const { return false; }
    // The entry's current visibility, for a tick with neither a search nor a filter node.
    virtual bool EntryVisible(int index) const { (void)index; return true; }
};

struct TTickReport {
    bool Ran = false;    // false: a tick was in progress or the program is closing
    bool Failed = false; // an exception ended the tick (logged in the events log)
    bool Closing = false; // an elevated instance took over; this one closes
    // The status bar's counts.
    int Jobs = 0;
    int Running = 0;   // running, cancelling or paused when the walk saw them
    int Cancelled = 0; // last result cancelled
    bool AnyVisible = false;
    // Per catalogue index: visible / hidden, or nothing = unchanged.
    std::vector<std::optional<bool>> Visibility;
    std::vector<int> MadeDue;  // indices marked waiting by their schedule in this tick
    std::vector<int> Started;  // indices whose Backup was called in this tick
    QStringList EventsLogLines; // lines moved from the queue into the pane in this tick
    bool ShutdownCountdownOpened = false;
    bool ElevationRequested = false; // the automatic "/admin" restart was asked for
    bool ElevationPending = false;   // a restart request waits for the user's answer
};

// "Jobs: 3", "Running: 1", "Cancelled: 0" with translated captions.
QStringList StatusBarTexts(const TTickReport& report, const TextTranslator& tr);

class Dispatcher {
public:
    // "Now", the options, the process flags and the events log are the context's.
    Dispatcher(EngineContext& context, platform::SleepInhibitor& sleep, platform::ElevationLauncher& elevation,
               SchedulerHost& host);

    // One tick over the catalogue, in catalogue order.
    TTickReport Tick(std::span<TJob* const> jobs, const TJobView& view = {});
    template <typename Range>
    TTickReport TickOver(const Range& jobs, const TJobView& view = {})
    {
        std::vector<TJob*> pointers;
        pointers.reserve(std::size(jobs));
        for (const auto& j : jobs)
            pointers.push_back(&*j);
        return Tick(std::span<TJob* const>(pointers), view);
    }

    // The re-entrancy guard: commands that change job states refuse while it is set.
    bool TickInProgress() const { return inTick_; }

    // The events pane the ticks fill (trimmed to the global MaxNumberOfLinesInEventsLog).
    const EventsLogPane& EventsLog() const { return eventsLog_; }

private:
    void RunTick(std::span<TJob* const> jobs, const TJobView& view, TTickReport& report);
    // Starts one waiting job by its kind's rules; false when it must stay waiting. Sets
    // report.Closing when an elevated instance took over.
    bool Dispatch(TJob& job, int activeJobs, TTickReport& report);
    bool DispatchByKind(TJob& job, int activeJobs, TTickReport& report);
    // A job that needs administrator rights: started here once a restart was refused, asked
    // for otherwise. False while it must stay waiting.
    bool DispatchElevated(TJob& job, TTickReport& report);
    // Asks for a restart with administrator rights; `jobName` names the job it is for (empty:
    // the automatic "/admin" restart). Nothing waits for the answer: a request the user has
    // not answered yet is kept and looked at by every later tick.
    platform::ElevationState RequestElevation(const QStringList& arguments, const QString& jobName, TTickReport& report);
    // The answer of a kept request, once there is one.
    void CheckPendingElevation(TTickReport& report);
    void OnElevationAnswer(platform::ElevationState state, const QString& jobName, TTickReport& report);
    void UpdateSleepBlocking(bool active, bool soon);

    EngineContext& context_;
    const Clock& clock_;
    platform::SleepInhibitor& sleep_;
    platform::ElevationLauncher& elevation_;
    SchedulerHost& host_;
    EventsLogPane eventsLog_;
    bool inTick_ = false;
    struct PendingElevation {
        std::unique_ptr<platform::ElevationRequest> request;
        QString jobName;
    };
    std::optional<PendingElevation> pendingElevation_;
    QString runHere_; // the job whose restart was refused: it runs in this instance
};

} // namespace corvane
