/*
 * Walks the sources of one backup run and compares each file's modification time text with the
 * reference backup, so only new or changed files go through the storage operation while unchanged
 * ones are carried over. The constructor builds hash indexes and per-entry seen flags from the
 * reference. ScanSources then walks every source entry and fills the caller's TScanLists.
 * FindRemoved is meant to run after ScanSources, since it reads the seen flags to decide what
 * vanished; a mirror run deletes those items on the storage. Loops wait while the job is paused
 * and stop once it is cancelling. A refused storage operation is retried for as long as the
 * refusal handler answers retry.
 */
#include "jobs/files/sourcescan.h"

#include "core/paths.h"
#include "core/translation.h"
#include "platform/directory.h"
#include "core/logtext.h"
#include "storage/session.h"
#include "storage/waits.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace corvane {

namespace {

const QStringList& FixedSkipList()
{
    static const QStringList list{QStringLiteral("dumpstack.log.tmp"), QStringLiteral("pagefile.sys"),
                                  QStringLiteral("swapfile.sys"),      QStringLiteral("ntuser.dat"),
                                  QStringLiteral("hiberfil.sys"),      QStringLiteral("ntuser.dat.log1"),
                                  QStringLiteral("ntuser.dat.log2")};
    return list;
}

QString StripTrailingSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

const QString kAnyPath = QStringLiteral("%anypath%");

} // namespace

bool WaitWhilePaused(TJob& job)
{
    for (;;) {
        const TJobStatus s = job.JobStatus.load();
        if (s == jsCancelling)
            return false;
        if (s != jsPaused)
            return true;
        QThread::msleep(1000);
    }
}

bool HandleStorageRefusal(TJob& job)
{
    return OnDestinationRefused(job) == RefusalDecision::RetrySameItem;
}

SourceScanner::SourceScanner(TJob_FilesAndFolders& job, TRunType runType, QString targetFolder, ArchiveMode mode,
                             const TRemoteBackupState& reference, TScanLists& lists, FileOpFn op)
    : job_(job), runType_(runType), target_(std::move(targetFolder)), mode_(mode), reference_(reference),
      lists_(lists), op_(std::move(op))
{
    retries_ = job.JobOptions.Processing.IfDestinationNotAvailable_Retry_Times;
    // On a storage that is itself a local folder the detour through the temporary folder only
    // doubles the work: the final copy is already written under a temporary name and renamed.
    directCopy_ = StorageIsLocalFolder(job);
    // The indexes give each reference path its position, which is also the slot of its seen flag
    // below.
    prevFiles_.rebuild(reference.PreviousLocalFilesList);
    prevDirs_.rebuild(reference.PreviousLocalDirsList);
    seenFiles_.assign(static_cast<size_t>(reference.PreviousLocalFilesList.size()), false);
    // Most of the reference is seen again: sized once, the lists do not grow by copying.
    lists_.CurrentFilesList.reserve(reference.PreviousLocalFilesList.size());
    lists_.CurrentFilesTimeList.reserve(reference.PreviousLocalFilesList.size());
    seenDirs_.assign(static_cast<size_t>(reference.PreviousLocalDirsList.size()), false);
    // Entries are normalised to forward slashes, no trailing slash and lower case.
    // "%anypath%/Cache" excludes every folder named "cache" at any depth; any other non-empty
    // entry excludes that exact full path.
    for (const QString& entry : job.JobOptions.ExcludedDirs) {
        const QString e = StripTrailingSlash(QString(entry).replace(u'\\', u'/')).toLower();
        if (e.startsWith(kAnyPath + u'/'))
            excludedAnywhere_.insert(e.mid(kAnyPath.size() + 1));
        else if (!e.isEmpty())
            excludedDirs_.insert(e);
    }
    // Kept lower-cased so IsExcludedFolder can skip the run's own temporary folder when the walk
    // meets it.
    tempFolderLower_ = StripTrailingSlash(job.JobOptions.General.PathForTempFiles).toLower();
    extensions_ = job.Settings.Sources.Extensions.split(u';');
}

