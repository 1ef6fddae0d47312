/*
 * Builds the ZIP settings of a files job and wraps the archive writing used by a backup run.
 * FilesJobArchiver holds one single-archive writer; addFile and addFolder write into it.
 * packSingleFile instead creates a separate archive for one file with the same settings. Failures
 * reach the job log through a callback, and progress goes to the job's progress field.
 */
#include "jobs/files/filesarchiver.h"

#include "core/translation.h"
#include "jobs/files/job_files.h"

#include <QFileInfo>

namespace corvane {

ZipSettings ZipSettingsForJob(TJob_FilesAndFolders& job, const QString& password)
{
    ZipSettings s;
    const TCompression& c = job.Settings.Compression;
    s.encrypt = c.ProtectWithPassword;
    s.password = ArchivePasswordBytes(password);
    s.method = c.EncryptionMethod;
    s.level = c.CompressionLevel;
    s.noCompressionMasks = NoCompressionMasks(c.NoCompressionExtensions);
    // The writer reads the job's cancellation flag directly, so a cancel request stops packing.
    s.cancel = &job.Cancellation.Flag();
    s.texts = &job.Texts();
    TJob* j = &job;
    // The callbacks capture the job pointer and must not be called after the job is gone.
    s.onFailure = [j](int code, const QString& message) {
        // A source that cannot be opened is what a locked file looks like; skipping those is
        // the user's choice and stays silent.
        if (j->JobOptions.Processing.SkipLockedFiles && code == kZipErrorCannotOpenSource)
            return;
        j->AddLogError(message);
    };
    s.onProgress = [j](int percent) {
        j->CurrentFileOperationProgress = percent;
        j->NotifyProgress();
    };
    return s;
}

FilesJobArchiver::FilesJobArchiver(TJob_FilesAndFolders& job, const QString& password)
    : job_(job), settings_(ZipSettingsForJob(job, password)), single_(settings_)
{
}

bool FilesJobArchiver::createSingleArchive(const QString& path, QString& error)
{
    return single_.create(path, error);
}

bool FilesJobArchiver::closeSingleArchive(QString& error) { return single_.close(error); }

ArchiveOutcome FilesJobArchiver::addFile(const QString& localPath, const QString& entryName)
{
    ArchiveOutcome out;
    out.failed = !single_.addFile(localPath, entryName);
    return out;
}

ArchiveOutcome FilesJobArchiver::addFolder(const QString& entryName)
{
    ArchiveOutcome out;
    out.failed = !single_.addFolder(entryName);
    return out;
}

ArchiveOutcome FilesJobArchiver::packSingleFile(const QString& localPath, const QString& zipPath)
{
    ArchiveOutcome out;
    ZipWriter writer(settings_);
    QString error;
    if (!writer.create(zipPath, error)) {
        out.raised = error;
        return out;
    }
    // The entry takes the file's bare name, so the archive holds one entry without folders.
    if (!writer.addFile(localPath, QFileInfo(localPath).fileName())) {
        // The partly written archive is discarded, and the result reports a failure without error
        // text.
        writer.discard();
        out.failed = true;
        return out;
    }
    if (!writer.close(error))
        out.raised = error;
    return out;
}

} // namespace corvane
