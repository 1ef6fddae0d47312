// The restore of a files-and-folders job.

#include "jobs/files/restorerun.h"

#include "jobs/files/backupplan.h"
#include "jobs/files/runlock.h"
#include "jobs/files/safepath.h"
#include "jobs/files/sourcescan.h"
#include "jobs/files/statelists.h"
#include "jobs/files/zipper.h"

#include "core/context.h"
#include "core/paths.h"
#include "core/text.h"
#include "core/translation.h"
#include "platform/filesystem.h"
#include "reporting/eventslog.h"
#include "core/logtext.h"
#include "storage/session.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cstring>

namespace corvane {

namespace {

// Combine may have no result; the fallback then joins the parts with a plain slash, so "/tmp" and
// "job" give "/tmp/job".
QString Join(const QString& a, const QString& b) { return Combine(a, b).value_or(a + u'/' + b); }

// Each job gets its own folder under the temp path, named after the job.
QString TempFolderOf(const TJob& job) { return Join(job.JobOptions.General.PathForTempFiles, job.stJobName); }

// The local copy of the storage job file. ReadRestorePoints copies it here and Run reads the
// backup list from it again, so both must agree on this path.
QString LocalCopyOfJobFile(const TJob& job)
{
    return Join(TempFolderOf(job), job.stJobName + job.context().config.remoteJobFileExtension);
}

// Line breaks are removed so the system error text stays on one log line.
QString ErrnoText(const std::error_code& error) { return platform::ErrorText(error).remove(QStringLiteral("\r\n")); }

// Ends a run or a restore choice: it releases the run lock so other programs may run the job,
// marks the job idle and notifies the progress listeners.
void EndIdle(TJob_FilesAndFolders& job)
{
    job.RunLock.reset();
    job.JobStatus = jsNone;
    job.NotifyProgress();
}

// The local job file is not written while the program is shutting down.
void SaveLocalJobFileUnlessClosing(TJob_FilesAndFolders& job)
{
    if (!job.context().flags.closing.load())
        job.SaveLocalJobFile(job.LocalJobFilePath());
}

// Restores into output_ either the whole mirror folder (a negative index) or the chain of backups
// that leads to entry index_ of the backup list. Run drives the restore and calls RestoreFolder
// once per backup folder. The folders share the password, the verified output folders and the
// state read at the start.
class RestoreRun {
public:
    RestoreRun(TJob_FilesAndFolders& job, QString output, int index, std::shared_ptr<UserPrompt> prompt)
        : job_(job), output_(std::move(output)), index_(index), prompt_(std::move(prompt))
    {
    }
    void Run();

private:
    bool Cancelling() const { return job_.JobStatus.load() == jsCancelling; }
    void Cancel() { job_.JobStatus = jsCancelling; }
    void Line(const QString& text) { job_.AddLogLine(text); }
    int Retries() const { return job_.JobOptions.Processing.IfDestinationNotAvailable_Retry_Times; }
    QString Temp(const QString& name) const { return Join(TempFolderOf(job_), name); }
    // The output path of a relative path from the backup, or an error line and false.
    bool OutputPath(const QString& relative, QString& out);
    bool RestoreFolder(const QString& folder, bool mirror);
    bool RestoreArchivedFile(ZipReader& reader, ArchiveMode mode, const QString& folder, const QString& rel);

