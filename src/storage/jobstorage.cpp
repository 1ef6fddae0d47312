/*
 * Job-level work on a job's backup storage: renaming or removing the job's folder and job file,
 * removing a job from the catalogue with its backups, and opening a job from a job file found on
 * storage. Rename and remove run through WithStorage, which connects, hands the job's storage
 * folder to a body, and then disconnects and clears the busy status on every exit. Opening from
 * storage derives a job name and destination from the file path, checks that name against the
 * catalogue, connects with a probe job, copies the job file into the temp folder, and loads it
 * into a new job of the kind the file declares.
 */
#include "storage/jobstorage.h"

#include "core/context.h"
#include "core/paths.h"
#include "core/text.h"
#include "core/translation.h"
#include "storage/session.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

namespace corvane {

namespace {

// Runs `body` between connect and disconnect with the job marked busy for the duration.
template <typename Body>
bool WithStorage(TJob& job, TJobOperation operation, Body body)
{
    // Cancellation is cleared and the job marked running before the connect; status returns to
    // jsNone on both exits, so a failed connect never leaves the job busy.
    job.Cancellation.Clear();
    job.JobStatus = jsRunning;
    job.JobOperation = operation;
    job.OptionsToJobOptions();
    const Result<QString> folder = ConnectToStorage(job);
    if (!folder) {
        // On a failed connect the body is never called, but DisconnectFromStorage still runs.
        job.context().AddToEventsLog(ConnectErrorText(job, folder.status()));
        DisconnectFromStorage(job);
        job.JobStatus = jsNone;
        return false;
    }
    // The body gets the folder path that ConnectToStorage returned, and its result becomes the
    // return value.
    const bool ok = body(*folder);
    DisconnectFromStorage(job);
    job.JobStatus = jsNone;
    return ok;
}

// Keeps everything up to and including the last slash: "/bk/Daily" gives "/bk/", while "Daily"
// gives an empty string.
QString FolderPart(const QString& path)
{
    const qsizetype cut = path.lastIndexOf(QChar(u'/'));
    return cut < 0 ? QString() : path.left(cut + 1);
}

// Without a connected storage nothing counts as present; rename uses this to skip a folder or file
// that is not there instead of failing on it.
bool OnStorage(TJob& job, const QString& path)
{
    if (!job.Storage)
        return false;
    // An unanswered question counts as present, so the rename is tried and its error shown.
    const Result<StoragePath> place = job.Storage->below(path, job.Texts());
    if (!place)
        return true;
    // A failed stat also counts as present; only a reported Missing kind gives false.
    const Result<StorageEntry> info = job.Storage->storage().stat(*place);
    return !info || info->kind != EntryKind::Missing;
}

} // namespace

bool RenameJobOnStorage(TJob& job, const QString& newname)
{
    // The folder is renamed first, then the job file beside it: "/bk/Old" becomes "/bk/New", then
    // "/bk/Old" + ext becomes "/bk/New" + ext. A failing step returns false at once and leaves the
    // later step undone.
    return WithStorage(job, joRename, [&](const QString& folder) {
        const QString renamed = FolderPart(folder) + newname;
        const QString ext = job.context().config.remoteJobFileExtension;
        if (OnStorage(job, folder) && FileOperation(job, atRenameRemoteFolder, renamed, folder, 0, false) != orSuccess)
            return false;
        if (OnStorage(job, folder + ext) &&
            FileOperation(job, atRenameRemoteFile, renamed + ext, folder + ext, 0, false) != orSuccess)
            return false;
        return true;
    });
}

bool RemoveJobFromStorage(TJob& job)
{
    return WithStorage(job, joRemove, [&](const QString& folder) {
        // The job file goes first; the folder with its content is removed only if that succeeds.
        if (FileOperation(job, atRemoveRemoteFile, QString(), folder + job.context().config.remoteJobFileExtension, 0, true) != orSuccess)
            return false;
        return FileOperation(job, atRemoveRemoteNotEmptyFolder, QString(), folder, 0, true) == orSuccess;
    });
}

TCatalogueResult RemoveJobWithBackups(TJobCatalogue& catalogue, int index, bool removeBackups, QString* storageMessage)
{
    if (storageMessage)
        storageMessage->clear();
    TJob& job = catalogue.Job(index);
    // A busy job is refused before anything on storage or in the catalogue is touched.
    if (job.JobStatus.load() != jsNone)
        return TCatalogueResult::Refused(catalogue.BusyMessage());
    if (removeBackups) {
        // A storage failure does not stop the removal; it only fills storageMessage when one was
        // passed.
        if (job.Remove()) {
            catalogue.context().AddToEventsLog(catalogue.context().Translate(QStringLiteral("The backup folder has been removed successfully on the storage device.")));
        } else if (storageMessage) {
            *storageMessage = catalogue.context().Translate(QStringLiteral("Unable to remove the backup folder.")) + QStringLiteral("\n\n") +
                              catalogue.context().Translate(QStringLiteral("Make sure the storage device is connected. Then remove it manually"));
        }
    }
    // The job leaves the catalogue whether or not its backups could be removed.
    return catalogue.Remove(index);
}

TOpenTarget DestinationForJobFile(const TOpenFromStorageRequest& request, const QString& jobFileExtension)
{
    TOpenTarget t;
    const QString path = request.jobFilePath.trimmed();
    // With no slash in the path, lastIndexOf gives -1, so the whole path becomes the file name and
    // the folder is empty.
    const QString fileName = path.mid(path.lastIndexOf(QChar(u'/')) + 1);
    // The extension is cut by its length, not compared: the dialog only checks it is somewhere.
    t.jobName = fileName.left(std::max<qsizetype>(0, fileName.size() - jobFileExtension.size()));
    TDestinationSettings& d = t.destination;
    d.DestinationType = request.type;
    QString folder = FolderPart(path);
    // "/bk/" becomes "/bk", while a bare "/" keeps its slash.
    if (folder.size() > 1 && folder.endsWith(QChar(u'/')))
        folder.chop(1);
    switch (request.type) {
    case dtLocalOrExternalDrive: {
        // An empty folder resolves to the current directory. The disk is the folder's mount root
        // and the subfolder is relative to it with a leading slash: "/mnt/usb/bk" on "/mnt/usb"
        // gives Subfolder "/bk", and the root itself gives "/".
        const QString absolute = QFileInfo(folder.isEmpty() ? QStringLiteral(".") : folder).absoluteFilePath();
        QString root = QStorageInfo(absolute).rootPath();
        if (root.isEmpty())
            root = QStringLiteral("/");
        d.LocalOrExternalDrive.Disk = root;
        QString relative = QDir(root).relativeFilePath(absolute);
        if (relative == QStringLiteral("."))
            relative.clear();
        d.LocalOrExternalDrive.Subfolder = QStringLiteral("/") + relative;
        break;
    }
    case dtNetwork:
        d.Network.UNCPath = folder;
        d.Network.Username = request.networkUsername;
        d.Network.Password = request.networkPassword;
        break;
    case dtFTP:
        // A file path without a folder means the server root.
        d.FTP.Subfolder = folder.isEmpty() ? QStringLiteral("/") : folder;
        d.FTP.AccountID = request.ftpAccountID;
        break;
    case dtCloud:
        d.Cloud.Subfolder = folder.isEmpty() ? QStringLiteral("/") : folder;
        d.Cloud.ServiceName = request.cloudServiceName;
        break;
    }
    return t;
}

TCatalogueResult CheckJobFromStorageName(const TJobCatalogue& catalogue, const TOpenFromStorageRequest& request, QString* name)
{
    const EngineContext& context = catalogue.context();
    const TOpenTarget target = DestinationForJobFile(request, context.config.remoteJobFileExtension);
    // `name` receives what CheckNewName settles on, which becomes the opened job's name; a refusal
    // without its own message gets the generic one.
    TCatalogueResult check = catalogue.CheckNewName(target.jobName, name);
    if (!check.ok && check.message.isEmpty())
        check.message = context.Translate(QStringLiteral("Unable to open the job file from the backup storage."));
    return check;
}

TCatalogueResult AddJobFromStorage(TJobCatalogue& catalogue, const TOpenFromStorageRequest& request, const TMessageCallback& warn)
{
    QString name;
    if (TCatalogueResult check = CheckJobFromStorageName(catalogue, request, &name); !check.ok)
        return check;
    // A fetch failure becomes a refusal carrying the fetch's message.
    Result<std::unique_ptr<TJob>> fetched = FetchJobFromStorage(catalogue, request, name, warn);
    if (!fetched)
        return TCatalogueResult::Refused(fetched.status().message());
    return catalogue.AppendOpenedJob(std::move(fetched).value());
}

Result<std::unique_ptr<TJob>> FetchJobFromStorage(const TJobCatalogue& catalogue, const TOpenFromStorageRequest& request,
                                                  const QString& name, const TMessageCallback& warn)
{
    EngineContext& context = catalogue.context();
    const TOpenTarget target = DestinationForJobFile(request, context.config.remoteJobFileExtension);
    auto refused = [](const QString& message) { return Result<std::unique_ptr<TJob>>(Status(StatusCode::Refused, message)); };
    // The probe is a FilesAndFolders job used only to connect and copy the file; the real job's
    // kind comes from the file itself.
    std::unique_ptr<TJob> probe = catalogue.CreateJob(TJobKind::FilesAndFolders, name);
    if (!probe)
        return refused(context.Translate(QStringLiteral("Unable to open the job file from the backup storage.")));
    probe->DestinationSettings = target.destination;
    probe->OptionsToJobOptions();
    probe->JobOperation = joReadRestorePoints;

    const Result<QString> connected = ConnectToStorage(*probe);
    if (!connected) {
        // The probe's temp files are deleted before the refusal, which joins the generic text with
        // the connect error.
        probe->DeleteTempFiles();
        return refused(context.Translate(QStringLiteral("Unable to connect to the backup storage.")) + QLatin1Char('\n') +
                       ConnectErrorText(*probe, connected.status()));
    }
    const QString& folder = *connected;

    // The result starts as the generic refusal and is replaced only when the copy, kind, creation
    // and load all succeed.
    Result<std::unique_ptr<TJob>> result =
        refused(context.Translate(QStringLiteral("Unable to open the job file from the backup storage.")));
    const QString tempRoot = probe->JobOptions.General.PathForTempFiles;
    const QString ext = context.config.remoteJobFileExtension;
    const QString copy = Combine(tempRoot, name + ext).value_or(QString());
    // A Combine failure leaves `copy` empty, which skips the download and keeps the refusal.
    QDir().mkpath(Combine(tempRoot, name).value_or(QString()));
    if (!copy.isEmpty() && FileOperation(*probe, atCopyFromRemoteToLocalFile, copy, folder + ext, 1, false) == orSuccess) {
        const int kind = catalogue.ReadJobFileKind(copy);
        // Only kinds 1 to 3 map to a job kind; any other value read from the file gives no job.
        std::unique_ptr<TJob> job = kind >= 1 && kind <= 3 ? catalogue.CreateJob(static_cast<TJobKind>(kind), name) : nullptr;
        if (job) {
            job->DestinationSettings = target.destination;
            if (job->LoadRemoteJobFile(copy, true, warn)) {
                // The copy may carry another name; the job is known by the name it was found under.
                job->stJobName = name;
                result = std::move(job);
            }
        }
    }
    // Disconnect and temp cleanup run whether or not the job loaded.
    DisconnectFromStorage(*probe);
    probe->DeleteTempFiles();
    return result;
}

} // namespace corvane