bool SourceScanner::Cancelling() const { return job_.JobStatus.load() == jsCancelling; }

// The comparison is by lower-cased name only, in any folder, so "PAGEFILE.SYS" is skipped too.
bool SourceScanner::IsInFixedSkipList(const QString& fileName) { return FixedSkipList().contains(fileName.toLower()); }

bool SourceScanner::PassesExtensionFilter(const QString& fileName) const
{
    const TFilterType type = job_.Settings.Sources.FilterType;
    if (type == ftNoFilters)
        return true;
    // The extension is the text after the last dot, lower-cased; a name without a dot has an empty
    // extension. Example: with Extensions "jpg;png", "Photo.JPG" gives "jpg", and ";jpg;png;"
    // contains ";jpg;", so it is listed.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const QString e = dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
    const bool listed = QString(u';' + job_.Settings.Sources.Extensions + u';').contains(QString(u';' + e + u';'));
    // Include-only keeps listed files; any other filter type keeps the unlisted ones.
    return type == ftIncludeOnly ? listed : !listed;
}

QString SourceScanner::Remote(const QString& rel) const
{
    // When Combine yields no value, the path falls back to a plain join with '/'.
    return Combine(target_, rel).value_or(target_ + u'/' + rel);
}

bool SourceScanner::IsExcludedFolder(const QString& fullPath, const QString& name) const
{
    const QString lower = fullPath.toLower();
    return excludedDirs_.contains(lower) || excludedAnywhere_.contains(name.toLower())
           || (!tempFolderLower_.isEmpty() && lower == tempFolderLower_);
}

bool SourceScanner::UnderUnseenRoot(const QString& rel) const
{
    // An empty root (the "/" source missing or unreadable) covers every path. Otherwise a root
    // covers itself and what lies beneath it: "docs" covers "docs/a.txt" but not "docs2/a.txt".
    for (const QString& root : unseenRoots_) {
        if (root.isEmpty() || rel == root || rel.startsWith(root + u'/'))
            return true;
    }
    return false;
}

void SourceScanner::AddCurrentFile(const QString& rel, const QString& timeText, qsizetype previous)
{
    lists_.CurrentFilesList.append(rel);
    lists_.CurrentFilesTimeList.append(timeText);
    // The reference position is remembered so DropLastCurrentFile can undo exactly this append.
    lastPrevious_ = previous;
    if (previous >= 0)
        seenFiles_[static_cast<size_t>(previous)] = true;
}

// Undoes only the latest AddCurrentFile. Clearing the seen flag makes FindRemoved treat the file
// as not seen in this run.
void SourceScanner::DropLastCurrentFile()
{
    if (lastPrevious_ >= 0)
        seenFiles_[static_cast<size_t>(lastPrevious_)] = false;
    lastPrevious_ = -1;
    lists_.CurrentFilesList.removeLast();
    lists_.CurrentFilesTimeList.removeLast();
}

void SourceScanner::AddCurrentDir(const QString& rel)
{
    const qsizetype previous = prevDirs_.indexOf(rel);
    if (previous >= 0) {
        seenDirs_[static_cast<size_t>(previous)] = true;
        // A known folder appends the reference's own string, sharing its text as ConsiderFile does
        // for files.
        lists_.CurrentDirsList.append(reference_.PreviousLocalDirsList.at(previous));
    } else {
        lists_.CurrentDirsList.append(rel);
    }
}

TOperationResult SourceScanner::CopyFile(const QString& path, const QString& rel)
{
    switch (mode_) {
    case ArchiveMode::Single:
        // In a single archive the relative path is the entry name. Per-file mode zips each file in
        // the temporary folder and copies it to its remote path. Otherwise directCopy_ chooses a
        // direct copy or the detour through the temporary folder.
        return op_(atAddToZip, path, rel, retries_, true);
    case ArchiveMode::PerFile:
        return op_(atMakeZipInTempFolderAndCopyToRemote, path, Remote(rel), retries_, true);
    case ArchiveMode::None:
        break;
    }
    return op_(directCopy_ ? atCopyFromLocalToRemoteFile : atCopyFromLocalToRemoteFileThroughTempFolder,
                              path, Remote(rel), retries_, true);
}

