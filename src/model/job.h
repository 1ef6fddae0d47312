#pragma once
// The job model shared by every kind of backup job: the name, the run state the window shows,
// the result of the last run, history and run logs, schedule, destination, the job's private
// copy of the options, and the progress fields its worker thread writes while others read.
//
// Threads: the UI (or CLI) thread owns the job object. It writes JobStatus (waiting, paused,
// running on resume, cancelling) and Cancellation; the worker thread writes the
// progress fields, LastJobResult and JobStatus at the end of its run. Everything the two sides
// share is atomic or behind a small lock; LastJobResult.Log, BackupHistory and LogList belong
// to the worker while the job is not idle and to the owner once JobStatus is back to jsNone.

#include "core/clock.h"
#include "core/datetime.h"
#include "core/options.h"
#include "core/progress.h"
#include "core/translation.h"
#include "core/status.h"

#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace corvane {

// Ordinals are what the job files store: never reorder.
enum TDestinationType : std::int32_t { dtLocalOrExternalDrive, dtNetwork, dtFTP, dtCloud };
enum TSchedulingType : std::int32_t { stDisabled, stDaysOfWeek, stDaysOfMonth };

enum TOperationResult : std::int32_t { orSuccess, orERROR_LocalAccess, orERROR_RemoteAccess };

// Which class a job object is; callers test it before calling a kind's own operations. The
// values are the kind numbers the job files carry (files 1, drive image 2, apps data 3).
enum class TJobKind : std::int32_t { FilesAndFolders = 1, DriveImage = 2, AppsData = 3 };

// The picture a job's card shows; the window maps it to its bitmaps. The files kind follows
// its backup type.
enum class TJobIcon : std::int32_t { Incremental, Differential, Full, Synchronization, DriveImage, AppsData };

// An atomic that can still be copied with its record (the value is copied, not the atomicity).
template <typename T>
class CopyableAtomic {
public:
    CopyableAtomic(T v = T{}) : v_(v) {}
    CopyableAtomic(const CopyableAtomic& o) : v_(o.load()) {}
    CopyableAtomic& operator=(const CopyableAtomic& o)
    {
        v_.store(o.load());
        return *this;
    }
    CopyableAtomic& operator=(T v)
    {
        v_.store(v);
        return *this;
    }
    operator T() const { return v_.load(); }
    T load() const { return v_.load(); }
    void store(T v) { v_.store(v); }
    T operator+=(T d)
        requires std::is_integral_v<T>
    {
        return v_.fetch_add(d) + d;
    }
    T operator++()
        requires std::is_integral_v<T>
    {
        return v_.fetch_add(1) + 1;
    }

private:
    std::atomic<T> v_;
};

struct TJobResult {
    CopyableAtomic<TDateTime> StartTime{0}; // 0 = never
    CopyableAtomic<TDateTime> EndTime{0};   // 0 while running or never run
    QStringList Log;                        // the run log of the current or last run
    CopyableAtomic<bool> Cancelled{false};
    CopyableAtomic<std::int32_t> ErrorsCount{0};
    CopyableAtomic<std::int32_t> WarningsCount{0};
};

struct TLocalOrExternalDriveDestination {
    QString Disk;                          // a mount point or "/"
    QString Subfolder = QStringLiteral("/");
    bool operator==(const TLocalOrExternalDriveDestination&) const = default;
};
struct TNetworkDestination {
    QString Username;
    QString Password;
    QString UNCPath = QStringLiteral("\\");
    bool operator==(const TNetworkDestination&) const = default;
};
struct TFTPDestination {
    std::int32_t AccountID = -1; // ID of a TFTPAccount in the options; -1 = none
    QString Subfolder = QStringLiteral("/");
    bool operator==(const TFTPDestination&) const = default;
};
struct TCloudDestination {
    QString ServiceName; // "DropBox", "Google Drive" or "One Drive", compared exactly
    QString Subfolder = QStringLiteral("/");
    bool operator==(const TCloudDestination&) const = default;
};

struct TDestinationSettings {
    TDestinationType DestinationType = dtLocalOrExternalDrive;
    TLocalOrExternalDriveDestination LocalOrExternalDrive;
    TNetworkDestination Network;
    TFTPDestination FTP;
    TCloudDestination Cloud;
    bool operator==(const TDestinationSettings&) const = default;
};

struct TSchedulingSettings {
    TSchedulingType SchedulingType = stDisabled;
    std::array<bool, 8> DaysOfWeek{};   // [1] = Monday .. [7] = Sunday; [0] unused
    std::array<bool, 32> DaysOfMonth{}; // [1] .. [31]; [0] unused
    QStringList TimeTable;              // "hh:nn:ss", ascending, no duplicates
    TDateTime LastModificationDateTime = 0;
    bool RunJobAsSoonAsPossibleAfterAScheduledStartIsMissed = false;
    bool ShutdownPCInTheEnd = false;
    bool operator==(const TSchedulingSettings&) const = default;
};

