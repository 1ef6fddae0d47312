#pragma once
// Walking the sources of a backup run: which files changed since the reference backup, copying
// them through the storage operations, creating the folders they need, and working out what
// disappeared. Look-ups go through hash indexes built once, so N files cost O(N).

#include "jobs/files/backupplan.h"
#include "jobs/files/job_files.h"
#include "jobs/files/statelists.h"
#include "platform/filesystem.h"

#include <QSet>
#include <cstdint>
#include <functional>
#include <QString>
#include <QStringList>
#include <set>
#include <utility>
#include <vector>

namespace corvane {

// The storage operation a run goes through (the job's FileOperation, with the run's test hook).
using FileOpFn = std::function<TOperationResult(TFileOperationType, const QString&, const QString&, int, bool)>;

struct TScanLists {
    QStringList CurrentFilesList;
    QStringList CurrentFilesTimeList;
    QStringList CurrentDirsList;
    QStringList CopiedFilesList;
    QStringList CreatedDirsList;
    QStringList RemovedFilesList;
    QStringList RemovedDirsList;
};

// Waits while the job is paused (1 s steps); false once it is being cancelled.
bool WaitWhilePaused(TJob& job);

// The storage layer's answer to a refusing storage (pause and wait for the user, or cancel):
// true when the same item is to be tried again.
bool HandleStorageRefusal(TJob& job);

class SourceScanner {
public:
    SourceScanner(TJob_FilesAndFolders& job, TRunType runType, QString targetFolder, ArchiveMode mode,
                  const TRemoteBackupState& reference, TScanLists& lists, FileOpFn op);

    // Every source entry in list order, until the run is cancelling.
    void ScanSources();
    // Files and folders of the reference that were not seen (a mirror run deletes them).
    void FindRemoved();
    bool RemoveFromStorage(TFileOperationType operation, const QString& line);

    // Exposed for the tests of the exclusion rules.
    static bool IsInFixedSkipList(const QString& fileName);
    bool PassesExtensionFilter(const QString& fileName) const;

private:
    bool Cancelling() const;
    void BackupOneFile(const QString& path, const QString& rel);
    void WalkFolder(const QString& folder, const QString& rel);
    void ConsiderFile(const QString& folder, const QString& name, const QString& rel, std::int64_t modifiedNs,
                      bool inFolder);
    TOperationResult CopyFile(const QString& path, const QString& rel);
    bool CreateFolderOnce(const QString& rel);
    bool MakeRemoteDirChain(const QString& path);
    bool IsExcludedFolder(const QString& fullPath, const QString& name) const;
    bool UnderUnseenRoot(const QString& rel) const;
    QString Remote(const QString& rel) const;
    void AddCurrentFile(const QString& rel, const QString& timeText, qsizetype previous);
    void DropLastCurrentFile();
    void AddCurrentDir(const QString& rel);

    TJob_FilesAndFolders& job_;
    TRunType runType_;
    QString target_;
    ArchiveMode mode_;
    const TRemoteBackupState& reference_;
    TScanLists& lists_;
    FileOpFn op_;
    int retries_ = 0;
    bool directCopy_ = false;
    ListIndex prevFiles_;
    ListIndex prevDirs_;
    // Which entries of the reference lists this run has seen (by their first position): a bit
    // per tracked file instead of a second set of every path.
    std::vector<bool> seenFiles_;
    std::vector<bool> seenDirs_;
    qsizetype lastPrevious_ = -1;
    QSet<QString> madeRemoteDirs_;
    QSet<QString> excludedDirs_;
    QSet<QString> excludedAnywhere_;
    QString tempFolderLower_;
    QStringList extensions_;
    // Sources that were missing and folders that could not be read in this run: a mirror run
    // must not take their absence for a deletion.
    QStringList unseenRoots_;
    // The folders being walked, against link loops.
    std::set<platform::FileId> walking_;
};

} // namespace corvane