bool SourceScanner::CreateFolderOnce(const QString& rel)
{
    const TOperationResult r = mode_ == ArchiveMode::Single
                                   ? op_(atCreateFolderInZip, QString(), rel, retries_, true)
                                   : op_(atCreateRemoteFolder, QString(), Remote(rel), retries_, true);
    return r == orSuccess;
}

bool SourceScanner::MakeRemoteDirChain(const QString& pathIn)
{
    const QString path = StripTrailingSlash(pathIn);
    if (path.isEmpty() || path == QStringLiteral("/"))
        return true;
    // Creates, top down, every prefix this scanner has not made yet. Example: "a/b/c" tries "a",
    // "a/b", "a/b/c"; a later "a/b/d" creates only "a/b/d". A failing prefix is not remembered, so
    // the next call starts again at it.
    qsizetype from = 0;
    for (;;) {
        const qsizetype slash = path.indexOf(u'/', from);
        const QString prefix = slash < 0 ? path : path.left(slash);
        // An empty prefix, from a leading slash, is skipped.
        if (!prefix.isEmpty() && !madeRemoteDirs_.contains(prefix)) {
            if (!CreateFolderOnce(prefix))
                return false;
            madeRemoteDirs_.insert(prefix);
        }
        if (slash < 0)
            return true;
        from = slash + 1;
    }
}

void SourceScanner::ScanSources()
{
    const QString separator = kRunSeparator;
    for (const QString& line : job_.Settings.Sources.List) {
        if (!WaitWhilePaused(job_))
            return;
        if (line.endsWith(u'*')) {
            QString folder = line;
            if (folder.size() > 2)
                folder.chop(2);
            else
                folder.chop(1);
            if (folder.isEmpty())
                folder = QStringLiteral("/");
            QFileInfo info(folder);
            if (info.isDir()) {
                job_.AddLogLine(separator);
                job_.AddLogLine(job_.TranslateForJob(QStringLiteral("Starting the directory backup:")) + u' ' + folder);
                // The root folder has no name: its content goes to the top of the target and no
                // folder is created for it.
                const QString name = folder == QStringLiteral("/") ? QString() : info.fileName();
                bool ready = true;
                // A folder not in the reference is created with its parents before its content is
                // walked.
                if (!prevDirs_.contains(name)) {
                    for (;;) {
                        if (MakeRemoteDirChain(name)) {
                            if (!name.isEmpty())
                                lists_.CreatedDirsList.append(name);
                            break;
                        }
                        // The failing operation has written its line; a refused storage follows
                        // the pause-or-cancel rule like every other item.
                        if (Cancelling() || !HandleStorageRefusal(job_)) {
                            // On giving up, the folder is neither recorded nor walked.
                            ready = false;
                            break;
                        }
                    }
                }
                if (ready) {
                    if (!name.isEmpty())
                        AddCurrentDir(name);
                    // Both arguments end in '/' so WalkFolder can append child names directly.
                    WalkFolder(folder == QStringLiteral("/") ? folder : folder + u'/',
                               name.isEmpty() ? QString() : name + u'/');
                }
            } else {
                job_.AddLogLine(separator);
                job_.AddLogError(job_.TranslateForJob(QStringLiteral("The source does not exist:")) + u' ' + folder);
                unseenRoots_.append(info.fileName());
            }
        } else {
            QFileInfo info(line);
            if (info.exists() && !info.isDir()) {
                job_.AddLogLine(separator);
                job_.AddLogLine(job_.TranslateForJob(QStringLiteral("Starting the file backup:")) + u' ' + line);
                // A single file's rel is its bare name, so it lands at the top of the target.
                BackupOneFile(line, info.fileName());
            } else {
                job_.AddLogLine(separator);
                job_.AddLogError(job_.TranslateForJob(QStringLiteral("The source does not exist:")) + u' ' + line);
                unseenRoots_.append(info.fileName());
            }
        }
        if (Cancelling())
            return;
    }
}

