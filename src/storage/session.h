#pragma once
// The live connection of a job to its storage: what ConnectToStorage makes and
// DisconnectFromStorage releases (the job holds it in TJob::Storage between the two).

#include "core/job.h"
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
