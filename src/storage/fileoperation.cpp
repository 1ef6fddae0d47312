// TJob::FileOperation: the one doorway through which every job kind touches its storage. The
// destination types differ only in their log lines and their backend; the local pre-steps,
// the bounded retry and the finishing clean-up are shared.

#include "core/context.h"
#include "core/job.h"
#include "core/paths.h"
#include "core/text.h"
#include "core/translation.h"
#include "storage/local_backend.h"
#include "storage/localcopy.h"
#include "storage/session.h"
#include "storage/waits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace corvane {

namespace {

QString Slashed(QString path)
{
    return path.replace(QChar(u'\\'), QChar(u'/'));
}

QString Extension(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QChar(u'.'));
    return dot < 0 ? QString() : name.mid(dot);
}

QString WithoutCrLf(QString text)
{
    return text.remove(QStringLiteral("\r\n"));
}

// The texts of one destination family; disks and mounted shares share theirs.
struct LineSet {
    const char* upload;
    const char* download;
    const char* removeTree;
};

LineSet LinesFor(TDestinationType type)
{
    switch (type) {
    case dtFTP:
        return {"Uploading the file:", "Downloading the file:", "Removing not empty directory:"};
    case dtCloud:
        return {"Uploading:", "Downloading the file:", "Removing not empty directory:"};
    case dtLocalOrExternalDrive:
    case dtNetwork:
        break;
    }
    return {"Copying the file:", "Copying the file:", "Removing the full directory:"};
}

class Operation {
public:
    Operation(TJob& job, TFileOperationType type, const QString& local, const QString& remote, int retryCount, bool logError)
        : job_(job), type_(type), local_(local), remote_(remote), retryCount_(retryCount), logError_(logError)
    {
        session_ = job.Storage;
        destination_ = session_ ? session_->type : job.DestinationSettings.DestinationType;
    }

    TOperationResult run();

private:
    bool remoteUsesSlashes() const { return destination_ == dtFTP || destination_ == dtCloud; }
    StorageBackend* backend() const { return session_ ? session_->backend.get() : nullptr; }
    bool localStorage() const { return backend() && backend()->capabilities().localFileSystem; }

    QString tr(const char* english) const { return job_.TranslateForJob(QString::fromUtf8(english)); }
    void line(const char* english, const QString& detail) { job_.AddLogLine(tr(english) + QLatin1Char(' ') + detail); }
    void quietLine(const char* english, const QString& detail, const QString& extensionOf)
    {
        if (job_.JobOptions.Logging.DontLogCopyingInternalFiles) {
            const QString ext = Extension(extensionOf);
            if (ext == job_.context().config.remoteJobFileExtension || ext == QStringLiteral(".qvl"))
                return;
        }
        line(english, detail);
    }
    void error(const QString& reason)
    {
        if (logError_)
            job_.AddLogError(WithoutCrLf(reason));
    }
    void progress(std::int64_t done, std::int64_t total)
    {
        job_.CurrentFileOperationProgress = TJob::Percent(done, total);
        job_.NotifyProgress();
    }
    TOperationResult endEarly(TOperationResult result)
    {
        job_.CurrentFileOperationProgress = 0;
        job_.NotifyProgress();
        return result;
    }
    TransferOptions transferOptions()
    {
        TransferOptions o;
        o.progress = [this](std::int64_t done, std::int64_t total) { progress(done, total); };
        o.cancelled = [this] { return CancelRequested(job_); };
        o.noBuffering = job_.JobOptions.Processing.DontUseBufferingForCopyOperations;
        return o;
    }
    QString tempFolder() const
    {
        return Combine(job_.JobOptions.General.PathForTempFiles, job_.stJobName).value_or(QString());
    }
    bool missingSource()
    {
        if (QFileInfo::exists(local_))
            return false;
        error(tr("The file does not exist."));
        return true;
    }
    // The archiver answer as a result; a failure no handler reported is logged here.
    TOperationResult archiveResult(const ArchiveOutcome& outcome)
    {
        if (!outcome.raised.isEmpty())
            error(outcome.raised);
        return outcome.ok() ? orSuccess : orERROR_LocalAccess;
    }

    std::optional<TOperationResult> preSteps();
    StorageResult attempt();
    StorageResult performLocalRowsOnly();
    void finish();

    TJob& job_;
    std::shared_ptr<StorageSession> session_;
    TDestinationType destination_;
    TFileOperationType type_;       // the operation the retry loop performs
    QString local_;                 // source of an upload (a temporary file once transformed)
    QString remote_;
    const int retryCount_;
    const bool logError_;
    QString quietKey_;              // the path whose extension decides the quiet rule
    bool copyLineLogged_ = false;
    QString temporaryFile_;         // made by a pre-step, removed when the operation ends
};