void SourceScanner::BackupOneFile(const QString& path, const QString& rel)
{
    if (!WaitWhilePaused(job_))
        return;
    const platform::FileStatus st = platform::Status(path);
    // A path that vanished or became a folder since the QFileInfo check is skipped without a log
    // line.
    if (!st.exists() || st.kind == platform::FileKind::Folder)
        return;
    // The full path goes in as folder with an empty name, so folder + name in ConsiderFile is the
    // path itself. Passing inFolder false means no parent chain is made.
    ConsiderFile(path, QString(), rel, st.modifiedNs, false);
}

void SourceScanner::ConsiderFile(const QString& folder, const QString& name, const QString& rel,
                                 std::int64_t modifiedNs, bool inFolder)
{
    const QString timeText = FileTimeText(modifiedNs);
    const qsizetype previous = prevFiles_.indexOf(rel);
    // A file is unchanged when its rel is in the reference and the time text at the same position
    // matches. The size check guards a time list shorter than the file list.
    if (previous >= 0 && previous < reference_.PreviousLocalFilesTimeList.size()
        && reference_.PreviousLocalFilesTimeList.at(previous) == timeText) {
        // Unchanged since the reference backup. The lists keep the reference's own strings, so
        // an unchanged file costs no new text.
        AddCurrentFile(reference_.PreviousLocalFilesList.at(previous), reference_.PreviousLocalFilesTimeList.at(previous),
                       previous);
        return;
    }
    // The file is listed before copying; each failure path below removes it again through
    // DropLastCurrentFile.
    AddCurrentFile(rel, timeText, previous);
    // Only a file that is copied needs its full path.
    const QString path = folder + name;

    // In incremental and differential runs, WalkFolder does not create folders the reference
    // already has. The first changed file in such a folder therefore makes its chain here, and
    // madeRemoteDirs_ keeps that to once per folder.
    const bool partial = runType_ == TRunType::Incremental || runType_ == TRunType::Differential;
    for (;;) {
        if (!WaitWhilePaused(job_)) {
            DropLastCurrentFile();
            return;
        }
        if (inFolder && partial) {
            const qsizetype slash = rel.lastIndexOf(u'/');
            if (!MakeRemoteDirChain(slash < 0 ? QString() : rel.left(slash))) {
                if (HandleStorageRefusal(job_))
                    continue;
                DropLastCurrentFile();
                return;
            }
        }
        const TOperationResult r = CopyFile(path, rel);
        if (r == orSuccess) {
            lists_.CopiedFilesList.append(rel);
            ++job_.CurrentBackupFilesProcessed;
            return;
        }
        // A local read error gives up on the file at once without asking the refusal handler.
        if (r == orERROR_LocalAccess) {
            DropLastCurrentFile();
            return;
        }
        if (!HandleStorageRefusal(job_)) {
            DropLastCurrentFile();
            return;
        }
    }
}

