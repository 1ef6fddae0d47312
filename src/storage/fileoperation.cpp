// FileOperation: the one doorway through which every job kind touches its storage. The
// destination types differ only in their backend, which also gives the words of some lines;
// the local pre-steps, the bounded retry and the finishing clean-up are shared. The job kinds
// hand in storage paths as text (the job folder and names below it); they become StoragePath
// values here, once, and a path that would leave the destination goes no further.

#include "core/context.h"
#include "model/job.h"
#include "core/paths.h"
#include "core/text.h"
#include "core/translation.h"
#include "storage/localcopy.h"
#include "storage/session.h"
#include "storage/waits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace corvane {

namespace {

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

class Operation {
public:
    Operation(TJob& job, TFileOperationType type, const QString& local, const QString& remote, int retryCount, bool logError)
        : job_(job), session_(job.Storage), type_(type), local_(local), remote_(remote), retryCount_(retryCount),
          logError_(logError)
    {
    }

    TOperationResult run();

private:
    Storage* storage() const { return session_ ? &session_->storage() : nullptr; }
    bool localStorage() const { return storage() && storage()->capabilities().localFileSystem; }
    // A storage path as the lines and the card show it: as the job kind wrote it, with "/"
    // where the storage takes "\" for one.
    QString shown(const QString& text) const
    {
        if (storage() && storage()->capabilities().backslashSeparates)
            return QString(text).replace(QChar(u'\\'), QChar(u'/'));
        return text;
    }

    QString tr(const QString& english) const { return job_.TranslateForJob(english); }
    void line(const QString& english, const QString& detail) { job_.AddLogLine(tr(english) + QLatin1Char(' ') + detail); }
    void quietLine(const QString& english, const QString& detail, const QString& extensionOf)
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
        error(tr(QStringLiteral("The file does not exist.")));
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
    bool resolvePaths();
    Status attempt();
    void finish();

