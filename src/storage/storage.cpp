/*
 * Implements the storage algorithm shared by every destination on top of the backend's primitive
 * operations. Storage checks paths (the root is never written, removed or renamed), chooses
 * between a backend's single-step operation and a fallback chain according to the backend's
 * capabilities, and tidies up after failures. An upload goes to a partial name beside its target,
 * is size-checked and only then moved over the target; a download goes to a partial local file
 * that is renamed into place. Folder creation and tree removal fall back to stat-and-create
 * upwards and list-and-delete downwards when the backend cannot do them at once.
 */
#include "storage/storage.h"

#include "core/text.h"
#include "core/translation.h"

#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace corvane {

namespace {

// Folders nested deeper than this are not followed when removing a tree by listing (a storage
// that shows a folder inside itself would otherwise never end).
constexpr int kMaxTreeDepth = 128;

// Nothing was written yet, or nothing can be reached to tidy up: no clean-up is tried.
bool NothingToTidy(const Status& s)
{
    // NotFound, Busy and Unreachable mean either that nothing was written or that the storage
    // cannot be reached; for example a locked source (Busy) fails before a byte is sent, so no
    // delete of the partial file is attempted.
    return s.code() == StatusCode::NotFound || s.code() == StatusCode::Busy || s.code() == StatusCode::Unreachable;
}

Status RefusedPath(const TextTranslator& tr, const QString& shown)
{
    return {StatusCode::InvalidArgument, tr.Translate(QStringLiteral("Invalid path:")) + QLatin1Char(' ') + shown};
}

// Renames a local file over another in one step.
Status ReplaceLocalFile(const QString& from, const QString& to)
{
    // std::filesystem::rename replaces an existing regular file at the destination, so the
    // downloaded copy takes the old file's place in a single step.
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(QFile::encodeName(from).toStdString()),
                            std::filesystem::path(QFile::encodeName(to).toStdString()), error);
    if (!error)
        return Status::success();
    return {StatusCode::Failed, QStringLiteral("Cannot replace %1: %2").arg(to, QString::fromStdString(error.message()))};
}

} // namespace

// Defaults for backends without the capability; Storage calls them only when the capability flag
// says the backend has them, so here they just fail with the path named.
Status StorageBackend::removeTreeAtOnce(const StoragePath& path)
{
    return {StatusCode::Failed, QStringLiteral("No tree removal on this storage: %1").arg(describe(path))};
}

Result<std::int64_t> StorageBackend::uploadAtOnce(const QString&, const StoragePath& target, const TransferOptions&)
{
    return Status(StatusCode::Failed, QStringLiteral("No transactional upload on this storage: %1").arg(describe(target)));
}

Storage::Storage(std::unique_ptr<StorageBackend> backend) : backend_(std::move(backend)) {}
Storage::~Storage() = default;
Storage::Storage(Storage&&) noexcept = default;
Storage& Storage::operator=(Storage&&) noexcept = default;

Result<std::int64_t> Storage::putFile(const QString& localPath, const StoragePath& target, const TransferOptions& options)
{
    // The root can never be a file, so it is refused before anything is touched; makeReplaceable
    // then clears whatever would stop the target being overwritten.
    if (target.isRoot())
        return RefusedPath(texts(), describe(target));
    if (Status ready = backend_->makeReplaceable(target); !ready)
        return ready;
    if (capabilities().transactionalUpload)
        return backend_->uploadAtOnce(localPath, target, options);
    return putThroughPartial(localPath, target, options);
}

Result<std::int64_t> Storage::putThroughPartial(const QString& localPath, const StoragePath& target,
                                                const TransferOptions& options)
{
    // The name is made of checked characters only, so child() cannot refuse it.
    const StoragePath partial = *target.parent().child(PartialFileName());
    // discard deletes the partial file unless the failure means nothing was written or nothing can
    // be reached, and always hands the failure back unchanged.
    auto discard = [&](const Status& why) {
        if (!NothingToTidy(why))
            (void)backend_->deleteFile(partial);
        return why;
    };

    const Result<WriteReport> written = backend_->writeFile(localPath, partial, options);
    if (!written)
        return discard(written.status());

    // A data connection that ends early (a proxy that drops the tail, say) looks like the end
    // of the file to the far side, so the size it holds is checked before the final name.
    std::int64_t stored = written->stored;
    // A negative size means the backend could not tell what it stored, so the partial file is
    // looked up; if the lookup's size is also negative, the check is skipped. For example, sent
    // 1000 and stored 998 fails with "The server stored 998 of 1000 bytes."
    if (stored < 0) {
        const Result<StorageEntry> entry = backend_->statEntry(partial);
        if (!entry)
            return discard(entry.status());
        stored = entry->size;
    }
    if (stored >= 0 && stored != written->sent)
        return discard(Status(StatusCode::Failed, Format(texts().Translate(QStringLiteral("The server stored %s of %s bytes.")),
                                                         QString::number(stored), QString::number(written->sent))));

    // The partial file takes the final name only after the check, so a short upload never replaces
    // an older copy.
    if (Status moved = moveReplacing(partial, target); !moved)
        return discard(moved);
    return written->sent;
}