class TJob;

// A message for the user from an engine operation that has no window of its own (the window
// shows a box, the CLI prints the text).
using TMessageCallback = std::function<void(const QString& message)>;

class StorageSession;
class EngineContext;
class TJob;

// The backups a job has on its storage, as the restore list shows them.
struct TRestorePoints {
    bool ok = false;
    // For !ok: the message for the user (connect failure, missing storage job file, an
    // interrupted mirror); the run's state is already reported.
    QString error;
    bool synchronization = false;
    QStringList lines; // the backup subfolders, oldest first (no type line)
    QStringList texts; // the same as the restore list shows them
};

// The job's language as a TextTranslator, for code that is handed a translator.
class JobTexts final : public TextTranslator {
public:
    explicit JobTexts(const TJob& job) : job_(job) {}
    QString Translate(const QString& english) const override;

private:
    const TJob& job_;
};

class TJob {
public:
    TJob(EngineContext& context, const QString& JobName);
    virtual ~TJob();
    TJob(const TJob&) = delete;
    TJob& operator=(const TJob&) = delete;

    virtual TJobKind Kind() const = 0;

    // ---- fields of the model --------------------------------------------------------------
    QString stJobName;
    std::atomic<TJobOperation> JobOperation{joBackup};
    std::atomic<TJobStatus> JobStatus{jsNone};
    std::atomic<std::int64_t> CurrentBackupFilesProcessed{0};
    bool NewSubfolderIsCreatedForEachBackup = false;
    bool CanPause = true;
    TJobIcon bmpIcon = TJobIcon::Incremental;
    TJobResult LastJobResult;
    QStringList BackupHistory;
    QStringList LogList;
    TSchedulingSettings SchedulingSettings;
    TDestinationSettings DestinationSettings;
    TOptions JobOptions;
    CancelToken Cancellation;
    std::atomic<TFileOperationType> CurrentFileOperationType{atNone};
    std::atomic<std::int32_t> CurrentFileOperationProgress{0}; // 0..100
    std::atomic<std::int64_t> CurrentBackupSize{0};

    // The path shown on the card; cut to 256 UTF-16 units like the fixed buffer it replaces.
    static constexpr qsizetype kCurrentPathCapacity = 256;
    void SetCurrentFileOperationPath(const QString& path);
    QString CurrentFileOperationPath() const;

    // ---- small operations -----------------------------------------------------------------
    // The caller has trimmed and checked the name and that the job is idle. A job that has a
    // backup folder on its storage (EndTime != 0) renames its storage folder and storage job
    // file first through storageRename (the storage layer provides it, see TStorageRename);
    // without one such a job is not renamed, so its backups never lose their job. Then the
    // local job file is renamed, replacing an existing DataFolder/newname.qvd.
    using TStorageRename = std::function<bool(TJob& job, const QString& newname)>;
    bool ChangeName(const QString& newname, const TStorageRename& storageRename = {});
    void Cancel();
    void Pause();
    void OptionsToJobOptions();
    void DeleteTempFiles();
    QString TranslateForJob(const QString& text) const;
    const TextTranslator& Texts() const { return texts_; }

    // The job's own files in the data folder.
    QString LocalJobFilePath() const;

    // Percentages as the progress fields want them: done * 100 / total, rounded, 0 for total 0.
    static std::int32_t Percent(std::int64_t done, std::int64_t total);

    // ---- progress ---------------------------------------------------------------------------
    // Where the job's snapshots go (none by default). A zero interval delivers every
    // notification: for tests that act on a particular moment of a transfer.
    void SetProgressSink(std::shared_ptr<ProgressSink> sink,
                         std::chrono::milliseconds interval = ProgressThrottle::kDefaultInterval);
    // Called by the run after it changed its progress fields or state: the throttle turns the
    // calls into at most about ten snapshots a second, plus one at every change of state.
    void NotifyProgress();
    // The live progress fields as a value.
    ProgressSnapshot Snapshot() const;

    // The process-wide state the job works in (data folder, options, events log...).
    EngineContext& context() const { return context_; }

    // ---- the clock for everything that asks for "now" (the context's unless set) ----------
    void SetClock(const Clock& clock) { clock_ = &clock; }
    const Clock& clock() const { return *clock_; }
    TDateTime Now() const { return NowTDateTime(*clock_); }

