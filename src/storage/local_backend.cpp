#include "storage/local_backend.h"

#include "core/translation.h"
#include "platform/filesystem.h"
#include "storage/localcopy.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>

namespace corvane {

namespace {

StorageResult RemoteError(const QString& what, const QString& path, const std::error_code& error)
{
    return StorageResult::remote(QStringLiteral("%1 %2: %3").arg(what, path, platform::ErrorText(error)));
}

StorageResult RemoteError(const QString& what, const QString& path, int error)
{
    return RemoteError(what, path, std::error_code(error, std::generic_category()));
}

StorageResult FromCopy(const CopyOutcome& outcome, bool sourceIsLocal)
{
    switch (outcome.status) {
    case CopyStatus::Ok:
        return StorageResult::success();
    case CopyStatus::Cancelled:
        return StorageResult::failure(StorageStatus::Cancelled, outcome.error);
    case CopyStatus::SourceMissing:
        return StorageResult::failure(sourceIsLocal ? StorageStatus::LocalMissing : StorageStatus::RemoteFailed, outcome.error);
    case CopyStatus::SourceUnreadable:
        return StorageResult::failure(sourceIsLocal ? StorageStatus::LocalLocked : StorageStatus::RemoteFailed, outcome.error);
    case CopyStatus::SourceFailed:
        return StorageResult::failure(sourceIsLocal ? StorageStatus::LocalFailed : StorageStatus::RemoteFailed, outcome.error);
    case CopyStatus::TargetFailed:
        return StorageResult::failure(sourceIsLocal ? StorageStatus::RemoteFailed : StorageStatus::LocalFailed, outcome.error);
    }
    return StorageResult::remote(outcome.error);
}

bool IsCrossDevice(const std::error_code& error) { return error == std::errc::cross_device_link; }

// Copies a folder tree for a move between volumes; the caller removes the source afterwards.
StorageResult CopyTree(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to))
        return RemoteError(QStringLiteral("Cannot create the directory"), to, errno ? errno : EIO);
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        const QString target = to + QLatin1Char('/') + entry.fileName();
        if (entry.isDir() && !entry.isSymLink()) {
            if (auto r = CopyTree(entry.filePath(), target); !r)
                return r;
        } else if (entry.isSymLink()) {
            if (!QFile::link(entry.symLinkTarget(), target))
                return RemoteError(QStringLiteral("Cannot create the link"), target, EIO);
        } else {
            const CopyOutcome c = CopyLocalFile(entry.filePath(), target, {});
            if (!c.ok())
                return StorageResult::remote(c.error);
        }
    }
    return StorageResult::success();
}

StorageResult RemoveTreeAt(const TextTranslator& texts, const QString& path)
{
    QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return StorageResult::remote(texts.Translate(QStringLiteral("The directory does not exist:")) + QLatin1Char(' ') + path);
    // Read-only entries inside must not stop the removal, as on the destination they are ours.
    QDir dir(path);
    if (!dir.removeRecursively()) {
        QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            (void)platform::SetPermissions(it.next(), 0700);
        (void)platform::SetPermissions(path, 0700);
        if (!QDir(path).removeRecursively())
            return RemoteError(QStringLiteral("Cannot remove the directory"), path, errno ? errno : EACCES);
    }
    return StorageResult::success();
}

} // namespace

bool IsReadOnlyFile(const QString& path)
{
    const platform::FileStatus st = platform::Status(path);
    if (st.kind != platform::FileKind::File)
        return false;
    return (st.permissions & platform::kOwnerWrite) == 0;
}

BackendCapabilities LocalBackend::capabilities() const
{
    BackendCapabilities c;
    c.localFileSystem = true;
    c.atomicRename = true;
    c.recursiveCreate = true;
    c.renameTakesFullPath = true;
    return c;
}

StorageResult LocalBackend::clearReadOnly(const QString& path)
{
    if (!IsReadOnlyFile(path))
        return StorageResult::success();
    notice(QStringLiteral("Removing the read-only attribute:"), path);
    return ClearReadOnlyAttribute(path);
}

StorageResult ClearReadOnlyAttribute(const QString& path)
{
    const platform::FileStatus st = platform::Status(path);
    if (st.error)
        return RemoteError(QStringLiteral("Cannot remove the read-only attribute of"), path, st.error);
    if (const std::error_code e = platform::SetPermissions(path, st.permissions | platform::kOwnerWrite))
        return RemoteError(QStringLiteral("Cannot remove the read-only attribute of"), path, e);
    return StorageResult::success();
}

