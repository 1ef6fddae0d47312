#pragma once
// The files-and-folders job: its settings record, its local job file and the storage job file
// that travels with its backups.

#include "model/job.h"

#include <QStringList>
#include <cstdint>
#include <memory>

namespace corvane {

// Ordinals are stored in the job files: never reorder.
enum TFilterType : std::uint8_t { ftNoFilters, ftIncludeOnly, ftExclude };
enum TBackupType : std::int32_t { btIncremental, btDifferential, btFull, btSynchronization };
enum TPerformFullBackupCondition : std::int32_t { bcEveryCopies, bcSumExceedsPercentOfFullBackup };
enum TZFCryptoAlgorithm : std::int32_t { caPkzipClassic, caAES_128, caAES_192, caAES_256 };
enum TZFCompressionLevel : std::int32_t { clNone, clFastest, clNormal, clMax };

struct TSourceSettings {
    QStringList List; // a file path, or a folder path + "/*" (the root is "/*")
    TFilterType FilterType = ftNoFilters;
    QString Extensions; // without dots, ";"-separated
    bool operator==(const TSourceSettings&) const = default;
};

struct TBackupSettings {
    TBackupType BackupType = btIncremental;
    TPerformFullBackupCondition PerformFullBackup_Condition = bcEveryCopies;
    std::int32_t PerformFullBackup_EveryCopies = 5;
    std::int32_t PerformFullBackup_SumExceedsPercentOfFullBackup = 50;
    std::int32_t NumberFullCopiesToKeep = 10; // 0 keeps all
    bool RemoveOldBackupsBeforeStartingNewBackup = false;
    bool operator==(const TBackupSettings&) const = default;
};

struct TCompression {
    bool Enabled = false;
    bool ProtectWithPassword = false;
    QString Password;
    TZFCryptoAlgorithm EncryptionMethod = caPkzipClassic;
    TZFCompressionLevel CompressionLevel = clNone;
    QString NoCompressionExtensions;
    bool CreateIndividualZipForEachItem = false;
    bool operator==(const TCompression&) const = default;
};

// The state the next backup needs, kept in the storage job file beside the backups.
struct TRemoteBackupState {
    // Line 0: the type label ("Incremental)", "Differential)", "Full)", "Syncronization)"),
    // then one backup subfolder name per line, oldest first.
    QStringList MainBackupList;
    QStringList PreviousLocalFilesList;
    QStringList PreviousLocalFilesTimeList; // "yyyy-mm-dd hh:nn:ss:zzz" per file
    QStringList PreviousLocalDirsList;
    std::int64_t SizeOfLastFullBackup = 0;
    std::int64_t SizeOfAllIncrementsOrLastDifferentialCopy = 0;
    bool operator==(const TRemoteBackupState&) const = default;
};

class TJob_FilesAndFolders : public TJob {
public:
    struct TSpecificSettings {
        TSourceSettings Sources;
        TBackupSettings Backup;
        TCompression Compression;
        bool operator==(const TSpecificSettings&) const = default;
    };

    static constexpr std::int32_t kJobFileVersion = 5;

    TJob_FilesAndFolders(EngineContext& context, const QString& JobName);

    TJobKind Kind() const override { return TJobKind::FilesAndFolders; }

    TSpecificSettings Settings;

    // The two fields a load derives from the backup type.
    void ApplyBackupTypeToJob();

    void CopySettingsFrom(const TJob& other) override;

    bool SaveLocalJobFile(const QString& path) override;
    bool LoadLocalJobFile(const QString& path) override;

    // The storage job file with the state of the backups made so far.
    bool SaveRemoteJobFile(const QString& path, const TRemoteBackupState& state);
    // Without a state: the file of a job that has no backups yet.
    bool SaveRemoteJobFile(const QString& path) override;

    // True whether or not the file exists (a missing file changes nothing); false for a damaged
    // one. Without LoadJobSettings only the state is read.
    bool LoadRemoteJobFile(const QString& path, bool LoadJobSettings, TRemoteBackupState& state,
                           const TMessageCallback& onDestinationChanged = {});
    bool LoadRemoteJobFile(const QString& path, bool LoadJobSettings,
                           const TMessageCallback& onDestinationChanged) override;
    using TJob::LoadRemoteJobFile;

    // ---- runs of this kind (src/jobs/files/backuprun.cpp, restorerun.cpp) ----
    void Backup() override;
    bool Remove() override;
    // Refused when another program runs this job right now.
    bool StartBackup(QString& refusal) override;
    void BackupInThread();
    TRestorePoints ReadRestorePoints() override;
    bool StartRestore(const QString& outputFolder, int listIndex, std::shared_ptr<UserPrompt> prompt,
                      QString& refusal) override;
    void CancelRestoreChoice() override;
    void ReleaseRestoreChoice() override;
    // Held from the start of a run to its end; shared by every program on this data folder.
    std::shared_ptr<class JobRunLock> RunLock;
};

} // namespace corvane
