#pragma once
// The storage halves of the catalogue operations: renaming a job's backups with it, removing
// them with it, and adding a job back from the storage copy of its job file.

#include "model/catalogue.h"
#include "model/job.h"
#include "core/status.h"

#include <QString>

namespace corvane {

// Renames the job's storage folder and storage job file to `newname` (TJob::TStorageRename).
// A job whose folder or job file is not on the storage (a run that never got that far) has
// nothing there to rename. False when the storage cannot be reached or a rename fails.
bool RenameJobOnStorage(TJob& job, const QString& newname);

// The common body of the kinds' Remove: removes the storage job file and then, only when that
// worked, the job folder with everything in it. Connect errors go to the events log.
bool RemoveJobFromStorage(TJob& job);

// Removes job `index` from the catalogue; with removeBackups first its backups through the
// kind's Remove. A storage that cannot be reached still lets the job go from the catalogue;
// `storageMessage` then holds the error for the user (empty when nothing went wrong there).
TCatalogueResult RemoveJobWithBackups(TJobCatalogue& catalogue, int index, bool removeBackups, QString* storageMessage);

// Where a storage copy of a job file is: what the open dialog or `corvane-cli open` collects.
struct TOpenFromStorageRequest {
    TDestinationType type = dtLocalOrExternalDrive;
    QString jobFilePath;       // full path of the storage job file ("/" separators)
    QString networkUsername;
    QString networkPassword;
    std::int32_t ftpAccountID = -1;
    QString cloudServiceName;
};

// The destination and the job name a storage job-file path stands for.
struct TOpenTarget {
    TDestinationSettings destination;
    QString jobName;
};
// jobFileExtension: the storage job files' extension (EngineConfiguration).
TOpenTarget DestinationForJobFile(const TOpenFromStorageRequest& request, const QString& jobFileExtension);

// The name the job of a storage copy would get, checked against the catalogue's rules (the
// refusal's message is for the user).
TCatalogueResult CheckJobFromStorageName(const TJobCatalogue& catalogue, const TOpenFromStorageRequest& request, QString* name);

// The storage half of opening a job: connects, copies the storage job file and loads a job of
// its kind named `name` from it. Touches nothing in the catalogue, so it may run on a worker.
Result<std::unique_ptr<TJob>> FetchJobFromStorage(const TJobCatalogue& catalogue, const TOpenFromStorageRequest& request,
                                                  const QString& name, const TMessageCallback& warn = {});

// Adds the job whose storage copy the request points at (check, fetch and append in one go). `warn` gets the warning that the job
// was found at a destination other than the one its copy names. The result's message is for
// the user.
TCatalogueResult AddJobFromStorage(TJobCatalogue& catalogue, const TOpenFromStorageRequest& request,
                                   const TMessageCallback& warn = {});

} // namespace corvane
