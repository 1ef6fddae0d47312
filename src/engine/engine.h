#pragma once
// The engine as front ends see it: the desktop window and corvane-cli call this and nothing
// below it. It owns the catalogue and the scheduler tick.
//
// Threads. The owner (the window's thread, the CLI's main thread) calls every member. Whatever
// touches a storage runs on a worker and ends by calling its `done` callback on that worker:
// the window posts the result to its own thread, the CLI waits. A callback must not start
// another engine operation itself. Operations on a job keep it busy (jsRunning with the
// operation's TJobOperation) until they end, so the tick and the other commands keep off it.
// Catalogue changes (removing, renaming, adding a job) happen only on the owner's thread, in a
// call of their own after the storage half has completed.

#include "model/catalogue.h"
#include "core/context.h"
#include "core/status.h"
#include "jobs/jobkinds.h"
#include "schedule/dispatcher.h"
#include "storage/jobstorage.h"

#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace corvane {

class Engine {
public:
    template <typename T>
    using Done = std::function<void(T)>;

    // Loads the catalogue of the context's data folder.
    Engine(EngineContext& context, platform::SleepInhibitor& sleep, platform::ElevationLauncher& elevation,
           SchedulerHost& host);
    // Waits for the workers it started (the jobs' runs are waited for by their jobs).
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    EngineContext& Context() { return context_; }
    TJobCatalogue& Catalogue() { return catalogue_; }
    const JobFactory& Jobs() const { return factory_; }
    // The job with this name (case-insensitive), or null.
    TJob* Find(const QString& name);

    // Every job's snapshots go to `sink` (the window's coalescer, the CLI's progress line).
    void SetProgressSink(std::shared_ptr<ProgressSink> sink);

    // ---- runs --------------------------------------------------------------------------------
    // Starts a backup now, whatever the schedule.
    Status StartBackup(const QString& name);
    // Reads the restore points on the job's worker. With ok points the job stays reserved for
    // the choice: then StartRestore, CancelRestoreChoice or ReleaseRestoreChoice.
    void ReadRestorePoints(const QString& name, Done<TRestorePoints> done);
    Status StartRestore(const QString& name, const QString& outputFolder, int listIndex, std::shared_ptr<UserPrompt> prompt);
    void CancelRestoreChoice(const QString& name);
    void ReleaseRestoreChoice(const QString& name);
    // Cancel, pause and resume a waiting or running job.
    Status Cancel(const QString& name);
    Status Pause(const QString& name);
    Status Resume(const QString& name);

    // ---- catalogue changes with a storage half ---------------------------------------------
    // Removes the job's backups from its storage, on the job's worker.
    void RemoveBackups(const QString& name, Done<Status> done);
    // Renames the job's folder and storage job file on its storage, on the job's worker.
    void RenameOnStorage(const QString& name, const QString& newName, Done<Status> done);
    // The catalogue halves. RenameJob with storageRenamed: the storage half succeeded (a job
    // with backups is renamed only then).
    TCatalogueResult RemoveJob(const QString& name);
    TCatalogueResult RenameJob(const QString& name, const QString& newName, bool storageRenamed);
    // Opens the storage copy of a job file on a worker: the job comes back loaded, not yet in
    // the catalogue; AddOpenedJob adds it. `warn` gets the found-elsewhere warning (worker).
    void OpenFromStorage(const TOpenFromStorageRequest& request, TMessageCallback warn, Done<Result<std::unique_ptr<TJob>>> done);
    TCatalogueResult AddOpenedJob(std::unique_ptr<TJob> job);

    // ---- scheduler ------------------------------------------------------------------------------
    // One tick over the catalogue (the window's timer, the headless loop): never waits.
    TTickReport Tick(const TJobView& view = {});
    bool TickInProgress() const { return dispatcher_.TickInProgress(); }
    const EventsLogPane& EventsPane() const { return dispatcher_.EventsLog(); }

    // True while any job or engine worker is busy.
    bool Busy() const;

private:
    Status JobNotFound(const QString& name) const;
    Status OnJob(const QString& name, const std::function<void(TJob&)>& action);
    Status Refused(const QString& message) const { return {StatusCode::Refused, message}; }
    // Marks the job busy with `operation` and runs `body` on its worker.
    bool StartJobWork(TJob& job, TJobOperation operation, std::function<void()> body);
    void StartEngineWork(std::function<void()> body);

    EngineContext& context_;
    JobFactory factory_;
    TJobCatalogue catalogue_;
    Dispatcher dispatcher_;
    std::shared_ptr<ProgressSink> sink_;
    mutable std::mutex workersLock_;
    std::vector<std::thread> workers_;
    std::shared_ptr<std::atomic<int>> engineWork_ = std::make_shared<std::atomic<int>>(0);
};

} // namespace corvane
