#pragma once
// The decisions of a backup run that depend only on the stored backup list and the settings:
// labels, the count of partial backups, full-or-partial, and which old backups go.

#include "core/translation.h"
#include "jobs/files/job_files.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace corvane {

enum class TRunType { Full, Incremental, Differential, Synchronization };

// "Incremental)", "Differential)", "Full)", "Syncronization)" (spelled as stored).
QString TypeLabel(TBackupType type);
// The type a list line ends with, if any.
std::optional<TBackupType> TypeFromLabel(const QString& line);

// "", "ZIPs, ", "ZIPs , ", "ZIP, ", "ZIP , ".
QString ArchiveLabel(const TCompression& compression);

enum class ArchiveMode { None, PerFile, Single };
// How a backup folder's files are stored, read from its name.
ArchiveMode ArchiveModeOfFolder(const QString& folderName, bool* withPassword = nullptr);

// Partial backups since the last full one in MainBackupList (line 0 is the label); -1 when the
// list holds no full backup.
int CountPartialBackupsSinceFull(const QStringList& mainBackupList);

struct TRunTypeChoice {
    TRunType runType = TRunType::Full;
    QString reason; // the translated message that explains a forced full backup, or empty
};

TRunTypeChoice ChooseRunType(const TBackupSettings& backup, const QStringList& mainBackupList,
                             std::int64_t sizeOfLastFullBackup, std::int64_t sizeOfIncrements,
                             const TextTranslator& tr = UntranslatedTexts());

// Moves the lines older than the NumberFullCopiesToKeep-th full backup (counted from the end)
// out of mainBackupList and returns them, oldest first. keep <= 0 selects nothing.
QStringList SelectOutdatedBackups(QStringList& mainBackupList, int keep);

// A list line as the restore list shows it (";" as ":").
QString RestorePointText(const QString& line);

} // namespace corvane
