#pragma once
// Backend for local and external drives, and for network shares once they are reachable as a
// local folder: storage paths are names below a folder of this computer.

#include "storage/backend.h"

namespace corvane {

class BackendRegistry;

class LocalBackend : public StorageBackend {
public:
    // `root` is an absolute folder; the backend never reaches above it through a StoragePath.
    explicit LocalBackend(QString root);

    // The folder a storage path stands for.
    QString absolute(const StoragePath& path) const;

protected:
    BackendCapabilities capabilities() const override;
    BackendWording wording() const override;
    QString describe(const StoragePath& path) const override { return absolute(path); }

    Result<WriteReport> writeFile(const QString& localPath, const StoragePath& target, const TransferOptions& options) override;
    Status readFile(const StoragePath& source, const QString& localPath, const TransferOptions& options) override;
    Status moveEntry(const StoragePath& from, const StoragePath& to) override;
    Status makeFolder(const StoragePath& path) override;
    Status makeReplaceable(const StoragePath& path) override;
    Status deleteFile(const StoragePath& path) override;
    Status deleteEmptyFolder(const StoragePath& path) override;
    Status removeTreeAtOnce(const StoragePath& path) override;
    Result<std::vector<StorageEntry>> listFolder(const StoragePath& folder) override;
    Result<StorageEntry> statEntry(const StoragePath& path) override;

private:
    QString root_;
};

// Registers the disk destination and the network-path destination (a share reachable as a
// folder of this computer, held connected for the session).
void RegisterLocalBackends(BackendRegistry& registry);

} // namespace corvane
