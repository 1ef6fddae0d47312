// The backup run of a files-and-folders job, its start, and the removal of its backups.

#include "jobs/files/backupplan.h"
#include "jobs/files/filesarchiver.h"
#include "jobs/files/job_files.h"
#include "jobs/files/runlock.h"
#include "jobs/files/sourcescan.h"
#include "jobs/files/statelists.h"

#include "core/context.h"
#include "core/paths.h"
#include "core/text.h"
#include "core/translation.h"
#include "platform/testseam.h"
#include "reporting/email.h"
#include "reporting/eventslog.h"
#include "core/logtext.h"
#include "storage/session.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace corvane {

namespace {

// If Combine yields no path, the parts are joined with a plain "/".
QString Join(const QString& a, const QString& b) { return Combine(a, b).value_or(a + u'/' + b); }

TBackupType AsBackupType(TRunType t)
{
    switch (t) {
    case TRunType::Full:
        return btFull;
    case TRunType::Incremental:
        return btIncremental;
    case TRunType::Differential:
        return btDifferential;
    case TRunType::Synchronization:
        return btSynchronization;
    }
    return btFull;
}

// Holds the state of one backup run. BackupInThread creates it and discards it after Run. Run
// calls the steps in a fixed order. Any step can call Cancel, which sets the job status to
// cancelling. Each later step checks Cancelling and is skipped, except the steps that must still
// clean up.
class BackupRun {
public:
    explicit BackupRun(TJob_FilesAndFolders& job) : job_(job) {}
    void Run();

private:
    // Every storage operation goes through here, including those of the source scanner, so the
    // test seam counts all of them.
    TOperationResult Op(TFileOperationType type, const QString& local, const QString& remote, int retry, bool log)
    {
        const TOperationResult r = FileOperation(job_, type, local, remote, retry, log);
        testSeam_.countStorageOperation();
        return r;
    }
    bool Cancelling() const { return job_.JobStatus.load() == jsCancelling; }
    void Cancel() { job_.JobStatus = jsCancelling; }
    void Line(const QString& text) { job_.AddLogLine(text); }
    // The text goes straight into the result log without AddLogLine. Blank entries written this
    // way separate the groups of messages.
    void Untimed(const QString& text) { job_.LastJobResult.Log.append(text); }
    QString InJobFolder(const QString& name) const { return Join(jobFolder_, name); }
    QString Temp(const QString& name) const { return Join(tempFolder_, name); }
    // The storage job file is the job folder's path plus an extension. It sits beside the folder,
    // not inside it, so removing the folder leaves the file in place.
    QString RemoteJobFile() const { return jobFolder_ + job_.context().config.remoteJobFileExtension; }
    int Retries() const { return job_.JobOptions.Processing.IfDestinationNotAvailable_Retry_Times; }
    bool QuietInternal() const { return job_.JobOptions.Logging.DontLogCopyingInternalFiles; }

    void ReadPreviousState();
    void DetectInterruptedBackup();
    void PerformMarkedRemoval();
    void ChooseRunTypeAndTarget();
    bool SaveInterimJobFile();
    void RemoveOutdatedBackups();
    bool OpenArchive();
    void CloseAndUploadArchive();
    void RecordNewState();
    QString Report();
    void Finish(const QString& finalLine, bool connected);

