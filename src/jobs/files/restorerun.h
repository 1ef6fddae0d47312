#pragma once
// Restore of a files-and-folders job as an engine operation. The window and the CLI share it:
// ReadRestorePoints does the choosing half's storage work, the caller picks a point (or gives
// up with CancelRestoreChoice), and StartRestore runs the restoring half on the job's worker.
// Whatever the storage says, files land only inside the chosen output folder.

#include "jobs/files/job_files.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace corvane {

// Takes the job's run lock, connects, copies the storage job file and the start flag into the
// temporary folder, reads the backup list and sets the job's backup type from it.
TRestorePoints ReadRestorePoints(TJob_FilesAndFolders& job);

// The user gave up choosing: the restore ends cancelled.
void CancelRestoreChoice(TJob_FilesAndFolders& job);
// The points were only listed: the job goes back to idle, its results untouched.
void ReleaseRestoreChoice(TJob_FilesAndFolders& job);

// Starts the restoring half on the worker thread. listIndex indexes TRestorePoints::lines (-1
// for a mirror job). An archive that needs a password the job does not have asks `prompt`
// (none, or no answer: the run is cancelled).
void StartRestore(TJob_FilesAndFolders& job, const QString& outputFolder, int listIndex, std::shared_ptr<UserPrompt> prompt);

// The restoring half itself (the worker body).
void RestoreInThread(TJob_FilesAndFolders& job, const QString& outputFolder, int listIndex,
                     std::shared_ptr<UserPrompt> prompt);

// The backups a restore of point listIndex replays, oldest first (indexes into lines).
QList<int> RestoreChain(const QStringList& lines, int listIndex);

} // namespace corvane
