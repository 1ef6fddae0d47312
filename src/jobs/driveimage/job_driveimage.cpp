/*
 * The drive-image job keeps a drive list, an autoclean flag and a kept-versions count. It writes
 * them in one field order, shared by its local job file and its storage copy. Pausing is disabled,
 * and each backup always gets a new subfolder: the constructor, CopySettingsFrom and both loaders
 * force that. The storage loader converts source lines from files older than version 2 and assigns
 * nothing unless the whole record reads cleanly.
 */
#include "jobs/driveimage/job_driveimage.h"

#include "core/context.h"
#include "model/jobfile.h"
#include "core/record.h"

namespace corvane {

namespace {

// WriteSettings and ReadSettings must keep the same field order. Both the local file and the
// storage copy use them.
void WriteSettings(RecordWriter& w, const TJob_DriveImage::TSpecificSettings& s)
{
    w.writeStringList(s.SourceDrivesList);
    w.writeBoolean(s.AutocleanOldBackups);
    w.writeString(s.NumberOfBackupVersionsToKeep);
}

TJob_DriveImage::TSpecificSettings ReadSettings(RecordReader& r)
{
    TJob_DriveImage::TSpecificSettings s;
    s.SourceDrivesList = r.readStringList();
    s.AutocleanOldBackups = r.readBoolean();
    s.NumberOfBackupVersionsToKeep = r.readString();
    return s;
}

} // namespace

TJob_DriveImage::TJob_DriveImage(EngineContext& context, const QString& JobName) : TJob(context, JobName)
{
    // Drive images cannot be paused.
    CanPause = false;
    bmpIcon = TJobIcon::DriveImage;
}

void TJob_DriveImage::CopySettingsFrom(const TJob& other)
{
    TJob::CopySettingsFrom(other);
    if (const auto* o = dynamic_cast<const TJob_DriveImage*>(&other))
        Settings = o->Settings;
    // Forced even when the settings come from a job of another kind.
    NewSubfolderIsCreatedForEachBackup = true; // as the wizard's settings always say
}

bool TJob_DriveImage::SaveLocalJobFile(const QString& path)
{
    return jobfile::SaveLocalJobFileOf(path, *this, kJobFileVersion,
                                       [this](RecordWriter& w) { WriteSettings(w, Settings); });
}

bool TJob_DriveImage::LoadLocalJobFile(const QString& path)
{
    const bool loaded = jobfile::LoadLocalJobFileOf(path, *this, kJobFileVersion, [this](RecordReader& r) {
        // The settings are read now and assigned only when LoadLocalJobFileOf calls the returned
        // setter.
        return std::function<void()>([this, settings = ReadSettings(r)] { Settings = settings; });
    });
    if (!loaded)
        return false;
    bmpIcon = TJobIcon::DriveImage;
    NewSubfolderIsCreatedForEachBackup = true;
    return true;
}

bool TJob_DriveImage::SaveRemoteJobFile(const QString& path)
{
    RecordWriter w;
    jobfile::WriteHeader(w, kJobFileVersion, Kind());
    WriteSettings(w, Settings);
    jobfile::WriteDestination(w, DestinationSettings);
    jobfile::WriteScheduling(w, SchedulingSettings);
    return jobfile::SaveJobRecord(context(), path, w.data());
}

bool TJob_DriveImage::LoadRemoteJobFile(const QString& path, bool LoadJobSettings,
                                        const TMessageCallback& onDestinationChanged)
{
    const jobfile::TLoadedRecord file = jobfile::LoadJobRecord(path);
    if (file.failure != jobfile::LoadFailure::None)
        return false;
    RecordReader r(file.plain);
    // The header's version decides below whether old-style source lines need converting.
    const std::int32_t version = jobfile::ReadHeader(r, kJobFileVersion);
    bmpIcon = TJobIcon::DriveImage;
    if (!r.ok())
        return false;
    if (!LoadJobSettings)
        return true;
    TSpecificSettings settings = ReadSettings(r);
    // For example, a version 1 copy has each drive line passed through ConvertOldSourceLine.
    // Version 2 and later are kept as stored.
    if (version < 2) {
        for (QString& drive : settings.SourceDrivesList)
            drive = jobfile::ConvertOldSourceLine(drive);
    }
    const TDestinationSettings destination = jobfile::ReadDestination(r);
    const TSchedulingSettings scheduling = jobfile::ReadScheduling(r);
    // All fields are checked before any is assigned, so a bad record leaves the job as it was.
    if (!r.ok())
        return false;
    Settings = settings;
    const bool changed = jobfile::MergeStoredDestination(DestinationSettings, destination);
    jobfile::MergeStoredScheduling(SchedulingSettings, scheduling);
    NewSubfolderIsCreatedForEachBackup = true;
    if (changed && onDestinationChanged)
        onDestinationChanged(jobfile::DestinationChangedMessage(context().translator));
    return true;
}

} // namespace corvane