    TJob_FilesAndFolders& job_;
    platform::TestSeam testSeam_;
    QDateTime start_;
    QString jobFolder_;
    QString tempFolder_;
    QString subfolder_;
    QString targetFolder_;
    TRemoteBackupState loaded_; // as read from the storage
    TRemoteBackupState state_;  // as this run changes it
    // Set only when the storage job file was copied down. PerformMarkedRemoval clears it after
    // deleting that file.
    bool jobFileFound_ = false;
    // An empty removalName_ means the whole job folder and the storage job file go. A non-empty
    // name means only that one backup folder goes.
    bool removalMarked_ = false;
    QString removalName_;
    // Once set, errors from removing old folders are not logged, because an interrupted run may
    // have left them half-removed.
    bool previousInterrupted_ = false;
    TRunType runType_ = TRunType::Full;
    TCompression compression_;
    ArchiveMode mode_ = ArchiveMode::None;
    // Filled by ChooseRunTypeAndTarget and emptied by RemoveOutdatedBackups, whether that removal
    // runs before or after the copy.
    QStringList oldBackups_;
    // Holds this run's backup folder name, or nothing for a synchronization.
    // DetectInterruptedBackup reads this back from the flag file on the next run.
    QStringList startFlagList_;
    TScanLists lists_;
    // Shared with the job through SetJobArchiver. It is detached from the job before it is reset,
    // so the job never keeps an archiver that the run has finished with.
    std::shared_ptr<FilesJobArchiver> archiver_;
};

void BackupRun::Run()
{
    // Start: history line and connect.
    start_ = job_.clock().now();
    job_.AddEventtoBackupHistory(job_.TranslateForJob(QStringLiteral("Starting the backup.")), false);
    // On success the result is the job folder path on the storage. An empty path is treated below
    // the same way as a failed connection.
    const Result<QString> connected = ConnectToStorage(job_);
    QString connectError;
    if (connected)
        jobFolder_ = *connected;
    else
        connectError = ConnectErrorText(job_, connected.status());

    // The run log folder is created even when the connection failed, so a cancelled run still
    // leaves its log.
    job_.CreateRunLogFolder(false);

    if (jobFolder_.isEmpty()) {
        // Not connected: the run ends cancelled.
        Line(job_.TranslateForJob(QStringLiteral("Backup is cancelled.")));
        job_.AddEventtoBackupHistory(job_.TranslateForJob(QStringLiteral("Backup is cancelled.")) + u' ' + connectError, false);
        job_.context().AddToEventsLog(Format(job_.TranslateForJob(QStringLiteral("\"%s\" backup is cancelled:")), job_.stJobName) + u' '
                       + connectError);
        job_.LastJobResult.Cancelled = true;
        // Passing connected=false makes Finish keep this line and skip everything that needs the
        // storage.
        Finish(RunLogTimeStampText(job_.clock().now()) + QStringLiteral(": ") + connectError, false);
        return;
    }

    // A clean temporary folder for this run.
    job_.DeleteTempFiles();
    // The temporary folder is named after the job. The local copies of the job file, the list
    // files and the flag all live here.
    tempFolder_ = Join(job_.JobOptions.General.PathForTempFiles, job_.stJobName);
    QDir().mkpath(tempFolder_);
    // These counters are filled during the copy. RecordNewState reads them for the stored sizes,
    // and Report reads them for the summary.
    job_.CurrentBackupSize = 0;
    job_.CurrentBackupFilesProcessed = 0;

    // Each step depends on the previous one. Removal needs the loaded history, and the choice of
    // run type needs the history as it stands after any removal.
    ReadPreviousState();
    if (!Cancelling())
        DetectInterruptedBackup();
    if (!Cancelling())
        PerformMarkedRemoval();
    if (!Cancelling())
        ChooseRunTypeAndTarget();

    if (!Cancelling() && job_.Settings.Backup.RemoveOldBackupsBeforeStartingNewBackup && !oldBackups_.isEmpty()) {
        // Remove-before: the storage job file stops naming the old backups before any of them goes, so a
        // crash in between leaves unlisted folders, never listed backups that are gone.
        if (SaveInterimJobFile())
            RemoveOutdatedBackups();
        else
            Cancel();
    }

    // The job folder and this run's target folder.
    if (!Cancelling()) {
        // After PerformMarkedRemoval has deleted everything, jobFileFound_ is false, so the job
        // folder is recreated here. The result of this call is ignored.
        if (!jobFileFound_)
            Op(atCreateRemoteFolder, QString(), jobFolder_, 0, false);
        // A synchronization writes straight into the job folder, so no subfolder is created. Only
        // a remote-access failure cancels the run.
        if (targetFolder_ != jobFolder_
            && Op(atCreateRemoteFolder, QString(), targetFolder_, 0, true) == orERROR_RemoteAccess)
            Cancel();
    }
    // The start flag: a run killed from here on is repaired by the next one.
    if (!Cancelling()) {
        // The flag goes up before any data is copied. If the run dies, the next run finds the flag
        // in DetectInterruptedBackup.
        const QString flag = Temp(kStartFlagFileName);
        if (!SaveListFile(flag, startFlagList_)
            || Op(atCopyFromLocalToRemoteFile, flag, InJobFolder(kStartFlagFileName), Retries(), true) != orSuccess)
            Cancel();
    }
    // One archive for the whole run.
    if (!Cancelling() && compression_.Enabled && !OpenArchive())
        Cancel();
    // Copy what changed, then look for what was removed.
    if (!Cancelling()) {
        // The scanner gets Op rather than FileOperation, so its operations are counted as well.
        const auto op = [this](TFileOperationType t, const QString& l, const QString& r, int retry, bool log) {
            return Op(t, l, r, retry, log);
        };
        SourceScanner scanner(job_, runType_, targetFolder_, mode_, state_, lists_, op);
        scanner.ScanSources();
        if (!Cancelling())
            scanner.FindRemoved();
    }
    // This step is not guarded by Cancelling, so the memory is freed on a cancelled run too. A
    // differential keeps the lists, because they are the full backup's reference that
    // RecordNewState stores again.
    if (runType_ != TRunType::Differential) {
        // Only this run's lists are stored from here on; the reference goes before the new
        // storage job file is built, which keeps the peak memory of a large tree down.
        for (TRemoteBackupState* s : {&state_, &loaded_}) {
            s->PreviousLocalFilesList = QStringList();
            s->PreviousLocalFilesTimeList = QStringList();
            s->PreviousLocalDirsList = QStringList();
        }
    }
    // Close and upload the single archive.
    if (mode_ == ArchiveMode::Single && archiver_)
        CloseAndUploadArchive();
    // Record the new state on the storage.
    if (!Cancelling())
        RecordNewState();

    // Report, clean up, disconnect.
    job_.CurrentFileOperationProgress = 0;
    job_.SetCurrentFileOperationPath(QString());
    Line(kRunSeparator);
    // Report runs before the temporary files and the connection go, so its log line is written
    // while the run still holds everything.
    const QString finalLine = Report();
    Line(job_.TranslateForJob(QStringLiteral("Removing the temporary files.")));
    SetJobArchiver(job_, nullptr);
    archiver_.reset();
    job_.DeleteTempFiles();
    DisconnectFromStorage(job_);
    Finish(finalLine, true);
}

void BackupRun::ReadPreviousState()
{
    if (!QuietInternal()) {
        Line(kRunSeparator);
        Line(job_.TranslateForJob(QStringLiteral("Copying database files.")));
    }
    const QString local = Temp(job_.stJobName + job_.context().config.remoteJobFileExtension);
    // Any failure to copy is taken as no history, including a storage error. The run then begins a
    // new list.
    if (Op(atCopyFromRemoteToLocalFile, local, RemoteJobFile(), 0, false) != orSuccess)
        return; // no usable previous state: a new history begins
    jobFileFound_ = true;
    if (!job_.LoadRemoteJobFile(local, false, loaded_)) {
        // A history that cannot be read is not replaced by an empty one: the run stops here and
        // leaves the storage as it found it.
        job_.AddLogError(job_.TranslateForJob(QStringLiteral("Unable to read the job file from the storage:")) + u' '
                         + RemoteJobFile());
        Cancel();
        return;
    }
    // state_ starts as a copy. loaded_ stays as read, which lets SaveInterimJobFile rebuild the
    // stored state without this run's changes.
    state_ = loaded_;
    if (!loaded_.MainBackupList.isEmpty()) {
        const std::optional<TBackupType> stored = TypeFromLabel(loaded_.MainBackupList.first());
        // A list built for another backup type cannot be continued. The empty name marks the whole
        // job folder and the job file for removal.
        if (stored && *stored != job_.Settings.Backup.BackupType) {
            job_.AddLogWarning(job_.TranslateForJob(QStringLiteral("Backup type has been changed in the settings.")) + u' '
                               + job_.TranslateForJob(QStringLiteral("Going to remove existing backup before to run this job.")));
            removalMarked_ = true;
            removalName_.clear();
        }
    }
}

void BackupRun::DetectInterruptedBackup()
{
    const QString local = Temp(kStartFlagFileName);
    // A flag still on the storage means the previous run never reached the end of RecordNewState,
    // where the flag is removed. The stale flag stays until this run uploads its own.
    if (Op(atCopyFromRemoteToLocalFile, local, InJobFolder(kStartFlagFileName), 0, false) != orSuccess)
        return;
    job_.AddLogWarning(
        job_.TranslateForJob(QStringLiteral("The previous backup has been cancelled and the backup files may be corrupted.")));
    previousInterrupted_ = true;
    QStringList lines;
    LoadListFile(local, lines);
    const QString name = lines.isEmpty() ? QString() : lines.first();
    // mid(1) skips the type label, so only backup folder names are compared.
    if (!name.isEmpty() && loaded_.MainBackupList.mid(1).contains(name)) {
        // The storage job file already names this backup: it was complete and only the flag was
        // left behind. Removing it would drop a restore point the history still lists.
        Untimed(QString());
        return;
    }
    // A synchronization flag holds no name. This leaves removalName_ empty, so the whole job
    // folder is marked for removal.
    if (job_.JobOptions.Processing.RemovePreviousBackupIfCancelled
        || job_.Settings.Backup.BackupType == btSynchronization) {
        Untimed(job_.TranslateForJob(QStringLiteral("We have to remove the previous backup.")));
        // An earlier mark to remove everything, set because the type changed, is not narrowed to
        // one folder.
        if (!removalMarked_) {
            removalMarked_ = true;
            removalName_ = name;
        }
    } else {
        // The partial backup is kept under a name with " CANCELED" appended. With no name in the
        // flag, nothing is renamed.
        if (!name.isEmpty())
            Op(atRenameRemoteFolder, InJobFolder(name + QStringLiteral(" CANCELED")), InJobFolder(name), 0, true);
        Untimed(QString());
    }
}

void BackupRun::PerformMarkedRemoval()
{
    if (!removalMarked_)
        return;
    if (removalName_.isEmpty()) {
        // Everything goes. The storage job file first: without it the next run starts a new
        // history, whatever is left of the folders.
        if (jobFileFound_) {
            if (Op(atRemoveRemoteFile, QString(), RemoteJobFile(), 0, true) != orSuccess) {
                Cancel();
                Untimed(QString());
                return;
            }
            // Both states are emptied, so ChooseRunType then sees an empty list, gets -1, and the
            // run becomes a new full backup.
            state_ = TRemoteBackupState{};
            loaded_ = TRemoteBackupState{};
            jobFileFound_ = false;
        }
        // A failure to remove the folder cancels the run. The job file is already gone, so the
        // next run still starts a new history.
        if (Op(atRemoveRemoteNotEmptyFolder, QString(), jobFolder_, 0, true) != orSuccess)
            Cancel();
    } else if (Op(atRemoveRemoteNotEmptyFolder, QString(), InJobFolder(removalName_), 0, true) != orSuccess) {
        Cancel();
    }
    Untimed(QString());
}

void BackupRun::ChooseRunTypeAndTarget()
{
    const TBackupSettings& backup = job_.Settings.Backup;
    // The sizes come from state_, so a history just removed gives zeros.
    const TRunTypeChoice choice = ChooseRunType(backup, state_.MainBackupList, state_.SizeOfLastFullBackup,
                                                state_.SizeOfAllIncrementsOrLastDifferentialCopy, job_.Texts());
    runType_ = choice.runType;
    if (!choice.reason.isEmpty())
        Line(choice.reason);

    compression_ = job_.Settings.Compression;
    // A synchronization has no subfolder. This leaves subfolder_ empty and makes targetFolder_ the
    // job folder.
    if (runType_ == TRunType::Synchronization)
        compression_.Enabled = false; // a mirror keeps plain files: archives would replace each other
    if (compression_.Enabled)
        mode_ = compression_.CreateIndividualZipForEachItem ? ArchiveMode::PerFile : ArchiveMode::Single;

    if (runType_ != TRunType::Synchronization) {
        // For example, a full run with one unprotected archive gives "<stamp> (ZIP, Full)". A full
        // run without compression gives "<stamp> (Full)".
        subfolder_ = FileStampText(start_) + QStringLiteral(" (") + ArchiveLabel(compression_)
                     + TypeLabel(AsBackupType(runType_));
        QString target;
        QString sentence;
        switch (runType_) {
        case TRunType::Incremental:
            target = QStringLiteral("Target: incremental copy of the source. Subdirectory:");
            sentence = QStringLiteral("Target: incremental copy of the source.");
            break;
        case TRunType::Differential:
            target = QStringLiteral("Target: differential copy of the source. Subdirectory:");
            sentence = QStringLiteral("Target: differential copy of the source.");
            break;
        default:
            target = QStringLiteral("Target: full copy of the source. Subdirectory:");
            sentence = QStringLiteral("Target: full copy of the source.");
            break;
        }
        Line(job_.TranslateForJob(target) + u' ' + subfolder_);
        job_.AddEventtoBackupHistory(job_.TranslateForJob(sentence), true);
    }

    // Where this run writes.
    targetFolder_ = subfolder_.isEmpty() ? jobFolder_ : InJobFolder(subfolder_);
    // A new list takes its label from the configured type, not the run type. A full run that
    // starts an incremental job's history is therefore still labelled "Incremental)".
    if (state_.MainBackupList.isEmpty())
        state_.MainBackupList.append(TypeLabel(backup.BackupType));
    if (runType_ != TRunType::Synchronization) {
        // The name is appended before SelectOutdatedBackups runs. A full run therefore counts as
        // one of the full copies to keep.
        state_.MainBackupList.append(subfolder_);
        startFlagList_.append(subfolder_);
    }
    // A full run keeps no reference to earlier runs' files, so the earlier lists are dropped from
    // the state it will store.
    if (runType_ == TRunType::Full) {
        state_.PreviousLocalFilesList.clear();
        state_.PreviousLocalFilesTimeList.clear();
        state_.PreviousLocalDirsList.clear();
    }
    // Which older backups go.
    if (runType_ != TRunType::Synchronization && backup.NumberFullCopiesToKeep > 0)
        oldBackups_ = SelectOutdatedBackups(state_.MainBackupList, backup.NumberFullCopiesToKeep);
}

bool BackupRun::SaveInterimJobFile()
{
    if (!jobFileFound_)
        return true; // nothing on the storage names the old backups
    // The interim file keeps the loaded reference lists and the trimmed list. The outdated names
    // are already gone from state_.MainBackupList.
    TRemoteBackupState interim = loaded_;
    interim.MainBackupList = state_.MainBackupList;
    if (runType_ != TRunType::Synchronization && !interim.MainBackupList.isEmpty())
        interim.MainBackupList.removeLast(); // this run's backup does not exist yet
    const QString local = Temp(job_.stJobName + job_.context().config.remoteJobFileExtension);
    return job_.SaveRemoteJobFile(local, interim)
           && Op(atCopyFromLocalToRemoteFile, local, RemoteJobFile(), Retries(), true) == orSuccess;
}

// One failed folder does not stop the others, and a failure never cancels the run.
void BackupRun::RemoveOutdatedBackups()
{
    if (oldBackups_.isEmpty())
        return;
    Line(kRunSeparator);
    Line(job_.TranslateForJob(QStringLiteral("Removing the old backups.")));
    for (const QString& name : oldBackups_) {
        const QString path = InJobFolder(name);
        if (Op(atRemoveRemoteNotEmptyFolder, QString(), path, Retries(), false) != orSuccess && !previousInterrupted_)
            job_.AddLogError(job_.TranslateForJob(QStringLiteral("Unable to remove the directory. Please remove it manually: "))
                             + u' ' + path);
    }
    oldBackups_.clear();
}

bool BackupRun::OpenArchive()
{
    const QString password = compression_.ProtectWithPassword ? compression_.Password : QString();
    // The archiver is created in both archive modes, but only Single opens a file here.
    archiver_ = std::make_shared<FilesJobArchiver>(job_, password);
    SetJobArchiver(job_, archiver_);
    if (mode_ != ArchiveMode::Single)
        return true;
    // A refusing storage cannot pause a run that holds one open archive.
    job_.JobOptions.Processing.IfDestinationNotAvailable_Then = 0;
    const QString path = Temp(kSingleArchiveName);
    Line(job_.TranslateForJob(QStringLiteral("Opening the archive:")) + u' ' + path);
    QString error;
    if (!archiver_->createSingleArchive(path, error)) {
        job_.AddLogError(error);
        return false;
    }
    return true;
}

void BackupRun::CloseAndUploadArchive()
{
    const QString path = Temp(kSingleArchiveName);
    Line(job_.TranslateForJob(QStringLiteral("Closing the archive:")) + u' ' + path);
    if (Cancelling()) {
        archiver_.reset(); // a cancelled run does not spend time packing what it will not keep
        SetJobArchiver(job_, nullptr);
        return;
    }
    // While the archive closes, the job shows atAddToZip. Progress comes from the archiver's
    // onProgress callback.
    job_.CurrentFileOperationType = atAddToZip;
    QString error;
    const bool closed = archiver_->closeSingleArchive(error);
    job_.CurrentFileOperationType = atNone;
    job_.CurrentFileOperationProgress = 0;
    if (!closed) {
        job_.AddLogError(error);
        Cancel();
        return;
    }
    // A missing archive file is not uploaded, and its absence is not treated as an error.
    if (QFileInfo::exists(path)
        && Op(atCopyFromLocalToRemoteFile, path, Join(targetFolder_, kSingleArchiveName), Retries(), true) != orSuccess)
        Cancel();
}

void BackupRun::RecordNewState()
{
    // The sizes the next run's choice of type needs.
    const std::int64_t copied = job_.CurrentBackupSize.load();
    // For example, with previous increments of 300, an incremental run that copied 50 stores 350.
    // A differential run stores 50. A full or synchronization run stores 0 and records 50 as the
    // full size.
    switch (runType_) {
    case TRunType::Incremental:
        state_.SizeOfAllIncrementsOrLastDifferentialCopy += copied;
        break;
    case TRunType::Differential:
        state_.SizeOfAllIncrementsOrLastDifferentialCopy = copied;
        break;
    default:
        state_.SizeOfAllIncrementsOrLastDifferentialCopy = 0;
        state_.SizeOfLastFullBackup = copied;
        break;
    }
    // A differential keeps the last full backup as its reference
    TRemoteBackupState saved = state_;
    if (runType_ != TRunType::Differential) {
        saved.PreviousLocalFilesList = lists_.CurrentFilesList;
        saved.PreviousLocalFilesTimeList = lists_.CurrentFilesTimeList;
        saved.PreviousLocalDirsList = lists_.CurrentDirsList;
    }
    const QString jobFile = Temp(job_.stJobName + job_.context().config.remoteJobFileExtension);
    if (!job_.SaveRemoteJobFile(jobFile, saved)) {
        job_.AddLogError(job_.TranslateForJob(QStringLiteral("Unable to save the settings. Please check the possibility to write to the file:"))
                         + u' ' + jobFile);
        Cancel();
        return;
    }
    // The list files of this run.
    const struct {
        const QString& name;
        const QStringList& lines;
    } lists[] = {{kRemovedDirsListName, lists_.RemovedDirsList},
                 {kCopiedFilesListName, lists_.CopiedFilesList},
                 {kCreatedDirsListName, lists_.CreatedDirsList},
                 {kRemovedFilesListName, lists_.RemovedFilesList}};
    for (const auto& list : lists) {
        // The list files are written locally even for a synchronization, but only a backup with a
        // subfolder uploads them.
        if (!SaveListFile(Temp(list.name), list.lines)) {
            job_.AddLogError(job_.TranslateForJob(QStringLiteral("Unable to create the file:")) + u' ' + Temp(list.name));
            Cancel();
            return;
        }
    }
    // The storage job file and its lists.
    if (runType_ != TRunType::Synchronization) {
        if (!QuietInternal()) {
            Line(kRunSeparator);
            Line(job_.TranslateForJob(QStringLiteral("Copying the database files.")));
        }
        for (const auto& list : lists) {
            if (Op(atCopyFromLocalToRemoteFile, Temp(list.name), Join(targetFolder_, list.name), Retries(), true)
                != orSuccess) {
                Cancel();
                return;
            }
        }
    }
    // Upload the storage job file.
    if (Op(atCopyFromLocalToRemoteFile, jobFile, RemoteJobFile(), Retries(), true) != orSuccess) {
        Cancel();
        return;
    }
    // The run is complete: the start flag goes.
    Op(atRemoveRemoteFile, QString(), InJobFolder(kStartFlagFileName), 0, false);
    // Outdated backups go after the new one is safe.
    if (!job_.Settings.Backup.RemoveOldBackupsBeforeStartingNewBackup)
        RemoveOutdatedBackups();
}

QString BackupRun::Report()
{
    const QString name = job_.stJobName;
    QString finalText;
    if (Cancelling()) {
        finalText = job_.TranslateForJob(QStringLiteral("Backup is cancelled."));
        job_.context().AddToEventsLog(Format(job_.TranslateForJob(QStringLiteral("\"%s\" backup is cancelled.")), name));
        job_.AddEventtoBackupHistory(job_.TranslateForJob(QStringLiteral("Backup is cancelled.")), false);
        job_.LastJobResult.Cancelled = true;
    } else {
        const std::int64_t files = job_.CurrentBackupFilesProcessed.load();
        const QString size = files > 0 ? u' ' + job_.TranslateForJob(QStringLiteral("Total size of the files:")) + u' '
                                             + SizeText(job_.CurrentBackupSize.load())
                                       : QString();
        QString pattern;
        QString history;
        if (job_.LastJobResult.ErrorsCount > 0) {
            pattern = QStringLiteral("Backup job \"%s\" is finished with errors. Files copied: %s.");
            history = QStringLiteral("Backup job is finished with errors.");
        } else if (job_.LastJobResult.WarningsCount > 0) {
            pattern = QStringLiteral("Backup job \"%s\" is finished with warnings. Files copied: %s.");
            history = QStringLiteral("Backup job is finished with warnings.");
        } else {
            pattern = QStringLiteral("Backup job \"%s\" is finished. Files copied: %s.");
            history = QStringLiteral("Backup job is finished.");
        }
        finalText = Format(job_.TranslateForJob(pattern), name, QString::number(files)) + size;
        job_.context().AddToEventsLog(finalText);
        job_.AddEventtoBackupHistory(job_.TranslateForJob(history), false);
    }
    job_.AddLogLine(finalText);
    // The log's last entry is returned rather than finalText, so the caller gets the line exactly
    // as AddLogLine stored it.
    return job_.LastJobResult.Log.last();
}

void BackupRun::Finish(const QString& finalLine, bool connected)
{
    // A connected run keeps the line from Report. A run that failed to connect uses the log's last
    // line when the log has one.
    job_.LastFinalLine = connected || job_.LastJobResult.Log.isEmpty() ? finalLine : job_.LastJobResult.Log.last();
    job_.SaveRunLog(start_);
    job_.LastJobResult.EndTime = job_.Now();
    // The local job file is not saved while the application is closing.
    if (!job_.context().flags.closing.load())
        job_.SaveLocalJobFile(job_.LocalJobFilePath());
    SendBackupReportIfDue(job_, connected, finalLine);
}

} // namespace