    TJob_FilesAndFolders& job_;
    QString output_;
    int index_;
    const std::shared_ptr<UserPrompt> prompt_;
    QString jobFolder_;
    TRemoteBackupState state_;
    // Starts as the job's stored password when archives are protected and is otherwise empty; the
    // prompt may fill it once.
    QString password_;
    // Keeps the prompt to one question per run, even across several backup folders.
    bool passwordAsked_ = false;
    // Output folders known to be real folders (not links) and to exist.
    QSet<QString> verifiedFolders_;
    // Parent folders already made for plain copies in the current backup folder, so mkpath runs
    // only once per parent.
    QSet<QString> madeFolders_;
};

// A refused path is logged with the reason and the relative path; callers then skip that entry and
// carry on.
bool RestoreRun::OutputPath(const QString& relative, QString& out)
{
    QString reason;
    if (SafeRestorePath(output_, relative, out, reason, &verifiedFolders_, job_.Texts()))
        return true;
    job_.AddLogError(reason + u' ' + relative);
    return false;
}

void RestoreRun::Run()
{
    // Start: the lines that open the log.
    const QDateTime start = job_.clock().now();
    const QString starting =
        Format(job_.TranslateForJob(QStringLiteral("Starting the \"%s\" restore to directory:")), job_.stJobName) + u' ' + output_;
    Line(starting);
    job_.context().AddToEventsLog(starting);
    job_.AddEventtoBackupHistory(job_.TranslateForJob(QStringLiteral("Starting the restore to directory:")) + u' ' + output_, false);
    // A row of 49 dashes separates the opening lines from the per-backup output.
    Line(QString(49, u'-'));
    job_.JobStatus = jsRunning;
    job_.JobOperation = joRestore;
    job_.CreateRunLogFolder(true);
    // Connect.
    const Result<QString> connected = ConnectToStorage(job_);
    if (!connected) {
        job_.context().AddToEventsLog(ConnectErrorText(job_, connected.status()));
        Cancel();
    } else {
        jobFolder_ = *connected;
        // Read the storage job file copied when the points were read.
        if (!job_.LoadRemoteJobFile(LocalCopyOfJobFile(job_), false, state_)) {
            job_.AddLogError(job_.TranslateForJob(QStringLiteral("Unable to read the job file from the storage:")) + u' '
                             + LocalCopyOfJobFile(job_));
            Cancel();
        }
        if (!state_.MainBackupList.isEmpty())
            state_.MainBackupList.removeFirst();
        password_ = job_.Settings.Compression.ProtectWithPassword ? job_.Settings.Compression.Password : QString();
    }
    // Restore the chain of backups.
    if (!Cancelling()) {
        // A negative index asks for the mirror of a synchronization job, which lives directly in
        // the job folder.
        if (index_ < 0) {
            if (!RestoreFolder(jobFolder_, true))
                Cancel();
        } else {
            for (int i : RestoreChain(state_.MainBackupList, index_)) {
                // Subfolder names are listed with ':' but the folders on storage use ';' in their
                // place, so the name is rewritten before joining.
                const QString line = QString(state_.MainBackupList.at(i)).replace(u':', u';');
                // The chain stops at the first backup that fails or at a cancel; the later backups
                // of the chain are not applied.
                if (!RestoreFolder(Join(jobFolder_, line), false) || Cancelling()) {
                    Cancel();
                    break;
                }
            }
        }
    }
    // Report.
    const QString name = job_.stJobName;
    if (Cancelling()) {
        Line(job_.TranslateForJob(QStringLiteral("Restore is cancelled.")));
        // The final line is the one that Line has just appended.
        job_.LastFinalLine = job_.LastJobResult.Log.last();
        job_.AddEventtoBackupHistory(job_.TranslateForJob(QStringLiteral("Restore is cancelled.")), false);
        job_.context().AddToEventsLog(Format(job_.TranslateForJob(QStringLiteral("\"%s\" restore is cancelled.")), name));
        job_.LastJobResult.Cancelled = true;
    } else {
        // Errors outrank warnings, so a run that has both reports errors.
        QString pattern;
        QString history;
        if (job_.LastJobResult.ErrorsCount > 0) {
            pattern = QStringLiteral("Restore job \"%s\" is finished with errors.");
            history = QStringLiteral("Restore job is finished with errors.");
        } else if (job_.LastJobResult.WarningsCount > 0) {
            pattern = QStringLiteral("Restore job \"%s\" is finished with warnings.");
            history = QStringLiteral("Restore job is finished with warnings.");
        } else {
            pattern = QStringLiteral("Restore job \"%s\" is finished.");
            history = QStringLiteral("Restore job is finished.");
        }
        const QString text = Format(job_.TranslateForJob(pattern), name);
        Line(text);
        job_.LastFinalLine = job_.LastJobResult.Log.last();
        job_.context().AddToEventsLog(text);
        job_.AddEventtoBackupHistory(job_.TranslateForJob(history), false);
    }
    // Cleanup runs whether the restore finished or was cancelled. The run lock is released
    // afterwards by RestoreInThread through EndIdle.
    Line(job_.TranslateForJob(QStringLiteral("Removing the temporary files.")));
    job_.DeleteTempFiles();
    DisconnectFromStorage(job_);
    job_.SaveRunLog(start);
    job_.LastJobResult.EndTime = job_.Now();
    SaveLocalJobFileUnlessClosing(job_);
}

// Restores one backup folder on top of what earlier folders of the chain left in output_. It
// creates the folder's directories, copies or extracts its files, then removes what the backup
// records as removed. It returns false on a cancel or on a failure that stops the chain.
bool RestoreRun::RestoreFolder(const QString& folder, bool mirror)
{
    // Honour a pause.
    if (!WaitWhilePaused(job_))
        return false;
    QDir().mkpath(TempFolderOf(job_));
    Line(job_.TranslateForJob(QStringLiteral("Restoring the directory:")) + u' ' + folder);
    madeFolders_.clear(); // the previous backup of the chain may have removed some

    // Read what this backup changed.
    QStringList copied, created, removedDirs, removedFiles;
    // The mirror has no list files of its own; its contents are the files and folders the state
    // recorded.
    if (mirror) {
        copied = state_.PreviousLocalFilesList;
        created = state_.PreviousLocalDirsList;
    } else {
        const struct {
            const QString& name;
            QStringList& lines;
        } lists[] = {{kCopiedFilesListName, copied},
                     {kCreatedDirsListName, created},
                     {kRemovedDirsListName, removedDirs},
                     {kRemovedFilesListName, removedFiles}};
        for (const auto& list : lists) {
            const QString local = Temp(list.name);
            // List files are fetched without retries, and any missing or unreadable one cancels
            // the whole restore.
            if (FileOperation(job_, atCopyFromRemoteToLocalFile, local, Join(folder, list.name), 0, true) != orSuccess
                || !LoadListFile(local, list.lines)) {
                Cancel();
                return false;
            }
        }
    }

    // Ask for the archive password once, when needed.
    bool withPassword = false;
    // A mirror is never archived. For a backup folder, both the archive mode and the need for a
    // password come from the folder.
    const ArchiveMode mode = mirror ? ArchiveMode::None : ArchiveModeOfFolder(folder, &withPassword);
    // A stored password is used as it is; otherwise the user is asked at most once. No prompt
    // object, or a declined prompt, cancels the restore.
    if (withPassword && password_.isEmpty() && !passwordAsked_) {
        passwordAsked_ = true;
        const std::optional<QString> answer =
            prompt_ ? prompt_->AskPassword(job_.TranslateForJob(QStringLiteral("Enter the Password")),
                                           Format(job_.TranslateForJob(QStringLiteral("Password for ZIP archives of backup %s:")),
                                                  job_.stJobName))
                    : std::nullopt;
        if (!answer) {
            Cancel();
            return false;
        }
        password_ = *answer;
    }
    ZipReader reader;
    // The job's cancel flag lets a long read from the archive stop when the run is cancelled.
    reader.cancel = &job_.Cancellation.Flag();
    reader.texts = &job_.Texts();
    bool ok = true;

    // Open the backup's single archive.
    if (mode == ArchiveMode::Single) {
        const QString local = Temp(kSingleArchiveName);
        // The whole archive is first copied into the temp folder with the configured retries, and
        // entries are then read from that copy.
        if (FileOperation(job_, atCopyFromRemoteToLocalFile, local, Join(folder, kSingleArchiveName), Retries(), true)
            != orSuccess) {
            Cancel();
            return false;
        }
        QString error;
        // A bad archive or password is logged and, through ok, skips every loop below without
        // setting the cancel state here. Run then cancels on the false result.
        if (!reader.open(local, ArchivePasswordBytes(password_), error)) {
            job_.AddLogError(error);
            ok = false;
        }
    }

    // Create the folders.
    for (qsizetype i = 0; ok && i < created.size(); ++i) {
        // A cancel during a pause ends this folder at once.
        if (!WaitWhilePaused(job_))
            return false;
        QString path;
        if (!OutputPath(created.at(i), path))
            continue;
        // Folders that already exist are left alone, so a later backup of the chain creates
        // nothing twice.
        if (QFileInfo(path).isDir())
            continue;
        Line(job_.TranslateForJob(QStringLiteral("Creating the directory:")) + u' ' + path);
        if (!QDir().mkpath(path)) {
            job_.AddLogError(job_.TranslateForJob(QStringLiteral("Unable to create the directory:")) + u' ' + path);
            Cancel();
            ok = false;
        }
    }

    // Copy or extract the files.
    for (qsizetype i = 0; ok && i < copied.size(); ++i) {
        if (!WaitWhilePaused(job_)) {
            ok = false;
            break;
        }
        const QString& rel = copied.at(i);
        QString target;
        if (!OutputPath(rel, target))
            continue;
        job_.SetCurrentFileOperationPath(target);
        if (mode == ArchiveMode::None) {
            // For the target "/out/a/b.txt" the parent is "/out/a"; it is made once and then
            // remembered in madeFolders_.
            const QString parent = target.left(target.lastIndexOf(u'/'));
            if (!madeFolders_.contains(parent)) {
                QDir().mkpath(parent);
                madeFolders_.insert(parent);
            }
            // The file keeps its relative path inside the backup folder: "a/b.txt" is fetched from
            // folder + "/a/b.txt".
            if (FileOperation(job_, atCopyFromRemoteToLocalFile, target, Join(folder, rel), Retries(), true)
                != orSuccess) {
                Cancel();
                ok = false;
            }
        } else {
            // A false result from an archived file ends the loop; RestoreArchivedFile decides
            // whether to cancel as well.
            ok = RestoreArchivedFile(reader, mode, folder, rel);
        }
    }

    // Remove the files the backup saw removed.
    for (qsizetype i = 0; ok && !mirror && i < removedFiles.size(); ++i) {
        QString path;
        if (!OutputPath(removedFiles.at(i), path))
            continue;
        // Links are not followed, so a link is removed itself and its target stays in place.
        const platform::FileStatus st = platform::Status(path, platform::Links::DontFollow);
        if (!st.exists())
            continue; // already gone: the state this backup describes is reached
        // A read-only file first gets the owner write bit. If that fails, the removal below
        // reports the error.
        if (st.kind == platform::FileKind::File && !(st.permissions & platform::kOwnerWrite)) {
            Line(job_.TranslateForJob(QStringLiteral("Removing the read-only attribute:")) + u' ' + path);
            (void)platform::SetPermissions(path, st.permissions | platform::kOwnerWrite);
        }
        Line(job_.TranslateForJob(QStringLiteral("Removing the file:")) + u' ' + path);
        if (const std::error_code e = platform::RemoveFile(path)) {
            job_.AddLogError(ErrnoText(e) + u' ' + path);
            Cancel();
            ok = false;
        }
    }

    // Remove the folders the backup saw removed.
    for (qsizetype i = 0; ok && !mirror && i < removedDirs.size(); ++i) {
        // Files are removed before folders, so folders that this backup emptied hold no files by
        // the time they are removed.
        QString path;
        if (!OutputPath(removedDirs.at(i), path))
            continue;
        Line(job_.TranslateForJob(QStringLiteral("Removing the directory:")) + u' ' + path);
        // A folder that is already gone counts as removed. Any other error cancels the restore
        // without a log line of its own.
        if (const std::error_code e = platform::RemoveFolder(path); e && e != std::errc::no_such_file_or_directory) {
            Cancel();
            ok = false;
        }
    }

    // Close the backup's part of the log.
    Line(QString(47, u'-'));
    reader.close();
    job_.SetCurrentFileOperationPath(QString());
    // A cancel from elsewhere during this folder also turns an otherwise clean pass into false.
    return ok && !Cancelling();
}

// Brings one file back into output_ from an archived backup folder. In single mode the entry named
// rel is taken from the archive that is already open. In per-file mode each file has its own
// archive beside it, named after the file with ".zip" added.
bool RestoreRun::RestoreArchivedFile(ZipReader& reader, ArchiveMode mode, const QString& folder, const QString& rel)
{
    QString error;
    if (mode == ArchiveMode::Single) {
        Line(job_.TranslateForJob(QStringLiteral("Extracting the file:")) + u' ' + rel);
        if (!reader.extractEntry(rel, output_, error)) {
            job_.AddLogError(error);
            return false;
        }
        return true;
    }
    // For rel "docs/a.txt" the remote archive is folder + "/docs/a.txt.zip" and the local copy is
    // "a.txt.zip" in the temp folder.
    const QString zipName = rel.section(u'/', -1) + QStringLiteral(".zip");
    const QString local = Temp(zipName);
    if (FileOperation(job_, atCopyFromRemoteToLocalFile, local, Join(folder, rel + QStringLiteral(".zip")), Retries(),
                           true)
        != orSuccess) {
        Cancel();
        return false;
    }
    Line(job_.TranslateForJob(QStringLiteral("Extracting the file:")) + u' ' + local);
    QString target;
    // The caller already skipped refused paths; here the result only supplies the target folder.
    OutputPath(rel, target); // checked by the caller
    const QString targetFolder = QFileInfo(target).path();
    ZipReader single;
    single.cancel = &job_.Cancellation.Flag();
    single.texts = &job_.Texts();
    // The target folder is made before the archive is opened. A failed mkpath leaves error empty,
    // and the log line below relies on that.
    bool ok = QDir().mkpath(targetFolder) && single.open(local, ArchivePasswordBytes(password_), error);
    if (ok)
        ok = single.extractAll(output_, targetFolder, error, [this](const QString& entry, const QString& reason) {
            job_.AddLogError(reason + u' ' + entry);
        });
    single.close();
    if (!ok)
        job_.AddLogError(error.isEmpty() ? job_.TranslateForJob(QStringLiteral("Unable to create the directory:")) + u' ' + targetFolder
                                         : error);
    Line(job_.TranslateForJob(QStringLiteral("Removing the file:")) + u' ' + local);
    // The temp copy is removed after every attempt. Only a failed removal cancels; a failed
    // extraction just returns false.
    if (!QFile::remove(local)) {
        job_.AddLogError(job_.TranslateForJob(QStringLiteral("Unable to remove the file:")) + u' ' + local);
        Cancel();
        return false;
    }
    return ok;
}

} // namespace

// Lists the entries of the backup list (oldest first) that must be restored in order to reach
// point listIndex, judged by each line's type suffix. A full point needs only itself. A
// differential needs the nearest earlier full and itself, and any other type needs every line from
// that full up to the point. For [Full, Incremental, Incremental] and index 2 the chain is {0, 1,
// 2}; for [Full, Differential, Differential] it is {0, 2}.
QList<int> RestoreChain(const QStringList& lines, int listIndex)
{
    QList<int> chain;
    if (listIndex < 0 || listIndex >= lines.size())
        return chain;
    const QString& point = lines.at(listIndex);
    if (point.endsWith(QStringLiteral("Full)"))) {
        chain.append(listIndex);
        return chain;
    }
    // Searches back from the point itself for the nearest full backup; if there is none, the chain
    // is empty.
    int full = -1;
    for (int k = listIndex; k >= 0; --k) {
        if (lines.at(k).endsWith(QStringLiteral("Full)"))) {
            full = k;
            break;
        }
    }
    if (full < 0)
        return chain;
    if (point.endsWith(QStringLiteral("Differential)"))) {
        chain = {full, listIndex};
        return chain;
    }
    for (int k = full; k <= listIndex; ++k)
        chain.append(k);
    return chain;
}

// Takes the run lock, copies the storage job file and the start flag into the temp folder, and
// returns the restore points. On success the job stays busy with the lock held until StartRestore,
// CancelRestoreChoice or ReleaseRestoreChoice ends it. Every failure after the lock is taken ends
// idle here.
TRestorePoints ReadRestorePoints(TJob_FilesAndFolders& job)
{
    TRestorePoints out;
    QString refusal;
    std::shared_ptr<JobRunLock> lock = JobRunLock::Acquire(job.context().config.dataFolder, job.stJobName, refusal, job.Texts());
    // Another program holds the job: the refusal text goes back to the caller and the job is left
    // unchanged.
    if (!lock) {
        out.error = refusal;
        return out;
    }
    job.RunLock = std::move(lock);
    job.Cancellation.Clear(); // a new run: an earlier run's request is spent
    // The job is busy from here.
    job.JobStatus = jsRunning;
    job.JobOperation = joReadRestorePoints;
    job.CurrentFileOperationType = atNone;
    job.SetCurrentFileOperationPath(QString());
    job.OptionsToJobOptions();
    // A fresh result for the run.
    job.LastJobResult.Cancelled = false;
    job.LastJobResult.ErrorsCount = 0;
    job.LastJobResult.WarningsCount = 0;
    job.LastJobResult.Log.clear();
    // Connect.
    const Result<QString> connection = ConnectToStorage(job);
    if (!connection) {
        out.error = job.TranslateForJob(QStringLiteral("Unable to connect to the backup storage.")) + QStringLiteral("\r\n")
                    + ConnectErrorText(job, connection.status());
        EndIdle(job);
        return out;
    }
    const QString connected = *connection;
    // Copy the storage job file and the start flag.
    const QString temp = TempFolderOf(job);
    QDir().mkpath(temp);
    job.AddLogLine(job.TranslateForJob(QStringLiteral("Reading the list of restore points.")));
    const QString localJobFile = LocalCopyOfJobFile(job);
    const QString localFlag = Join(temp, kStartFlagFileName);
    // A stale flag from an earlier read is removed first, so flagFound reflects only the storage
    // as it is now.
    QFile::remove(localFlag);
    const bool copied = FileOperation(job, atCopyFromRemoteToLocalFile, localJobFile,
                                          connected + job.context().config.remoteJobFileExtension, 0, true) == orSuccess;
    const bool flagFound =
        FileOperation(job, atCopyFromRemoteToLocalFile, localFlag, Join(connected, kStartFlagFileName), 0, false)
        == orSuccess;
    // The connection is dropped while the user picks a point; Run connects again.
    DisconnectFromStorage(job);
    job.CurrentFileOperationType = atNone;
    job.SetCurrentFileOperationPath(QString());
    // Read the backup list.
    TRemoteBackupState state;
    // Since copied was checked first, a false from the load here means a damaged record.
    if (!copied || !job.LoadRemoteJobFile(localJobFile, false, state)) {
        out.error = copied ? job.TranslateForJob(QStringLiteral("Unable to read the job file from the storage:")) + u' '
                                 + connected + job.context().config.remoteJobFileExtension
                           : Format(job.TranslateForJob(QStringLiteral("Unable to copy the job file \"%s\" from the backup directory.")),
                                    job.stJobName + job.context().config.remoteJobFileExtension);
        job.DeleteTempFiles();
        EndIdle(job);
        return out;
    }
    // The backup type the list was written with.
    if (!state.MainBackupList.isEmpty()) {
        if (const std::optional<TBackupType> type = TypeFromLabel(state.MainBackupList.first())) {
            job.Settings.Backup.BackupType = *type;
            job.ApplyBackupTypeToJob();
        }
        state.MainBackupList.removeFirst();
    }
    out.synchronization = job.Settings.Backup.BackupType == btSynchronization;
    // An interrupted mirror cannot be restored.
    if (out.synchronization && flagFound) {
        job.JobStatus = jsCancelling;
        out.error = Format(job.TranslateForJob(QStringLiteral("Last backup job was cancelled, so %s is not able to restore your "
                                                    "files. Please copy the backup folder \"%s\" from the storage "
                                                    "manually.")),
                           kApplicationTitle, job.stJobName);
        job.AddLogError(out.error);
        CancelRestoreChoice(job);
        return out;
    }
    // The points, as the restore list shows them.
    out.ok = true;
    // A synchronization job lists no points; Run restores its mirror when it is given a negative
    // index.
    if (!out.synchronization) {
        out.lines = state.MainBackupList;
        for (const QString& line : out.lines)
            out.texts.append(RestorePointText(line));
        job.AddLogLine(job.TranslateForJob(QStringLiteral("Choosing the restore point.")));
    }
    return out;
}

// Ends a restore choice the user abandoned: it logs the cancel to the run log, events log and
// history, saves the job file and releases the lock.
void CancelRestoreChoice(TJob_FilesAndFolders& job)
{
    job.DeleteTempFiles();
    job.AddLogLine(job.TranslateForJob(QStringLiteral("Restore is cancelled.")));
    job.context().AddToEventsLog(Format(job.TranslateForJob(QStringLiteral("\"%s\" restore is cancelled.")), job.stJobName));
    job.AddEventtoBackupHistory(job.TranslateForJob(QStringLiteral("Restore is cancelled.")), false);
    job.LastJobResult.Cancelled = true;
    job.LastJobResult.EndTime = job.Now();
    SaveLocalJobFileUnlessClosing(job);
    EndIdle(job);
}

// Ends a restore choice quietly: only the temp files are removed and the lock is released.
void ReleaseRestoreChoice(TJob_FilesAndFolders& job)
{
    job.DeleteTempFiles();
    EndIdle(job);
}

void RestoreInThread(TJob_FilesAndFolders& job, const QString& outputFolder, int listIndex, std::shared_ptr<UserPrompt> prompt)
{
    {
        // The run is destroyed before EndIdle, so none of it outlives the release of the lock.
        RestoreRun run(job, outputFolder, listIndex, std::move(prompt));
        run.Run();
    }
    EndIdle(job);
}

void StartRestore(TJob_FilesAndFolders& job, const QString& outputFolder, int listIndex, std::shared_ptr<UserPrompt> prompt)
{
    // A cancel request left from an earlier run must not stop this one.
    job.Cancellation.Clear();
    // The job is captured by reference and must outlive the worker; the folder is copied and the
    // prompt moved into the closure.
    job.StartWorkerThread([&job, outputFolder, listIndex, prompt = std::move(prompt)]() mutable {
        RestoreInThread(job, outputFolder, listIndex, std::move(prompt));
    });
}

TRestorePoints TJob_FilesAndFolders::ReadRestorePoints() { return corvane::ReadRestorePoints(*this); }

// Always accepts, and the refusal text is never set here.
bool TJob_FilesAndFolders::StartRestore(const QString& outputFolder, int listIndex, std::shared_ptr<UserPrompt> prompt,
                                        QString&)
{
    corvane::StartRestore(*this, outputFolder, listIndex, std::move(prompt));
    return true;
}

void TJob_FilesAndFolders::CancelRestoreChoice() { corvane::CancelRestoreChoice(*this); }

void TJob_FilesAndFolders::ReleaseRestoreChoice() { corvane::ReleaseRestoreChoice(*this); }

} // namespace corvane
