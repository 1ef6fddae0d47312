/*
 * The application-data job keeps only the chosen application names, plus a provider that supplies
 * the current catalogue. Its local job file stores those names. Its storage copy also stores the
 * catalogue entries selected at save time, then destination and scheduling. LoadRemoteJobFile
 * reads the stored entries into RemoteAppsData, so a restore does not use this computer's
 * catalogue. Both loaders set the icon and turn off per-backup subfolders, whatever the file
 * holds.
 */
#include "jobs/appsdata/job_appsdata.h"

#include "core/context.h"
#include "model/jobfile.h"
#include "core/record.h"

namespace corvane {

TJob_AppsData::TJob_AppsData(EngineContext& context, const QString& JobName, TCatalogueProvider catalogue)
    : TJob(context, JobName), catalogue_(std::move(catalogue))
{
    bmpIcon = TJobIcon::AppsData;
}

void TJob_AppsData::CopySettingsFrom(const TJob& other)
{
    TJob::CopySettingsFrom(other);
    // The specific settings are copied only from another application-data job. Other kinds share
    // just the base settings.
    if (const auto* o = dynamic_cast<const TJob_AppsData*>(&other))
        Settings = o->Settings;
}

TAppCatalogue TJob_AppsData::SelectedCatalogueEntries() const
{
    TAppCatalogue out;
    // Without a provider, the selection is empty, so the job never requires elevation.
    if (!catalogue_)
        return out;
    const TAppCatalogue all = catalogue_();
    for (const TAppData& entry : all) {
        // The result keeps catalogue order and drops names with no entry. For example, AppNames
        // [B, A, Z] with catalogue [A, B, C] gives [A, B].
        if (Settings.AppNames.contains(entry.AppName))
            out.append(entry);
    }
    return out;
}

bool TJob_AppsData::RequiresElevationForBackup()
{
    const TAppCatalogue selected = SelectedCatalogueEntries();
    // Elevation is needed as soon as any selected entry lists a registry path.
    return std::any_of(selected.begin(), selected.end(),
                       [](const TAppData& e) { return !e.RegistryPaths.isEmpty(); });
}

bool TJob_AppsData::SaveLocalJobFile(const QString& path)
{
    return jobfile::SaveLocalJobFileOf(path, *this, kJobFileVersion,
                                       [this](RecordWriter& w) { w.writeStringList(Settings.AppNames); });
}

bool TJob_AppsData::LoadLocalJobFile(const QString& path)
{
    const bool loaded = jobfile::LoadLocalJobFileOf(path, *this, kJobFileVersion, [this](RecordReader& r) {
        // The names are read now, but assigning them is left to the returned setter, so Settings
        // changes only when LoadLocalJobFileOf runs it.
        return std::function<void()>([this, appNames = r.readStringList()] { Settings.AppNames = appNames; });
    });
    if (!loaded)
        return false;
    bmpIcon = TJobIcon::AppsData;
    NewSubfolderIsCreatedForEachBackup = false;
    return true;
}

bool TJob_AppsData::SaveRemoteJobFile(const QString& path)
{
    const TAppCatalogue entries = SelectedCatalogueEntries();
    RecordWriter w;
    jobfile::WriteHeader(w, kJobFileVersion, Kind());
    // The write order here must match the read order in LoadRemoteJobFile, field by field.
    w.writeInt32(kAppListVersion);
    w.writeInt32(static_cast<std::int32_t>(entries.size()));
    for (const TAppData& e : entries) {
        w.writeString(e.AppName);
        w.writeString(e.Category);
        w.writeStringList(e.Folders);
        w.writeStringList(e.RegistryPaths);
    }
    w.writeStringList(Settings.AppNames);
    jobfile::WriteDestination(w, DestinationSettings);
    jobfile::WriteScheduling(w, SchedulingSettings);
    return jobfile::SaveJobRecord(context(), path, w.data());
}

bool TJob_AppsData::LoadRemoteJobFile(const QString& path, bool LoadJobSettings,
                                      const TMessageCallback& onDestinationChanged)
{
    const jobfile::TLoadedRecord file = jobfile::LoadJobRecord(path);
    if (file.failure != jobfile::LoadFailure::None)
        return false;
    RecordReader r(file.plain);
    jobfile::ReadHeader(r, kJobFileVersion);
    // The list version is read and not checked.
    r.readInt32(); // application list version
    bmpIcon = TJobIcon::AppsData;
    NewSubfolderIsCreatedForEachBackup = false;
    if (!r.ok())
        return false;
    // Without LoadJobSettings, only the header is validated.
    if (!LoadJobSettings)
        return true;
    const std::int32_t count = r.readInt32();
    // Each entry takes at least 16 bytes: a hostile count fails here, before any allocation.
    if (count < 0 || count > r.remaining() / 16)
        return false;
    TAppCatalogue entries;
    entries.reserve(count);
    // The loop stops early once the reader fails. The `r.ok()` check after the loop then rejects
    // the whole file.
    for (std::int32_t i = 0; i < count && r.ok(); ++i) {
        TAppData e;
        e.AppName = r.readString();
        e.Category = r.readString();
        e.Folders = r.readStringList();
        e.RegistryPaths = r.readStringList();
        entries.append(std::move(e));
    }
    const QStringList appNames = r.readStringList();
    const TDestinationSettings destination = jobfile::ReadDestination(r);
    const TSchedulingSettings scheduling = jobfile::ReadScheduling(r);
    // Nothing is assigned until the whole record has been read without error, so a truncated file
    // leaves the job unchanged.
    if (!r.ok())
        return false;
    RemoteAppsData = std::move(entries);
    Settings.AppNames = appNames;
    const bool changed = jobfile::MergeStoredDestination(DestinationSettings, destination);
    jobfile::MergeStoredScheduling(SchedulingSettings, scheduling);
    // The warning fires only when merging the stored destination actually changed the job's
    // destination.
    if (changed && onDestinationChanged)
        onDestinationChanged(jobfile::DestinationChangedMessage(context().translator));
    return true;
}

} // namespace corvane