bool TJob_FilesAndFolders::StartBackup(QString& refusal)
{
    // Acquire returns null and fills refusal when another run or removal of this job holds the
    // lock.
    std::shared_ptr<JobRunLock> lock = JobRunLock::Acquire(context().config.dataFolder, stJobName, refusal, Texts());
    if (!lock)
        return false;
    // The lock moves to the job, so it stays held while the worker thread runs. BackupInThread
    // releases it.
    RunLock = std::move(lock);
    Cancellation.Clear(); // a new run: an earlier run's request is spent
    JobStatus = jsRunning;
    JobOperation = joBackup;
    LastJobResult.StartTime = Now();
    LastJobResult.EndTime = 0;
    LastJobResult.Cancelled = false;
    LastJobResult.ErrorsCount = 0;
    LastJobResult.WarningsCount = 0;
    LastJobResult.Log.clear();
    OptionsToJobOptions();
    context().AddToEventsLog(Format(TranslateForJob(QStringLiteral("Starting the \"%s\" backup.")), stJobName));
    StartWorkerThread([this] { BackupInThread(); });
    return true;
}

void TJob_FilesAndFolders::Backup()
{
    QString refusal;
    if (!StartBackup(refusal)) {
        context().AddToEventsLog(TranslateForJob(QStringLiteral("ERROR:")) + u' ' + refusal);
        // A start the scheduler asked for is dropped, not retried every second.
        TJobStatus waiting = jsWaiting;
        // The status is reset only if it is still jsWaiting. A status that another thread has set
        // in the meantime stays as it is.
        JobStatus.compare_exchange_strong(waiting, jsNone);
    }
}

