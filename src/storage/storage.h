#pragma once
// A connected destination as the rest of the program uses it: operations over storage paths,
// each written once here on top of the primitives of its backend (storage/backend.h), so every
// destination type gets the same transaction rules:
// - putFile writes under a fresh partial name beside the target, checks the size the storage
//   holds against the bytes sent and renames into place (or uses the backend's own
//   transactional upload); a failed or cancelled put leaves the target as it was and, while
//   the storage can still be reached, no partial file behind;
// - getFile writes a local partial file and renames it over the local target at the end;
// - rename never replaces what carries the new name;
// - createFolders and removeTree make do with one-level primitives where the storage has no
//   recursive ones.

#include "storage/backend.h"

#include <memory>

namespace corvane {

class Storage final {
public:
    explicit Storage(std::unique_ptr<StorageBackend> backend);
    ~Storage();
    Storage(Storage&&) noexcept;
    Storage& operator=(Storage&&) noexcept;

    BackendCapabilities capabilities() const { return backend_->capabilities(); }
    BackendWording wording() const { return backend_->wording(); }
    QString describe(const StoragePath& path) const { return backend_->describe(path); }
    void setNotice(NoticeFn fn) { backend_->setNotice(std::move(fn)); }
    void setTranslator(const TextTranslator* translator) { backend_->setTranslator(translator); }
    const TextTranslator& texts() const { return backend_->texts(); }

    Status connect() { return backend_->connect(); }
    Status disconnect() { return backend_->disconnect(); }
    bool isConnected() const { return backend_->isConnected(); }
    Status prepareAttempt() { return backend_->prepareAttempt(); }
    void afterFailedAttempt() { backend_->afterFailedAttempt(); }

    // Replaces (or creates) `target` with the local file; answers the bytes put. The codes of
    // a local-source fault are those of StorageBackend::writeFile.
    Result<std::int64_t> putFile(const QString& localPath, const StoragePath& target, const TransferOptions& options);
    // Replaces (or creates) the local file with `source`; the local file is untouched on
    // failure. A missing source is NotFound.
    Status getFile(const StoragePath& source, const QString& localPath, const TransferOptions& options);
    // Creates the folder and every missing folder above it; an existing folder is success.
    Status createFolders(const StoragePath& path);
    // Removes a folder with everything in it; a missing folder is a failure. Never the root.
    Status removeTree(const StoragePath& path);
    // Moves a file or folder; refused (AlreadyExists) when `to` is taken, both left as they are.
    Status rename(const StoragePath& from, const StoragePath& to);
    // The entries of a folder; a name the storage gives that no StoragePath may hold (a "..",
    // a separator, a control character) is left out.
    Result<std::vector<StorageEntry>> list(const StoragePath& folder);
    // kind Missing when nothing is there.
    Result<StorageEntry> stat(const StoragePath& path);
    // `announce` runs once the file is ready to go, just before it is removed, so a line of
    // the caller follows the backend's own lines about the preparation.
    Status removeFile(const StoragePath& path, const std::function<void()>& announce = {});
    // Fails when the folder still holds entries.
    Status removeEmptyFolder(const StoragePath& path);

private:
    Result<std::int64_t> putThroughPartial(const QString& localPath, const StoragePath& target,
                                           const TransferOptions& options);
    Status moveReplacing(const StoragePath& partial, const StoragePath& target);
    Status removeTreeByListing(const StoragePath& path, int depth);

    std::unique_ptr<StorageBackend> backend_;
};

} // namespace corvane