    TJob& job_;
    std::shared_ptr<StorageSession> session_;
    TFileOperationType type_;       // the operation the retry loop performs
    QString local_;                 // source of an upload (a temporary file once transformed)
    QString remote_;
    const int retryCount_;
    const bool logError_;
    QString quietKey_;              // the path whose extension decides the quiet rule
    bool copyLineLogged_ = false;
    QString temporaryFile_;         // made by a pre-step, removed when the operation ends
    StoragePath target_;            // remote_ below the destination root
    StoragePath renamedTo_;         // local_ below the root, for the renames
};

std::optional<TOperationResult> Operation::preSteps()
{
    switch (type_) {
    case atCopyFromLocalToRemoteFileThroughTempFolder: {
        line(QStringLiteral("Copying the file:"), local_);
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
        const QString temp = Combine(folder, QFileInfo(shown(remote_)).fileName()).value_or(QString());
        // What an earlier run left under this name is stale.
        QFile::remove(temp);
        const CopyOutcome c = CopyToNewFile(local_, temp, transferOptions());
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
        line(QStringLiteral("Adding to the archive:"), local_);
        if (missingSource())
            return endEarly(orERROR_LocalAccess);
        job_.stFileNameToAddToZip = remote_;
        TOperationResult r = orERROR_LocalAccess;
        if (session_ && session_->Archiver)
            r = archiveResult(session_->Archiver->addFile(local_, remote_));
        else
            error(tr(QStringLiteral("No archive is open.")));
        return endEarly(r);
    }
    case atCreateFolderInZip: {
        line(QStringLiteral("Creating the directory in the archive:"), remote_);
        job_.stFileNameToAddToZip.clear();
        TOperationResult r = orERROR_LocalAccess;
        if (session_ && session_->Archiver)
            r = archiveResult(session_->Archiver->addFolder(remote_));
        else
            error(tr(QStringLiteral("No archive is open.")));
        return endEarly(r);
    }
    case atMakeZipInTempFolderAndCopyToRemote: {
        line(QStringLiteral("Archiving the file:"), local_);
        if (missingSource())
            return endEarly(orERROR_LocalAccess);
        const QString folder = tempFolder();
        QDir().mkpath(folder);
        const QString zip = Combine(folder, QFileInfo(local_).fileName() + QStringLiteral(".zip")).value_or(QString());
        TOperationResult r = orERROR_LocalAccess;
        if (session_ && session_->Archiver)
            r = archiveResult(session_->Archiver->packSingleFile(local_, zip));
        else
            error(tr(QStringLiteral("No archive is open.")));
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

bool Operation::resolvePaths()
{
    if (!session_)
        return true; // each attempt reports that nothing is connected
    const bool rename = type_ == atRenameRemoteFolder || type_ == atRenameRemoteFile;
    Result<StoragePath> target = session_->below(remote_, job_.Texts());
    Result<StoragePath> renamed = rename ? session_->below(local_, job_.Texts()) : Result<StoragePath>(StoragePath());
    for (const Result<StoragePath>* p : {&target, &renamed}) {
        if (!*p) {
            error(p->status().message());
            return false;
        }
    }
    target_ = *target;
    renamedTo_ = *renamed;
    return true;
}

Status Operation::attempt()
{
    Storage* s = storage();
    if (!s)
        return {StatusCode::Refused, tr(QStringLiteral("Not connected to the storage."))};
    if (Status ready = s->prepareAttempt(); !ready)
        return ready;
    s->setNotice([this](const QString& message, const QString& detail) {
        job_.AddLogLine(job_.TranslateForJob(message) + QLatin1Char(' ') + detail);
    });

    const BackendWording words = s->wording();
    const QString path = shown(remote_);
    switch (type_) {
    case atCopyFromLocalToRemoteFile: {
        if (!copyLineLogged_)
            quietLine(words.upload, local_, quietKey_);
        // A vanished source is told apart before the storage is asked anything.
        if (!QFileInfo::exists(local_))
            return {StatusCode::NotFound, QString()};
        const Result<std::int64_t> put = s->putFile(local_, target_, transferOptions());
        if (!put)
            return put.status();
        // Counted once per file that arrived, not once per attempt.
        if (*put > 0)
            job_.CurrentBackupSize += *put;
        return Status::success();
    }
    case atCopyFromRemoteToLocalFile:
        quietLine(words.download, path, local_);
        return s->getFile(target_, local_, transferOptions());
    case atRemoveRemoteFile:
        return s->removeFile(target_, [&] { quietLine(QStringLiteral("Removing the file:"), path, remote_); });
    case atRemoveRemoteEmptyFolder:
        line(QStringLiteral("Removing the empty directory:"), path);
        return s->removeEmptyFolder(target_);
    case atRemoveRemoteNotEmptyFolder:
        line(words.removeTree, path);
        return s->removeTree(target_);
    case atCreateRemoteFolder:
        line(QStringLiteral("Creating the directory:"), path);
        return s->createFolders(target_);
    case atRenameRemoteFolder:
    case atRenameRemoteFile:
        line(type_ == atRenameRemoteFolder ? QStringLiteral("Renaming the directory:") : QStringLiteral("Renaming the file:"), path);
        return s->rename(target_, renamedTo_);
    default:
        return Status::success();
    }
}

void Operation::finish()
{
    // A read-only copy goes as well: removing a name needs no write permission on the file.
    if (!temporaryFile_.isEmpty())
        QFile::remove(temporaryFile_);
    if (Storage* s = storage())
        s->setNotice({});
    job_.CurrentFileOperationProgress = 0;
    job_.NotifyProgress();
}

TOperationResult Operation::run()
{
    job_.CurrentFileOperationType = type_;
    job_.CurrentFileOperationProgress = 0;
    const bool localFirst = type_ == atCopyFromLocalToRemoteFile || type_ == atCopyFromLocalToRemoteFileThroughTempFolder ||
                            type_ == atAddToZip || type_ == atMakeZipInTempFolderAndCopyToRemote;
    job_.SetCurrentFileOperationPath(localFirst ? local_ : shown(remote_));
    quietKey_ = local_;

    if (type_ == atNone || type_ == atNone_WaitingForReconnection)
        return orSuccess;

    if (auto early = preSteps()) {
        finish();
        return *early;
    }
    // A path that cannot be a place below the destination is no fault of the storage: the item
    // is left out, like a source that cannot be read.
    if (!resolvePaths()) {
        finish();
        return orERROR_LocalAccess;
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
        const Status r = attempt();
        if (r.ok()) {
            state = orSuccess;
            break;
        }
        // A source that is gone or cannot be read is no fault of the storage: retrying it or
        // pausing the job for it would not help, so it is left out.
        if (type_ == atCopyFromLocalToRemoteFile && r.code() == StatusCode::NotFound) {
            error(tr(QStringLiteral("The file does not exist.")) + QLatin1Char(' ') + local_);
            state = orERROR_LocalAccess;
            break;
        }
        if (type_ == atCopyFromLocalToRemoteFile && (r.code() == StatusCode::Busy || r.code() == StatusCode::Damaged)) {
            if (!(r.code() == StatusCode::Busy && job_.JobOptions.Processing.SkipLockedFiles))
                error(r.message());
            state = orERROR_LocalAccess;
            break;
        }
        error(r.message());
        if (Storage* s = storage())
            s->afterFailedAttempt();
    } while (!job_.Cancellation.Requested() && attempts <= retryCount_);

    finish();
    return state;
}

} // namespace

TOperationResult FileOperation(TJob& job, TFileOperationType type, const QString& local, const QString& remote,
                               int retryCount, bool logError)
{
    Operation op(job, type, local, remote, retryCount, logError);
    return op.run();
}

} // namespace corvane
