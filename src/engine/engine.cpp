/*
 * Front ends call the engine, which connects three parts: the job factory, the catalogue that owns
 * the jobs, and the dispatcher that runs scheduler ticks. Each command finds its job by its
 * trimmed name and returns a NotFound status when the job is missing. Storage work runs through
 * StartJobWork on the job's own worker thread. While that work runs, the job is marked jsRunning
 * with the operation, and each body sets the job back to jsNone before it calls `done` (a
 * restore-point read with points is the exception). Engine-level work runs on threads in
 * `workers_`, counted by `engineWork_` and joined by the destructor. Catalogue changes first wait
 * for the job's worker to end.
 */
#include "engine/engine.h"

#include "core/text.h"

namespace corvane {

// Members are built in declaration order, so `factory_` exists before the catalogue's maker lambda
// can use it. `sink_` is still empty at that point.
Engine::Engine(EngineContext& context, platform::SleepInhibitor& sleep, platform::ElevationLauncher& elevation,
               SchedulerHost& host)
    : context_(context), factory_(context),
      // Every job the catalogue makes (loaded, added, duplicated, opened from a storage)
      // reports to the engine's sink from its first moment.
      catalogue_(context,
                 [this](TJobKind kind, const QString& name) {
                     // A null job from the factory is passed on to the catalogue unchanged. A sink
                     // is attached only to a real job, and only once one has been set.
                     std::unique_ptr<TJob> job = factory_.Make(kind, name);
                     if (job && sink_)
                         job->SetProgressSink(sink_);
                     return job;
                 }),
      dispatcher_(context, sleep, elevation, host)
{
    // Loading runs in the body, after `dispatcher_` exists. `sink_` is still null here, so the
    // loaded jobs get their sink only when SetProgressSink walks every job.
    catalogue_.LoadJobsListAndJobs();
    // Gives the catalogue a way to ask whether the dispatcher is in the middle of a tick.
    catalogue_.SetTickRunningProbe([this] { return dispatcher_.TickInProgress(); });
}

Engine::~Engine()
{
    std::vector<std::thread> workers;
    {
        std::lock_guard g(workersLock_);
        // The list is taken under the lock and joined after the lock is released, so the lock is
        // never held during a blocking join.
        workers.swap(workers_);
    }
    for (std::thread& t : workers)
        t.join();
    // The jobs' own workers are joined by the jobs, which the catalogue frees.
}

TJob* Engine::Find(const QString& name) { return catalogue_.Find(name.trimmed()); }

void Engine::SetProgressSink(std::shared_ptr<ProgressSink> sink)
{
    sink_ = std::move(sink);
    // Jobs already in the catalogue get the new sink here. Jobs made later get it through the
    // factory lambda in the constructor.
    for (int i = 0; i < catalogue_.Count(); ++i)
        catalogue_.Job(i).SetProgressSink(sink_);
}

Status Engine::JobNotFound(const QString& name) const
{
    return {StatusCode::NotFound, Format(context_.Translate(QStringLiteral("Job \"%s\" not found.")), name)};
}

bool Engine::StartJobWork(TJob& job, TJobOperation operation, std::function<void()> body)
{
    // Refuses when the job is not idle, when its previous worker is still running, or when a tick
    // is running. In each case the job is left untouched. For example, a restore-point read that
    // found points leaves the job jsRunning, so it is refused here.
    if (job.JobStatus.load() != jsNone || job.WorkerThreadRunning() || dispatcher_.TickInProgress())
        return false;
    job.JobOperation = operation;
    // The status is set before the thread starts, so the tick and other commands see the job as
    // busy at once.
    job.JobStatus = jsRunning;
    job.StartWorkerThread(std::move(body));
    return true;
}

void Engine::StartEngineWork(std::function<void()> body)
{
    std::lock_guard g(workersLock_);
    // The counter is raised under the lock, before the thread exists, so Busy never misses work
    // that has started. Each thread holds its own reference to the shared counter.
    ++*engineWork_;
    workers_.emplace_back([body = std::move(body), count = engineWork_] {
        body();
        --*count;
    });
}

bool Engine::Busy() const
{
    if (engineWork_->load() > 0)
        return true;
    for (int i = 0; i < catalogue_.Count(); ++i) {
        const TJob& job = catalogue_.Job(i);
        if (job.WorkerThreadRunning())
            return true;
    }
    return false;
}

Status Engine::StartBackup(const QString& name)
{
    TJob* job = Find(name);
    if (!job)
        return JobNotFound(name);
    // A quick refusal with the catalogue's busy message. After it, the job's own StartBackup can
    // still refuse with its own reason.
    if (job->JobStatus.load() != jsNone || dispatcher_.TickInProgress())
        return Refused(catalogue_.BusyMessage());
    QString refusal;
    if (!job->StartBackup(refusal))
        return Refused(refusal);
    return {};
}

void Engine::ReadRestorePoints(const QString& name, Done<TRestorePoints> done)
{
    TJob* job = Find(name);
    if (!job) {
        TRestorePoints none;
        none.error = JobNotFound(name).message();
        done(std::move(none));
        return;
    }
    // The job stays busy from here: with points it is reserved for the choice, without them
    // (a refused lock included) it is idle again before `done` hears of it.
    if (!StartJobWork(*job, joReadRestorePoints, [job, done = std::move(done)] {
            TRestorePoints points = job->ReadRestorePoints();
            // Only a failed read frees the job. With ok points it stays
            // jsRunning/joReadRestorePoints until StartRestore, CancelRestoreChoice or
            // ReleaseRestoreChoice.
            if (!points.ok)
                job->JobStatus = jsNone;
            done(std::move(points));
        })) {
        TRestorePoints busy;
        busy.error = catalogue_.BusyMessage();
        done(std::move(busy));
    }
}

Status Engine::StartRestore(const QString& name, const QString& outputFolder, int listIndex, std::shared_ptr<UserPrompt> prompt)
{
    TJob* job = Find(name);
    if (!job)
        return JobNotFound(name);
    // The worker that read the points has ended; its thread is joined before the restore's.
    job->WaitForWorkerThread();
    QString refusal;
    if (!job->StartRestore(outputFolder, listIndex, std::move(prompt), refusal))
        return Refused(refusal);
    return {};
}

void Engine::CancelRestoreChoice(const QString& name)
{
    if (TJob* job = Find(name)) {
        // `done` runs on the read worker, so that thread may still be finishing. Joining it first
        // means the reservation is cleared only after the thread has ended.
        job->WaitForWorkerThread();
        job->CancelRestoreChoice();
    }
}

void Engine::ReleaseRestoreChoice(const QString& name)
{
    if (TJob* job = Find(name)) {
        job->WaitForWorkerThread();
        job->ReleaseRestoreChoice();
    }
}

Status Engine::OnJob(const QString& name, const std::function<void(TJob&)>& action)
{
    TJob* job = Find(name);
    if (!job)
        return JobNotFound(name);
    action(*job);
    return {};
}

Status Engine::Cancel(const QString& name) { return OnJob(name, [](TJob& job) { job.Cancel(); }); }

Status Engine::Pause(const QString& name) { return OnJob(name, [](TJob& job) { job.Pause(); }); }

Status Engine::Resume(const QString& name)
{
    return OnJob(name, [](TJob& job) {
        TJobStatus paused = jsPaused;
        // Only a paused job changes. A job in any other state (idle, running) is left as it is,
        // and OnJob still reports success.
        job.JobStatus.compare_exchange_strong(paused, jsRunning);
    });
}

void Engine::RemoveBackups(const QString& name, Done<Status> done)
{
    TJob* job = Find(name);
    if (!job) {
        done(JobNotFound(name));
        return;
    }
    const bool started = StartJobWork(*job, joRemove, [this, job, done = std::move(done)] {
        const bool removed = job->Remove();
        // The job is idle again before `done` reports the result, so the owner can start the next
        // operation on it at once.
        job->JobStatus = jsNone;
        if (removed) {
            context_.AddToEventsLog(
                context_.Translate(QStringLiteral("The backup folder has been removed successfully on the storage device.")));
            done(Status::success());
        } else {
            done(Status(StatusCode::Failed,
                        context_.Translate(QStringLiteral("Unable to remove the backup folder.")) + QStringLiteral("\n\n") +
                            context_.Translate(QStringLiteral("Make sure the storage device is connected. Then remove it manually"))));
        }
    });
    if (!started)
        done(Refused(catalogue_.BusyMessage()));
}

void Engine::RenameOnStorage(const QString& name, const QString& newName, Done<Status> done)
{
    TJob* job = Find(name);
    if (!job) {
        done(JobNotFound(name));
        return;
    }
    QString trimmed;
    // A failed check is ignored when the returned name equals the job's own name ignoring case.
    // For example, renaming "Docs" to "docs" goes on even if the check reports the name as taken.
    if (TCatalogueResult check = catalogue_.CheckNewName(newName, &trimmed); !check.ok && trimmed.compare(job->stJobName, Qt::CaseInsensitive) != 0) {
        done(Refused(check.message));
        return;
    }
    const bool started = StartJobWork(*job, joRename, [this, job, trimmed, done = std::move(done)] {
        // A job that never reached its storage has nothing there to rename.
        const bool ok = job->LastJobResult.EndTime.load() == 0 || RenameJobOnStorage(*job, trimmed);
        job->JobStatus = jsNone;
        done(ok ? Status::success()
                : Status(StatusCode::Failed,
                         context_.Translate(QStringLiteral("Unable to rename the job. Please learn last error messages in the Events log."))));
    });
    if (!started)
        done(Refused(catalogue_.BusyMessage()));
}

TCatalogueResult Engine::RemoveJob(const QString& name)
{
    // Uses the same trimmed lookup as Find.
    const int index = catalogue_.IndexOf(name.trimmed());
    if (index < 0)
        return TCatalogueResult::Refused(JobNotFound(name).message());
    // The worker is joined first, so no worker body that uses this job is still running when the
    // catalogue removes it.
    catalogue_.Job(index).WaitForWorkerThread();
    return catalogue_.Remove(index);
}

TCatalogueResult Engine::RenameJob(const QString& name, const QString& newName, bool storageRenamed)
{
    const int index = catalogue_.IndexOf(name.trimmed());
    if (index < 0)
        return TCatalogueResult::Refused(JobNotFound(name).message());
    catalogue_.Job(index).WaitForWorkerThread();
    // The storage half has already run through RenameOnStorage. The callback only reports its
    // outcome to the catalogue.
    return catalogue_.Rename(index, newName, [storageRenamed](TJob&, const QString&) { return storageRenamed; });
}

void Engine::OpenFromStorage(const TOpenFromStorageRequest& request, TMessageCallback warn,
                             Done<Result<std::unique_ptr<TJob>>> done)
{
    QString name;
    // The name check runs on the owner's thread. Only the fetch from storage goes to a worker.
    if (TCatalogueResult check = CheckJobFromStorageName(catalogue_, request, &name); !check.ok) {
        done(Status(StatusCode::Refused, check.message));
        return;
    }
    StartEngineWork([this, request, name, warn = std::move(warn), done = std::move(done)] {
        // `done` runs on the engine worker. The fetched job is not in the catalogue until the
        // owner passes it to AddOpenedJob.
        done(FetchJobFromStorage(catalogue_, request, name, warn));
    });
}

TCatalogueResult Engine::AddOpenedJob(std::unique_ptr<TJob> job)
{
    return catalogue_.AppendOpenedJob(std::move(job));
}

TTickReport Engine::Tick(const TJobView& view)
{
    std::vector<TJob*> jobs;
    jobs.reserve(static_cast<size_t>(catalogue_.Count()));
    // The pointers are gathered fresh for each tick, because the catalogue may change between
    // ticks.
    for (int i = 0; i < catalogue_.Count(); ++i)
        jobs.push_back(&catalogue_.Job(i));
    return dispatcher_.Tick(std::span<TJob* const>(jobs), view);
}

} // namespace corvane