std::optional<TOperationResult> Operation::preSteps()
{
    switch (type_) {
    case atCopyFromLocalToRemoteFileThroughTempFolder: {
        line("Copying the file:", local_);
        copyLineLogged_ = true;
        if (missingSource())
            return endEarly(orERROR_LocalAccess);
        type_ = atCopyFromLocalToRemoteFile;
        // On a disk or a mounted share the hop through the temporary folder would only double
        // the writes: the file goes straight to its target, with the same lines and results.
        if (localStorage())
            return std::nullopt;
        const QString folder = tempFolder();
        QDir().mkpath(folder);
        const QString temp = Combine(folder, QFileInfo(Slashed(remote_)).fileName()).value_or(QString());
        const CopyOutcome c = CopyLocalFile(local_, temp, transferOptions());
        if (!c.ok()) {
            if (c.status == CopyStatus::Cancelled)
                return endEarly(orERROR_RemoteAccess);
            if (!(c.status == CopyStatus::SourceUnreadable && job_.JobOptions.Processing.SkipLockedFiles))
                error(c.error);
            return endEarly(orERROR_LocalAccess);
        }
        temporaryFile_ = temp;
        local_ = temp;
        return std::nullopt;
    }
    case atAddToZip: {
        line("Adding to the archive:", local_);
        if (missingSource())
            return endEarly(orERROR_LocalAccess);
        job_.stFileNameToAddToZip = remote_;
        TOperationResult r = orERROR_LocalAccess;
        if (session_ && session_->Archiver)
            r = archiveResult(session_->Archiver->addFile(local_, remote_));
        else
            error(tr("No archive is open."));
        return endEarly(r);
    }
    case atCreateFolderInZip: {
        line("Creating the directory in the archive:", remote_);
        job_.stFileNameToAddToZip.clear();
        TOperationResult r = orERROR_LocalAccess;
        if (session_ && session_->Archiver)
            r = archiveResult(session_->Archiver->addFolder(remote_));
        else
            error(tr("No archive is open."));
        return endEarly(r);
    }
    case atMakeZipInTempFolderAndCopyToRemote: {
        line("Archiving the file:", local_);
        if (missingSource())
            return endEarly(orERROR_LocalAccess);
        const QString folder = tempFolder();
        QDir().mkpath(folder);
        const QString zip = Combine(folder, QFileInfo(local_).fileName() + QStringLiteral(".zip")).value_or(QString());
        TOperationResult r = orERROR_LocalAccess;
        if (session_ && session_->Archiver)
            r = archiveResult(session_->Archiver->packSingleFile(local_, zip));
        else
            error(tr("No archive is open."));
        if (r != orSuccess) {
            QFile::remove(zip);
            return endEarly(orERROR_LocalAccess);
        }
        temporaryFile_ = zip;
        local_ = zip;
        remote_ += QStringLiteral(".zip");
        type_ = atCopyFromLocalToRemoteFile;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

StorageResult Operation::attempt()
{
    StorageBackend* b = backend();
    if (!b)
        return StorageResult::remote(tr("Not connected to the storage."));
    if (auto r = b->prepareAttempt(); !r)
        return r;
    b->setNotice([this](const QString& message, const QString& detail) {
        job_.AddLogLine(job_.TranslateForJob(message) + QLatin1Char(' ') + detail);
    });

    const LineSet lines = LinesFor(destination_);
    const bool cloud = destination_ == dtCloud;
    const QString path = remoteUsesSlashes() ? Slashed(remote_) : remote_;
    const QString storagePath = cloud && !path.startsWith(QChar(u'/')) ? QStringLiteral("/") + path : path;
    const QString shown = storagePath;

    switch (type_) {
    case atCopyFromLocalToRemoteFile: {
        if (!copyLineLogged_)
            quietLine(lines.upload, local_, quietKey_);
        // One look at the source serves both the vanished-file check and the size counted below.
        const QFileInfo source(local_);
        if (!source.exists())
            return StorageResult::failure(StorageStatus::LocalMissing, QString());
        const std::int64_t size = source.isFile() ? source.size() : -1;
        StorageResult r = b->upload(local_, storagePath, transferOptions());
        // Counted once per file that arrived, not once per attempt.
        if (r.ok() && size > 0)
            job_.CurrentBackupSize += size;
        return r;
    }
    case atCopyFromRemoteToLocalFile:
        quietLine(lines.download, shown, local_);
        return b->download(storagePath, local_, transferOptions());
    case atRemoveRemoteFile:
        if (localStorage() && IsReadOnlyFile(storagePath)) {
            line("Removing the read-only attribute:", shown);
            if (auto r = ClearReadOnlyAttribute(storagePath); !r)
                return r;
        }
        quietLine("Removing the file:", shown, remote_);
        return b->removeFile(storagePath);
    case atRemoveRemoteEmptyFolder:
        line("Removing the empty directory:", shown);
        return b->removeEmptyFolder(storagePath);
    case atRemoveRemoteNotEmptyFolder:
        line(lines.removeTree, shown);
        return b->removeTree(storagePath);
    case atCreateRemoteFolder:
        line("Creating the directory:", shown);
        return b->createFolder(storagePath);
    case atRenameRemoteFolder:
    case atRenameRemoteFile: {
        const bool folder = type_ == atRenameRemoteFolder;
        line(folder ? "Renaming the directory:" : "Renaming the file:", shown);
        QString target = remoteUsesSlashes() ? Slashed(local_) : local_;
        if (cloud && !target.startsWith(QChar(u'/')))
            target.prepend(QChar(u'/'));
        return folder ? b->renameFolder(storagePath, target) : b->renameFile(storagePath, target);
    }
    default:
        return StorageResult::success();
    }
}

void Operation::finish()
{
    job_.CancelCurrentFileOperation = false;
    if (!temporaryFile_.isEmpty() && QFileInfo::exists(temporaryFile_)) {
        if (IsReadOnlyFile(temporaryFile_))
            (void)ClearReadOnlyAttribute(temporaryFile_);
        QFile::remove(temporaryFile_);
    }
    if (StorageBackend* b = backend())
        b->setNotice({});
    job_.CurrentFileOperationProgress = 0;
    job_.NotifyProgress();
}

TOperationResult Operation::run()
{
    job_.CancelCurrentFileOperation = false;
    job_.CurrentFileOperationType = type_;
    job_.CurrentFileOperationProgress = 0;
    const bool localFirst = type_ == atCopyFromLocalToRemoteFile || type_ == atCopyFromLocalToRemoteFileThroughTempFolder ||
                            type_ == atAddToZip || type_ == atMakeZipInTempFolderAndCopyToRemote;
    job_.SetCurrentFileOperationPath(localFirst ? local_ : (remoteUsesSlashes() ? Slashed(remote_) : remote_));
    quietKey_ = local_;

    if (type_ == atNone || type_ == atNone_WaitingForReconnection)
        return orSuccess;

    if (auto early = preSteps()) {
        finish();
        return *early;
    }

    job_.CurrentFileOperationType = type_;
    job_.CurrentFileOperationProgress = 0;
    TOperationResult state = orERROR_RemoteAccess;
    const int waitSeconds = std::max(0, job_.JobOptions.Processing.IfDestinationNotAvailable_Wait_Sec);
    int attempts = 0;
    do {
        if (attempts > 0) {
            job_.AddLogLine(Format(job_.TranslateForJob(QStringLiteral("Retry after %s seconds.")), QString::number(waitSeconds)));
            if (!WaitUnlessCancelled(job_, std::chrono::seconds(waitSeconds)))
                break;
        }
        ++attempts;
        const StorageResult r = attempt();
        if (r.ok()) {
            state = orSuccess;
            break;
        }
        if (r.status == StorageStatus::LocalMissing) {
            error(tr("The file does not exist.") + QLatin1Char(' ') + local_);
            state = orERROR_LocalAccess;
            break;
        }
        // A source we cannot read is no fault of the storage: retrying it or pausing the job
        // for it would not help, so it is left out like a missing file.
        if (r.status == StorageStatus::LocalLocked || (r.status == StorageStatus::LocalFailed && type_ == atCopyFromLocalToRemoteFile)) {
            if (!(r.status == StorageStatus::LocalLocked && job_.JobOptions.Processing.SkipLockedFiles))
                error(r.error);
            state = orERROR_LocalAccess;
            break;
        }
        error(r.error);
        if (StorageBackend* b = backend())
            b->afterFailedAttempt();
    } while (!job_.CancelCurrentFileOperation.load() && attempts <= retryCount_);

    finish();
    return state;
}

} // namespace

TOperationResult TJob::FileOperation(TFileOperationType csOperationType, const QString& csstrLocal, const QString& csstrRemote,
                                     int RetryCount, bool LogError)
{
    Operation op(*this, csOperationType, csstrLocal, csstrRemote, RetryCount, LogError);
    return op.run();
}

} // namespace corvane