void SourceScanner::WalkFolder(const QString& folder, const QString& rel)
{
    if (!WaitWhilePaused(job_))
        return;
    // Links are followed, so a linked folder is walked as its target.
    platform::DirectoryReader dir(folder, {platform::Links::Follow, job_.JobOptions.Processing.SkipHiddenSystemFiles});
    if (const std::error_code error = dir.openError()) {
        // Nothing below a folder that could not be read was seen in this run.
        unseenRoots_.append(StripTrailingSlash(rel));
        if (!rel.isEmpty())
            job_.AddLogWarning(job_.TranslateForJob(QStringLiteral("Unable to read the directory:")) + u' ' + folder + u' '
                               + platform::ErrorText(error));
        return;
    }
    // Ids stay in the set only while their folder is on the recursion path. A folder reached twice
    // through links outside a loop is walked twice.
    walking_.insert(dir.id());
    platform::DirectoryEntry entry;
    while (dir.next(entry)) {
        if (!WaitWhilePaused(job_))
            break;
        const QString& name = entry.name;
        if (entry.error) {
            // An entry error is blamed on the folder when the folder itself is gone, otherwise on
            // that entry.
            if (!platform::Status(folder).exists())
                job_.AddLogWarning(job_.TranslateForJob(QStringLiteral("The directory does not exist:")) + u' ' + folder);
            else
                job_.AddLogWarning(job_.TranslateForJob(QStringLiteral("The file does not exist:")) + u' ' + folder + name);
            continue;
        }
        if (entry.kind == platform::FileKind::Folder) {
            const QString full = folder + name;
            if (IsExcludedFolder(full, name))
                continue;
            if (walking_.count(entry.id))
                continue; // a link back to a folder being walked would never end
            const QString relDir = rel + name;
            AddCurrentDir(relDir);
            // Full and mirror runs create just this level, since the walk already made or knew the
            // parent. If creation is given up, the rest of the current folder is skipped, while
            // the folder stays in the current list.
            if (!prevDirs_.contains(relDir)) {
                bool made = false;
                for (;;) {
                    made = (runType_ == TRunType::Full || runType_ == TRunType::Synchronization)
                               ? CreateFolderOnce(relDir)
                               : MakeRemoteDirChain(relDir);
                    if (made || !HandleStorageRefusal(job_))
                        break;
                }
                if (!made)
                    break;
                lists_.CreatedDirsList.append(relDir);
            }
            WalkFolder(full + u'/', relDir + u'/');
            if (Cancelling())
                break;
            continue;
        }
        if (entry.kind != platform::FileKind::File)
            continue; // devices, sockets and pipes hold no data of their own
        // Extension and fixed-name filters apply to files only, never to folders.
        if (!PassesExtensionFilter(name) || IsInFixedSkipList(name))
            continue;
        ConsiderFile(folder, name, rel + name, entry.modifiedNs, true);
        if (Cancelling())
            break;
    }
    walking_.erase(dir.id());
}

// Retries the same removal until it succeeds, as long as the pause-or-cancel policy lets the run go
// on; false means the run stops here.
bool SourceScanner::RemoveFromStorage(TFileOperationType operation, const QString& line)
{
    for (;;) {
        if (!WaitWhilePaused(job_))
            return false;
        if (op_(operation, QString(), Remote(line), retries_, true) == orSuccess)
            return true;
        if (!HandleStorageRefusal(job_))
            return false;
    }
}

void SourceScanner::FindRemoved()
{
    if (!WaitWhilePaused(job_))
        return;
    const bool mirror = runType_ == TRunType::Synchronization;
    for (const QString& line : reference_.PreviousLocalFilesList) {
        // Each line comes from the reference list, so indexOf finds it; duplicates share the flag
        // of their first position.
        if (seenFiles_[static_cast<size_t>(prevFiles_.indexOf(line))])
            continue;
        // Non-mirror runs only record what vanished; a mirror run deletes it unless it lies under
        // an unseen root. The first deletion the run gives up on ends FindRemoved.
        if (!mirror) {
            lists_.RemovedFilesList.append(line);
            continue;
        }
        if (UnderUnseenRoot(line))
            continue;
        if (!RemoveFromStorage(atRemoveRemoteFile, line))
            return;
    }
    const QStringList& dirs = reference_.PreviousLocalDirsList;
    // Folders go in reverse order. This scanner appends a folder before walking into it, so
    // children are removed before their parents, and files were removed before any folder.
    for (qsizetype i = dirs.size() - 1; i >= 0; --i) {
        const QString& line = dirs.at(i);
        if (seenDirs_[static_cast<size_t>(prevDirs_.indexOf(line))])
            continue;
        if (!mirror) {
            lists_.RemovedDirsList.append(line);
            continue;
        }
        if (UnderUnseenRoot(line))
            continue;
        if (!RemoveFromStorage(atRemoveRemoteEmptyFolder, line))
            return;
    }
}

} // namespace corvane
