#pragma once
// The live connection of a job to its storage: what ConnectToStorage makes and
// DisconnectFromStorage releases (the job holds it in TJob::Storage between the two).

#include "model/job.h"
#include "core/status.h"
#include "storage/archiver.h"
#include "storage/registry.h"
#include "storage/storage.h"

#include <memory>

namespace corvane {

class StorageSession {
public:
    // `root` is the destination root as the job kinds spell storage paths.
    StorageSession(Storage storage, QString root);

    Storage& storage() { return storage_; }
    const Storage& storage() const { return storage_; }
    const QString& root() const { return root_; }

    // A storage path as the job kinds build it (the root, "/" and names), below the root; a
    // path that leaves the root or holds a name no storage path may hold is refused.
    Result<StoragePath> below(const QString& text, const TextTranslator& tr = UntranslatedTexts()) const;

    // Set by a files-and-folders run that writes ZIP archives, for atAddToZip,
    // atCreateFolderInZip and atMakeZipInTempFolderAndCopyToRemote.
    std::shared_ptr<JobArchiver> Archiver;

private:
    Storage storage_;
    QString root_;
};

// Connects the job to its destination with the program's backends: the job folder on the
// storage, or why there is none (the error line is logged). The job holds the connection in
// TJob::Storage until DisconnectFromStorage.
Result<QString> ConnectToStorage(TJob& job);
void DisconnectFromStorage(TJob& job);

// The one doorway through which every job kind touches its storage: the local pre-steps, the
// bounded retry with its waits and log lines, progress, and the clean-up, the same for every
// destination. `remote` (and `local` for a rename) are storage paths as the kinds spell them.
TOperationResult FileOperation(TJob& job, TFileOperationType type, const QString& local, const QString& remote,
                               int retryCount, bool logError);

// ConnectToStorage with the backends of `registry` (the program uses StandardBackends()).
// Answers the job folder: the destination root and the job's name.
Result<QString> ConnectJobToStorage(TJob& job, const BackendRegistry& registry);

// The text a failed connect shows the user: the job's "ERROR:" and the reason.
QString ConnectErrorText(const TJob& job, const Status& failure);

// True when the job's storage is a folder of this computer (files go straight to their target).
bool StorageIsLocalFolder(const TJob& job);

// Gives a connected job the archiver its ZIP operations use. False when not connected.
bool SetJobArchiver(TJob& job, std::shared_ptr<JobArchiver> archiver);

// Lets tests and special destinations run the storage algorithm over a backend of their
// choice, rooted at `root`: the job counts as connected to it until DisconnectFromStorage.
void AttachStorageBackend(TJob& job, std::unique_ptr<StorageBackend> backend, const QString& root);

} // namespace corvane