Status Storage::moveReplacing(const StoragePath& partial, const StoragePath& target)
{
    // Backends that declare replacingMove get the first move's result as it is. For the others, a
    // failure leads to deleting the target and retrying only when the target exists as a file; a
    // folder or a missing target leaves the first failure. Between that delete and the retry,
    // nothing holds the target name.
    Status moved = backend_->moveEntry(partial, target);
    if (moved || capabilities().replacingMove)
        return moved;
    // Some servers do not rename over an existing file: the old one goes first.
    const Result<StorageEntry> existing = backend_->statEntry(target);
    if (!existing || existing->kind != EntryKind::File)
        return moved;
    if (Status removed = backend_->deleteFile(target); !removed)
        return removed;
    return backend_->moveEntry(partial, target);
}

Status Storage::getFile(const StoragePath& source, const QString& localPath, const TransferOptions& options)
{
    // The partial file sits in the same folder as localPath, so the final rename stays on one file
    // system; on any failure it is removed and an existing localPath is left as it was.
    const QString partial = QFileInfo(localPath).path() + QLatin1Char('/') + PartialFileName();
    Status read = backend_->readFile(source, partial, options);
    if (read)
        read = ReplaceLocalFile(partial, localPath);
    if (!read)
        QFile::remove(partial);
    return read;
}

Status Storage::createFolders(const StoragePath& path)
{
    if (path.isRoot())
        return Status::success();
    // One request usually suffices. Without recursiveCreate, a failure leads to looking at the
    // parents upwards until one exists; for a/b/c where only a exists, missing holds a/b, which is
    // created first, and then a/b/c is tried again. If no parent is missing, the first failure
    // stands.
    Status made = backend_->makeFolder(path);
    if (made || capabilities().recursiveCreate)
        return made;
    // The usual case (the parent is there) took one request; otherwise find the deepest folder
    // that exists and create downwards from it.
    std::vector<StoragePath> missing;
    for (StoragePath above = path.parent(); !above.isRoot(); above = above.parent()) {
        const Result<StorageEntry> entry = backend_->statEntry(above);
        if (!entry)
            return entry.status();
        if (entry->kind != EntryKind::Missing)
            break;
        missing.push_back(above);
    }
    if (missing.empty())
        return made;
    for (auto level = missing.rbegin(); level != missing.rend(); ++level)
        if (Status s = backend_->makeFolder(*level); !s)
            return s;
    return backend_->makeFolder(path);
}

Status Storage::removeTree(const StoragePath& path)
{
    if (path.isRoot())
        return RefusedPath(texts(), describe(path));
    if (capabilities().treeRemoval)
        return backend_->removeTreeAtOnce(path);
    return removeTreeByListing(path, 0);
}

Status Storage::removeTreeByListing(const StoragePath& path, int depth)
{
    // Depth counts folder levels below the folder removeTree started from; the walk goes depth
    // first and stops at the first failure, leaving whatever it has not yet reached.
    if (depth > kMaxTreeDepth)
        return {StatusCode::Failed, texts().Translate(QStringLiteral("The directory tree is too deep:")) + QLatin1Char(' ') + describe(path)};
    const Result<std::vector<StorageEntry>> entries = list(path);
    if (!entries)
        return entries.status();
    for (const StorageEntry& entry : *entries) {
        // child() is dereferenced without a check because list() keeps only names that
        // CheckStorageName accepts.
        const StoragePath child = *path.child(entry.name);
        const Status removed =
            entry.kind == EntryKind::Folder ? removeTreeByListing(child, depth + 1) : backend_->deleteFile(child);
        if (!removed)
            return removed;
    }
    return backend_->deleteEmptyFolder(path);
}

Status Storage::rename(const StoragePath& from, const StoragePath& to)
{
    // Renaming a path to itself succeeds without a request; moving a path into its own subtree,
    // such as a into a/b, is refused.
    if (from == to)
        return Status::success();
    if (from.isRoot() || to.isRoot())
        return RefusedPath(texts(), describe(from.isRoot() ? from : to));
    if (from.contains(to))
        return {StatusCode::InvalidArgument, QStringLiteral("Cannot move %1 into itself.").arg(describe(from))};
    // Never merge into or replace what already carries the new name (another job's backups).
    const Result<StorageEntry> existing = backend_->statEntry(to);
    // Any existing entry under the new name refuses the rename, so a backend whose move replaces
    // its target still never overwrites anything here.
    if (!existing)
        return existing.status();
    if (existing->kind != EntryKind::Missing)
        return {StatusCode::AlreadyExists,
                QStringLiteral("Cannot rename %1: %2 already exists.").arg(describe(from), describe(to))};
    return backend_->moveEntry(from, to);
}

Result<std::vector<StorageEntry>> Storage::list(const StoragePath& folder)
{
    Result<std::vector<StorageEntry>> listed = backend_->listFolder(folder);
    if (!listed)
        return listed;
    std::vector<StorageEntry> entries = std::move(listed).value();
    // Names no storage path may hold are left out, so callers can build a child path from every
    // name that is listed.
    std::erase_if(entries, [](const StorageEntry& e) { return !CheckStorageName(e.name).ok(); });
    return entries;
}

Result<StorageEntry> Storage::stat(const StoragePath& path)
{
    return backend_->statEntry(path);
}

Status Storage::removeFile(const StoragePath& path, const std::function<void()>& announce)
{
    if (path.isRoot())
        return RefusedPath(texts(), describe(path));
    if (Status ready = backend_->makeReplaceable(path); !ready)
        return ready;
    // announce is not called when makeReplaceable fails, so its line only precedes an actual
    // delete request.
    if (announce)
        announce();
    return backend_->deleteFile(path);
}

Status Storage::removeEmptyFolder(const StoragePath& path)
{
    if (path.isRoot())
        return RefusedPath(texts(), describe(path));
    return backend_->deleteEmptyFolder(path);
}

} // namespace corvane
