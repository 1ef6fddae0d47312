#pragma once
// The live connection of a job to its storage: what ConnectToStorage makes and
// DisconnectFromStorage releases (the job holds it in TJob::Storage between the two).

#include "core/job.h"
#include "storage/archiver.h"
#include "storage/backend.h"

#include <memory>

namespace corvane {

class TNetworkPathConnection;

class StorageSession {
public:
    StorageSession();
    ~StorageSession();
    StorageSession(const StorageSession&) = delete;
    StorageSession& operator=(const StorageSession&) = delete;

    TDestinationType type = dtLocalOrExternalDrive;
    std::unique_ptr<StorageBackend> backend;
    std::unique_ptr<TNetworkPathConnection> NetworkConnection;
    // Set by a files-and-folders run that writes ZIP archives, for atAddToZip,
    // atCreateFolderInZip and atMakeZipInTempFolderAndCopyToRemote.
    std::shared_ptr<JobArchiver> Archiver;
};

// Gives a connected job the archiver its ZIP operations use. False when not connected.
bool SetJobArchiver(TJob& job, std::shared_ptr<JobArchiver> archiver);

// Lets tests and special destinations run the storage algorithm over a backend of their
// choice: the job counts as connected to it until DisconnectFromStorage.
void AttachStorageBackend(TJob& job, TDestinationType type, std::unique_ptr<StorageBackend> backend);

} // namespace corvane
