/*
 * Holds one job's name, status and progress, plus the base behaviour the job kinds build on. A
 * worker thread runs the body given to StartWorkerThread. The status and counters are atomics, and
 * the current path and progress sink each sit behind their own mutex, so the worker can write
 * while another thread takes a Snapshot. ChangeName renames the storage folder, the log folder and
 * the local .qvd file, in that order. The backup, restore and remove entry points here only refuse
 * or log that the operation is not available.
 */
#include "model/job.h"

#include "core/context.h"
#include "core/text.h"
#include "core/translation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>

namespace corvane {

TJob::TJob(EngineContext& context, const QString& JobName) : stJobName(JobName), context_(context), clock_(&context.clock) {}

TJob::~TJob()
{
    // A job is never freed under its running worker: the owner cancels first, and we wait.
    WaitForWorkerThread();
}

void TJob::SetCurrentFileOperationPath(const QString& path)
{
    std::lock_guard g(pathLock_);
    // The stored path is cut to kCurrentPathCapacity characters.
    currentPath_ = path.left(kCurrentPathCapacity);
}

QString TJob::CurrentFileOperationPath() const
{
    std::lock_guard g(pathLock_);
    return currentPath_;
}

QString TJob::TranslateForJob(const QString& text) const
{
    // Texts come back untranslated while the program is closing.
    if (context_.flags.closing.load())
        return text;
    return corvane::TranslateForJob(JobOptions.Language, text);
}

QString JobTexts::Translate(const QString& english) const { return job_.TranslateForJob(english); }

QString TJob::LocalJobFilePath() const
{
    return QDir(context_.config.dataFolder).filePath(stJobName + QStringLiteral(".qvd"));
}

// Rounds to the nearest whole percent: 1 of 3 gives 33, 2 of 3 gives 67. Zero total gives 0
// instead of dividing by zero. long double keeps done * 100 from overflowing an int64.
std::int32_t TJob::Percent(std::int64_t done, std::int64_t total)
{
    if (total == 0)
        return 0;
    return static_cast<std::int32_t>(
        std::llround(static_cast<long double>(done) * 100.0L / static_cast<long double>(total)));
}

// Copies the options as they are at this moment; later changes to the options do not reach the job
// until this is called again.
void TJob::OptionsToJobOptions() { JobOptions = *context_.options.Snapshot(); }

void TJob::Cancel()
{
    switch (JobStatus.load()) {
    case jsWaiting: {
        // The card then shows a result dated now, and the scheduled start that made the job
        // wait lies before its last start, so it is not started again.
        JobStatus = jsNone;
        const TDateTime now = Now();
        LastJobResult.StartTime = now;
        LastJobResult.EndTime = now;
        LastJobResult.Log.clear();
        break;
    }
    // A running or paused job only gets the request; the worker has to notice it. Idle or
    // already-cancelling jobs fall to default, so a repeated cancel logs nothing more.
    case jsRunning:
    case jsPaused:
        JobStatus = jsCancelling;
        Cancellation.Request();
        context_.AddToEventsLog(TranslateForJob(QStringLiteral("Cancelling")) + QStringLiteral(" (") + stJobName +
                       QStringLiteral(")"));
        break;
    default:
        break;
    }
}

void TJob::Pause()
{
    // Only a running job pauses; the compare-exchange leaves alone a status another thread changed
    // meanwhile, such as to cancelling.
    TJobStatus expected = jsRunning;
    if (CanPause)
        JobStatus.compare_exchange_strong(expected, jsPaused);
}

bool TJob::ChangeName(const QString& newname, const TStorageRename& storageRename)
{
    // A non-zero end time means the job has run, so it may have backups; a job that never ran has
    // only its local file renamed.
    if (LastJobResult.EndTime.load() != 0) {
        // The job's backups live in a storage folder named after it: rename that first, and
        // keep the old name when the storage cannot follow.
        if (!storageRename || !storageRename(*this, newname))
            return false;
        const QString logRoot = JobOptions.Logging.PathForLogFiles;
        if (!logRoot.isEmpty()) {
            const QString oldLogs = QDir(logRoot).filePath(stJobName);
            if (QFileInfo(oldLogs).isDir())
                QDir().rename(oldLogs, QDir(logRoot).filePath(newname)); // errors ignored
        }
    }
    const QDir data(context_.config.dataFolder);
    const QString oldFile = stJobName + QStringLiteral(".qvd");
    const QString newFile = newname + QStringLiteral(".qvd");
    const QString oldPath = data.filePath(oldFile);
    const QString newPath = data.filePath(newFile);
    bool ok = true;
    if (oldPath != newPath) {
        // A case-only rename on a case-insensitive file system names the same file twice.
        const bool sameFile = QFileInfo(oldPath).exists() && QFileInfo(newPath).exists() &&
                              QFileInfo(oldPath).canonicalFilePath() == QFileInfo(newPath).canonicalFilePath();
        // A leftover file under the new name is removed first so the rename can take its place,
        // unless both paths are the same file.
        if (!sameFile && QFileInfo::exists(newPath))
            QFile::remove(newPath);
        ok = QFile::rename(oldPath, newPath);
    }
    // On failure stJobName keeps the old name, even if the storage and log folders were already
    // renamed.
    if (!ok) {
        context_.AddToEventsLog(Format(TranslateForJob(QStringLiteral("Unable to rename the file \"%s\" to \"%s\" in directory: %s")),
                              oldFile, newFile, context_.config.dataFolder));
        return false;
    }
    stJobName = newname;
    return true;
}

void TJob::DeleteTempFiles()
{
    const QString temp = JobOptions.General.PathForTempFiles;
    // The empty-name guard keeps the folder path below from being built from the temp folder
    // alone.
    if (temp.isEmpty() || stJobName.isEmpty())
        return;
    const QDir tempDir(temp);
    const QString folder = tempDir.filePath(stJobName);
    if (QFileInfo(folder).isDir())
        QDir(folder).removeRecursively();
    const QString copy = tempDir.filePath(stJobName + context_.config.remoteJobFileExtension);
    if (QFileInfo::exists(copy))
        QFile::remove(copy);
}

void TJob::SetProgressSink(std::shared_ptr<ProgressSink> sink, std::chrono::milliseconds interval)
{
    std::lock_guard g(sinkLock_);
    sink_ = std::move(sink);
    throttle_.SetInterval(interval);
}

void TJob::NotifyProgress()
{
    std::shared_ptr<ProgressSink> sink;
    {
        std::lock_guard g(sinkLock_);
        sink = sink_;
    }
    // The sink is copied under the lock and called outside it, so a slow sink does not hold
    // sinkLock_ and a sink replaced meanwhile lives through this call.
    if (sink && throttle_.Admit(JobStatus.load()))
        sink->OnProgress(Snapshot());
}

ProgressSnapshot TJob::Snapshot() const
{
    ProgressSnapshot s;
    s.jobName = stJobName;
    s.state = JobStatus.load();
    s.operation = JobOperation.load();
    s.fileOperation = CurrentFileOperationType.load();
    s.filesDone = CurrentBackupFilesProcessed.load();
    s.bytesDone = CurrentBackupSize.load();
    s.filePercent = CurrentFileOperationProgress.load();
    s.currentPath = CurrentFileOperationPath();
    return s;
}

void TJob::StartWorkerThread(std::function<void()> body)
{
    // A previous worker is joined first, because assigning to a joinable std::thread terminates
    // the program.
    WaitForWorkerThread();
    workerBusy_ = true;
    worker_ = std::thread([this, body = std::move(body)] {
        body();
        workerBusy_ = false;
    });
}

void TJob::WaitForWorkerThread()
{
    // Joining from the worker thread itself would throw resource_deadlock_would_occur, so that
    // case is skipped.
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id())
        worker_.join();
}

