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

// Asked when an archive needs a password the run does not have yet (title, prompt). nullopt:
// the user gave none, and the run is cancelled.
using TPasswordQuestion = std::function<std::optional<QString>(const QString& title, const QString& prompt)>;

struct TRestorePoints {
    bool ok = false;
    // For !ok: the message for the user (connect failure, missing storage job file, an
    // interrupted mirror); the run's state is already reported.
    QString error;
    bool synchronization = false;
    QStringList lines; // the backup subfolders, oldest first (no type line)
    QStringList texts; // the same as the restore list shows them
};

// Takes the job's run lock, connects, copies the storage job file and the start flag into the
// temporary folder, reads the backup list and sets the job's backup type from it.
TRestorePoints ReadRestorePoints(TJob_FilesAndFolders& job);

// The user gave up choosing: the restore ends cancelled.
void CancelRestoreChoice(TJob_FilesAndFolders& job);

// Starts the restoring half on the worker thread. listIndex indexes TRestorePoints::lines (-1
// for a mirror job).
void StartRestore(TJob_FilesAndFolders& job, const QString& outputFolder, int listIndex, TPasswordQuestion ask);

// The restoring half itself (the worker body).
void RestoreInThread(TJob_FilesAndFolders& job, const QString& outputFolder, int listIndex,
                     const TPasswordQuestion& ask);

// The backups a restore of point listIndex replays, oldest first (indexes into lines).
QList<int> RestoreChain(const QStringList& lines, int listIndex);

} // namespace corvane
