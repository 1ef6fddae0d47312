#pragma once
// Backend for local and external drives, and for network shares once they are reachable as a
// local folder: the storage paths are plain local paths.

#include "storage/backend.h"

namespace corvane {

class LocalBackend final : public StorageBackend {
public:
    BackendCapabilities capabilities() const override;

    StorageResult upload(const QString& localPath, const QString& storagePath, const TransferOptions& options) override;
    StorageResult download(const QString& storagePath, const QString& localPath, const TransferOptions& options) override;
    StorageResult removeFile(const QString& storagePath) override;
    StorageResult removeEmptyFolder(const QString& storagePath) override;
    StorageResult removeTree(const QString& storagePath) override;
    StorageResult createFolder(const QString& storagePath) override;
    StorageResult renameFolder(const QString& oldPath, const QString& newPath) override;
    StorageResult renameFile(const QString& oldPath, const QString& newPath) override;
    EntryInfo stat(const QString& storagePath) override;

private:
    // A target without owner write permission is made writable first, with its log line.
    StorageResult clearReadOnly(const QString& path);
};

// Gives the owner write permission back (clearing the read-only attribute).
StorageResult ClearReadOnlyAttribute(const QString& path);

// True when the file exists and its owner may not write it (the read-only attribute here).
bool IsReadOnlyFile(const QString& path);

} // namespace corvane