    // ---- the worker thread -----------------------------------------------------------------
    // Starts the run body on the job's worker thread (joining a finished previous one first).
    // The destructor waits for a running worker, so a job is never freed under its thread.
    void StartWorkerThread(std::function<void()> body);
    void WaitForWorkerThread();
    bool WorkerThreadRunning() const { return workerBusy_.load(); }

    // ---- what each kind provides -----------------------------------------------------------
    // Front ends call these through the job, never through a kind's own class. The base
    // bodies refuse: "The ... operation is not available for the job ...".
    //
    // StartBackup: starts a run on the worker thread; false with the reason when it cannot.
    virtual bool StartBackup(QString& refusal);
    // The scheduler's start: a refusal goes to the events log, and a waiting job back to idle.
    virtual void Backup();
    // Storage work, for a worker: takes the run lock, reads the restore points and keeps the
    // job reserved for the choice (jsRunning, joReadRestorePoints) when they could be read.
    virtual TRestorePoints ReadRestorePoints();
    // The user chose point listIndex of TRestorePoints::lines (-1 for a mirror job): the restore
    // runs on the worker; the password question goes to `prompt`.
    virtual bool StartRestore(const QString& outputFolder, int listIndex, std::shared_ptr<UserPrompt> prompt,
                              QString& refusal);
    // The user gave up choosing: the restore ends cancelled.
    virtual void CancelRestoreChoice();
    // The points were only listed: the reservation ends without a trace in the job's results.
    virtual void ReleaseRestoreChoice();
    // Storage work, for a worker: removes the job's backups and storage job file.
    virtual bool Remove();
    // The report line of the last backup or restore (with its time), as the log shows it.
    QString LastFinalLine;

    // Elevated rights needed before a backup (apps-data jobs with registry keys).
    virtual bool RequiresElevationForBackup() { return false; }

    // Copies what a wizard sets (destination, schedule and the kind's settings), never the
    // name, state, results or history: a duplicate starts idle and never run.
    virtual void CopySettingsFrom(const TJob& other);

    virtual bool SaveLocalJobFile(const QString& path) = 0;
    virtual bool LoadLocalJobFile(const QString& path) = 0;
    virtual bool SaveRemoteJobFile(const QString& path) = 0;
    // With LoadJobSettings the job takes the settings of a storage copy but keeps the
    // destination it was found at; onDestinationChanged gets the warning when they differed.
    virtual bool LoadRemoteJobFile(const QString& path, bool LoadJobSettings,
                                   const TMessageCallback& onDestinationChanged) = 0;
    bool LoadRemoteJobFile(const QString& path, bool LoadJobSettings)
    {
        return LoadRemoteJobFile(path, LoadJobSettings, TMessageCallback{});
    }

    // ---- storage ----------------------------------------------------------------------------
    // The storage layer keeps the job's connection here, alive only between ConnectToStorage
    // and DisconnectFromStorage (src/storage/session.h), which like FileOperation are free
    // functions of that layer: the model knows nothing of backends.
    std::shared_ptr<StorageSession> Storage;
    QString stFileNameToAddToZip;
    std::atomic<std::int64_t> iFTPUploadFileSize{0};

    // ---- run log and history ---------------------------------------------------------------
    void AddEventtoBackupHistory(const QString& strEvent, bool AppendToLastString);
    void RemoveOldLogs();
    // Run-log lines: "time stamp: message"; the error and warning writers add the translated
    // "ERROR:" / "WARNING:" and count the line in LastJobResult.
    void AddLogLine(const QString& message);
    void AddLogError(const QString& message);
    void AddLogWarning(const QString& message);
    // First step of every run: makes PathForLogFiles/name (with parents). On failure the run
    // goes on; the events log says so (the restore wording differs from the backup one).
    bool CreateRunLogFolder(bool forRestore);
    // Closing step of every run: writes LastJobResult.Log as "<file stamp of workerStarted>.txt"
    // into the job's log folder (only when that folder exists), appends the stamp to LogList
    // and prunes with RemoveOldLogs. Returns whether the file was written.
    bool SaveRunLog(const QDateTime& workerStarted);

protected:
    // The text of the kinds' default operations, and the same written to the events log.
    QString NotAvailableText(const QString& operation) const;
    void LogNotAvailable(const QString& operation);

private:
    mutable std::mutex pathLock_;
    QString currentPath_;
    mutable std::mutex sinkLock_;
    std::shared_ptr<ProgressSink> sink_;
    ProgressThrottle throttle_;
    EngineContext& context_;
    const Clock* clock_;
    JobTexts texts_{*this};
    std::thread worker_;
    std::atomic<bool> workerBusy_{false};
};

} // namespace corvane