void TJob_FilesAndFolders::BackupInThread()
{
    {
        // The run lives in its own scope, so it is destroyed before the lock is released and the
        // status returns to jsNone.
        BackupRun run(*this);
        run.Run();
    }
    RunLock.reset();
    JobStatus = jsNone;
    NotifyProgress();
}

bool TJob_FilesAndFolders::Remove()
{
    QString refusal;
    // The lock is a local variable, so it is released on every return from this method. JobStatus
    // is not changed here.
    std::shared_ptr<JobRunLock> lock = JobRunLock::Acquire(context().config.dataFolder, stJobName, refusal, Texts());
    if (!lock) {
        context().AddToEventsLog(TranslateForJob(QStringLiteral("ERROR:")) + u' ' + refusal);
        return false;
    }
    OptionsToJobOptions();
    Cancellation.Clear();
    JobOperation = joRemove;
    const Result<QString> connected = ConnectToStorage(*this);
    if (!connected) {
        context().AddToEventsLog(ConnectErrorText(*this, connected.status()));
        return false;
    }
    // The folder is removed only after the job file is gone. A failure therefore never leaves a
    // job file whose folders are missing.
    bool ok = FileOperation(*this, atRemoveRemoteFile, QString(), *connected + context().config.remoteJobFileExtension, 0, true) == orSuccess;
    if (ok)
        ok = FileOperation(*this, atRemoveRemoteNotEmptyFolder, QString(), *connected, 0, true) == orSuccess;
    DisconnectFromStorage(*this);
    return ok;
}

} // namespace corvane