QString TJob::NotAvailableText(const QString& operation) const
{
    return Format(context_.Translate(QStringLiteral("The \"%s\" operation is not available for the job \"%s\".")),
                  operation, stJobName);
}

void TJob::LogNotAvailable(const QString& operation) { context_.AddToEventsLog(NotAvailableText(operation)); }

void TJob::CopySettingsFrom(const TJob& other)
{
    // Only destination and scheduling settings are copied; name, status and results stay those of
    // this job.
    DestinationSettings = other.DestinationSettings;
    SchedulingSettings = other.SchedulingSettings;
}

bool TJob::StartBackup(QString& refusal)
{
    // The base job offers no backup; job kinds replace this.
    refusal = NotAvailableText(QStringLiteral("Backup"));
    return false;
}

void TJob::Backup() { LogNotAvailable(QStringLiteral("Backup")); }

TRestorePoints TJob::ReadRestorePoints()
{
    TRestorePoints none;
    none.error = NotAvailableText(QStringLiteral("Restore"));
    return none;
}

bool TJob::StartRestore(const QString&, int, std::shared_ptr<UserPrompt>, QString& refusal)
{
    refusal = NotAvailableText(QStringLiteral("Restore"));
    return false;
}

void TJob::CancelRestoreChoice() {}
void TJob::ReleaseRestoreChoice() {}

bool TJob::Remove()
{
    LogNotAvailable(QStringLiteral("Remove"));
    return false;
}

} // namespace corvane
