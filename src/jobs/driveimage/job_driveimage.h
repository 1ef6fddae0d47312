#pragma once
// The drive-image job: images of whole drives made by the system's image tool. This file holds
// the job class, its defaults, its job settings file and the storage copy of it.

#include "model/job.h"

#include <QStringList>

namespace corvane {

class TJob_DriveImage : public TJob {
public:
    struct TSpecificSettings {
        QStringList SourceDrivesList; // mount points of the drives to image
        bool AutocleanOldBackups = false;
        QString NumberOfBackupVersionsToKeep = QStringLiteral("3"); // passed to the tool as typed
        bool operator==(const TSpecificSettings&) const = default;
    };

    static constexpr std::int32_t kJobFileVersion = 4;

    TJob_DriveImage(EngineContext& context, const QString& JobName);

    TJobKind Kind() const override { return TJobKind::DriveImage; }

    TSpecificSettings Settings;

    void CopySettingsFrom(const TJob& other) override;

    bool SaveLocalJobFile(const QString& path) override;
    bool LoadLocalJobFile(const QString& path) override;
    bool SaveRemoteJobFile(const QString& path) override;
    bool LoadRemoteJobFile(const QString& path, bool LoadJobSettings,
                           const TMessageCallback& onDestinationChanged) override;
    using TJob::LoadRemoteJobFile;
};

} // namespace corvane
