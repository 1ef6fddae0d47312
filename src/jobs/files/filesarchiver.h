#pragma once
// The archiver a files-and-folders run hands to its connected job: the storage operations ask
// it to add entries to the run's one archive or to pack a single file. Failures of a source go
// to the run log as the job's archive-failure handler writes them.

#include "jobs/files/zipper.h"
#include "storage/archiver.h"

#include <memory>

namespace corvane {

class TJob_FilesAndFolders;

// The archive settings of a job (password reduced for the archive, level, masks) with the job's
// failure, progress and cancel handlers.
ZipSettings ZipSettingsForJob(TJob_FilesAndFolders& job, const QString& password);

class FilesJobArchiver final : public JobArchiver {
public:
    FilesJobArchiver(TJob_FilesAndFolders& job, const QString& password);

    // The one archive of a backup (empty path: per-file mode only).
    bool createSingleArchive(const QString& path, QString& error);
    bool closeSingleArchive(QString& error);
    bool singleArchiveOpen() const { return single_.isOpen(); }

    ArchiveOutcome addFile(const QString& localPath, const QString& entryName) override;
    ArchiveOutcome addFolder(const QString& entryName) override;
    ArchiveOutcome packSingleFile(const QString& localPath, const QString& zipPath) override;

private:
    TJob_FilesAndFolders& job_;
    ZipSettings settings_;
    ZipWriter single_;
};

} // namespace corvane