StorageResult LocalBackend::upload(const QString& localPath, const QString& storagePath, const TransferOptions& options)
{
    if (auto r = clearReadOnly(storagePath); !r)
        return r;
    // Opening the source tells a missing file apart; no separate look beforehand on the hot path.
    const CopyOutcome copied = CopyLocalFile(localPath, storagePath, options);
    if (copied.status == CopyStatus::SourceMissing)
        return StorageResult::failure(StorageStatus::LocalMissing, tr("The file does not exist."));
    return FromCopy(copied, true);
}

StorageResult LocalBackend::download(const QString& storagePath, const QString& localPath, const TransferOptions& options)
{
    if (!QFileInfo(storagePath).isFile())
        return StorageResult::remote(tr("The file does not exist."));
    if (IsReadOnlyFile(localPath)) {
        if (auto r = clearReadOnly(localPath); !r)
            return StorageResult::failure(StorageStatus::LocalFailed, r.error);
    }
    return FromCopy(CopyLocalFile(storagePath, localPath, options), false);
}

StorageResult LocalBackend::removeFile(const QString& storagePath)
{
    if (const std::error_code e = platform::RemoveFile(storagePath))
        return RemoteError(QStringLiteral("Cannot remove the file"), storagePath, e);
    return StorageResult::success();
}

StorageResult LocalBackend::removeEmptyFolder(const QString& storagePath)
{
    if (const std::error_code e = platform::RemoveFolder(storagePath))
        return RemoteError(QStringLiteral("Cannot remove the directory"), storagePath, e);
    return StorageResult::success();
}

StorageResult LocalBackend::removeTree(const QString& storagePath)
{
    return RemoveTreeAt(texts(), storagePath);
}

StorageResult LocalBackend::createFolder(const QString& storagePath)
{
    QFileInfo info(storagePath);
    if (info.isDir())
        return StorageResult::success();
    if (info.exists())
        return RemoteError(QStringLiteral("Cannot create the directory"), storagePath, EEXIST);
    errno = 0;
    if (!QDir().mkpath(storagePath))
        return RemoteError(QStringLiteral("Cannot create the directory"), storagePath, errno ? errno : EACCES);
    return StorageResult::success();
}

StorageResult LocalBackend::renameFolder(const QString& oldPath, const QString& newPath)
{
    // Never merge into or replace what already carries the new name (another job's backups).
    const std::error_code e = platform::RenameNoReplace(oldPath, newPath);
    if (!e)
        return StorageResult::success();
    if (!IsCrossDevice(e))
        return RemoteError(QStringLiteral("Cannot rename the directory"), oldPath, e);
    if (auto r = CopyTree(oldPath, newPath); !r) {
        QDir(newPath).removeRecursively();
        return r;
    }
    return RemoveTreeAt(texts(), oldPath);
}

StorageResult LocalBackend::renameFile(const QString& oldPath, const QString& newPath)
{
    const std::error_code e = platform::RenameNoReplace(oldPath, newPath);
    if (!e)
        return StorageResult::success();
    if (!IsCrossDevice(e))
        return RemoteError(QStringLiteral("Cannot rename the file"), oldPath, e);
    // Across volumes: copy (under a temporary name, renamed into place), then delete.
    const CopyOutcome c = CopyLocalFile(oldPath, newPath, {});
    if (!c.ok())
        return StorageResult::remote(c.error);
    if (const std::error_code removed = platform::RemoveFile(oldPath))
        return RemoteError(QStringLiteral("Cannot remove the file"), oldPath, removed);
    return StorageResult::success();
}

EntryInfo LocalBackend::stat(const QString& storagePath)
{
    EntryInfo info;
    const platform::FileStatus st = platform::Status(storagePath);
    if (st.error) {
        if (st.error != std::errc::no_such_file_or_directory && st.error != std::errc::not_a_directory)
            info.result = RemoteError(QStringLiteral("Cannot read"), storagePath, st.error);
        return info;
    }
    if (st.kind == platform::FileKind::Folder) {
        info.kind = EntryKind::Folder;
    } else {
        info.kind = EntryKind::File;
        info.size = st.size;
    }
    return info;
}

} // namespace corvane
