/*
 * Converts a files-and-folders job to and from two records: the local job file (header, local
 * state, settings block) and the storage job file (header, backup state, settings block). Both
 * records share WriteSettingsBlock and ReadSettingsBlock, so their field order must stay the same.
 * The reader also accepts versions 1 to 4, while the writer always writes the current layout. Each
 * load first decodes everything into locals and checks the reader once at the end, so a damaged
 * record changes nothing in the job. Only then are the values applied, and ApplyBackupTypeToJob
 * derives the folder mode and the icon.
 */
#include "jobs/files/job_files.h"

#include "core/context.h"
#include "model/jobfile.h"
#include "core/record.h"

namespace corvane {

namespace {

// Holds a decoded settings block apart from the job, so a load can drop all of it when a later
// read fails.
struct TSettingsBlock {
    TJob_FilesAndFolders::TSpecificSettings settings;
    TDestinationSettings destination;
    TSchedulingSettings scheduling;
};

// Writes the fields in exactly the order ReadSettingsBlock reads them for the current version: the
// filter as one byte, none of the first-format fields, and the remove-old-backups flag. Any change
// here needs the same change there and a new kJobFileVersion.
void WriteSettingsBlock(RecordWriter& w, const TJob_FilesAndFolders& job)
{
    const auto& s = job.Settings;
    w.writeStringList(s.Sources.List);
    w.writeByte(s.Sources.FilterType);
    w.writeString(s.Sources.Extensions);
    jobfile::WriteDestination(w, job.DestinationSettings);
    w.writeInt32(s.Backup.BackupType);
    w.writeInt32(s.Backup.PerformFullBackup_Condition);
    w.writeInt32(s.Backup.PerformFullBackup_EveryCopies);
    w.writeInt32(s.Backup.PerformFullBackup_SumExceedsPercentOfFullBackup);
    w.writeInt32(s.Backup.NumberFullCopiesToKeep);
    w.writeBoolean(s.Backup.RemoveOldBackupsBeforeStartingNewBackup);
    w.writeBoolean(s.Compression.Enabled);
    w.writeBoolean(s.Compression.ProtectWithPassword);
    w.writeString(s.Compression.Password);
    w.writeInt32(s.Compression.EncryptionMethod);
    w.writeInt32(s.Compression.CompressionLevel);
    w.writeString(s.Compression.NoCompressionExtensions);
    w.writeBoolean(s.Compression.CreateIndividualZipForEachItem);
    jobfile::WriteScheduling(w, job.SchedulingSettings);
}

// Reads the block of any stored version. A read past the end or a bad value marks the reader
// failed instead of stopping, so the caller must check r.ok() afterwards. Each ReadEnum call is
// given the last enumerator of its type.
TSettingsBlock ReadSettingsBlock(RecordReader& r, std::int32_t version)
{
    TSettingsBlock b;
    auto& s = b.settings;
    s.Sources.List = r.readStringList();
    // Source lines of version 1 use an older form and are converted in place.
    if (version == 1) {
        for (QString& line : s.Sources.List)
            line = jobfile::ConvertOldSourceLine(line);
    }
    if (version >= 3) {
        const std::uint8_t filter = r.readByte();
        // Only 0 to 2 (ftNoFilters, ftIncludeOnly, ftExclude) are valid. A 3 marks the reader
        // failed, and the caller's ok() check then discards the cast value.
        if (filter > ftExclude)
            r.fail();
        s.Sources.FilterType = static_cast<TFilterType>(filter);
    } else {
        // Before version 3 the filter was a flag: true maps to ftIncludeOnly and false to
        // ftNoFilters.
        s.Sources.FilterType = r.readBoolean() ? ftIncludeOnly : ftNoFilters;
    }
    s.Sources.Extensions = r.readString();
    if (version == 1) {
        // Three fields of the first format that nothing uses any more.
        r.readStringList();
        r.readByte();
        r.readString();
    }
    b.destination = jobfile::ReadDestination(r);
    s.Backup.BackupType = jobfile::ReadEnum(r, btSynchronization);
    s.Backup.PerformFullBackup_Condition = jobfile::ReadEnum(r, bcSumExceedsPercentOfFullBackup);
    s.Backup.PerformFullBackup_EveryCopies = r.readInt32();
    s.Backup.PerformFullBackup_SumExceedsPercentOfFullBackup = r.readInt32();
    s.Backup.NumberFullCopiesToKeep = r.readInt32();
    // The flag is stored only from version 5 on; older files get false, which matches the default.
    s.Backup.RemoveOldBackupsBeforeStartingNewBackup = version >= 5 ? r.readBoolean() : false;
    s.Compression.Enabled = r.readBoolean();
    s.Compression.ProtectWithPassword = r.readBoolean();
    s.Compression.Password = r.readString();
    s.Compression.EncryptionMethod = jobfile::ReadEnum(r, caAES_256);
    s.Compression.CompressionLevel = jobfile::ReadEnum(r, clMax);
    s.Compression.NoCompressionExtensions = r.readString();
    s.Compression.CreateIndividualZipForEachItem = r.readBoolean();
    b.scheduling = jobfile::ReadScheduling(r);
    return b;
}

// The field order matches ReadState; the storage record puts this block right after the header.
void WriteState(RecordWriter& w, const TRemoteBackupState& st)
{
    w.writeStringList(st.MainBackupList);
    w.writeStringList(st.PreviousLocalFilesList);
    w.writeStringList(st.PreviousLocalFilesTimeList);
    w.writeStringList(st.PreviousLocalDirsList);
    w.writeInt64(st.SizeOfLastFullBackup);
    w.writeInt64(st.SizeOfAllIncrementsOrLastDifferentialCopy);
}

TRemoteBackupState ReadState(RecordReader& r)
{
    TRemoteBackupState st;
    st.MainBackupList = r.readStringList();
    st.PreviousLocalFilesList = r.readStringList();
    st.PreviousLocalFilesTimeList = r.readStringList();
    st.PreviousLocalDirsList = r.readStringList();
    st.SizeOfLastFullBackup = r.readInt64();
    st.SizeOfAllIncrementsOrLastDifferentialCopy = r.readInt64();
    return st;
}

// Maps a backup type to the job's icon. A value outside the four enumerators falls back to the
// incremental icon.
TJobIcon IconOfBackupType(TBackupType type)
{
    switch (type) {
    case btIncremental:
        return TJobIcon::Incremental;
    case btDifferential:
        return TJobIcon::Differential;
    case btFull:
        return TJobIcon::Full;
    case btSynchronization:
        return TJobIcon::Synchronization;
    }
    return TJobIcon::Incremental;
}

} // namespace

TJob_FilesAndFolders::TJob_FilesAndFolders(EngineContext& context, const QString& JobName) : TJob(context, JobName)
{
    // Matches the default btIncremental of a fresh settings record until a load calls
    // ApplyBackupTypeToJob.
    bmpIcon = TJobIcon::Incremental;
}

void TJob_FilesAndFolders::ApplyBackupTypeToJob()
{
    // Synchronization keeps a single mirror folder; every other type writes each backup to a new
    // subfolder.
    NewSubfolderIsCreatedForEachBackup = Settings.Backup.BackupType != btSynchronization;
    bmpIcon = IconOfBackupType(Settings.Backup.BackupType);
}

void TJob_FilesAndFolders::CopySettingsFrom(const TJob& other)
{
    TJob::CopySettingsFrom(other);
    // When the other job is of a different kind, only the base part is copied and these settings
    // stay as they are.
    if (const auto* o = dynamic_cast<const TJob_FilesAndFolders*>(&other)) {
        Settings = o->Settings;
        ApplyBackupTypeToJob();
    }
}

bool TJob_FilesAndFolders::SaveLocalJobFile(const QString& path)
{
    RecordWriter w;
    // Header, then local state, then settings: the same order in which LoadLocalJobFile reads them
    // back.
    jobfile::WriteHeader(w, kJobFileVersion, Kind());
    jobfile::WriteLocalState(w, *this);
    WriteSettingsBlock(w, *this);
    return jobfile::SaveJobRecord(context(), path, w.take());
}

bool TJob_FilesAndFolders::LoadLocalJobFile(const QString& path)
{
    const jobfile::TLoadedRecord file = jobfile::LoadJobRecord(path);
    // Load failures are reported under the job's name here, whereas LoadRemoteJobFile only returns
    // false.
    if (file.failure != jobfile::LoadFailure::None) {
        jobfile::ReportLoadFailure(context(), stJobName, file.failure);
        return false;
    }
    RecordReader r(file.plain);
    const std::int32_t version = jobfile::ReadHeader(r, kJobFileVersion);
    const jobfile::TLocalState state = jobfile::ReadLocalState(r, version);
    const TSettingsBlock block = ReadSettingsBlock(r, version);
    if (!r.ok()) {
        // Nothing of a damaged file reaches the job.
        jobfile::ReportLoadFailure(context(), stJobName, jobfile::LoadFailure::Decode);
        return false;
    }
    jobfile::ApplyLocalState(*this, state);
    // Loaded sources are appended to the ones the job already holds rather than replacing them: a
    // job with [A] that loads [B] ends with [A, B].
    Settings.Sources.List.append(block.settings.Sources.List);
    Settings.Sources.FilterType = block.settings.Sources.FilterType;
    Settings.Sources.Extensions = block.settings.Sources.Extensions;
    Settings.Backup = block.settings.Backup;
    Settings.Compression = block.settings.Compression;
    DestinationSettings = block.destination;
    // The timetable is also kept and extended, with the job's earlier entries first and then the
    // file's. All other scheduling fields come from the file.
    const QStringList previousTimes = SchedulingSettings.TimeTable;
    SchedulingSettings = block.scheduling;
    SchedulingSettings.TimeTable = previousTimes + block.scheduling.TimeTable;
    ApplyBackupTypeToJob();
    return true;
}

bool TJob_FilesAndFolders::SaveRemoteJobFile(const QString& path, const TRemoteBackupState& state)
{
    // The settings are small; the state lists make up nearly all of a large record, so the
    // buffer is sized once from them and never grows by copying.
    RecordWriter settings;
    WriteSettingsBlock(settings, *this);
    RecordWriter w;
    // A fixed 64 bytes is added to the list encodings and the settings size to cover the rest of
    // the record.
    w.reserve(64 + RecordWriter::EncodedSize(state.MainBackupList) + RecordWriter::EncodedSize(state.PreviousLocalFilesList)
              + RecordWriter::EncodedSize(state.PreviousLocalFilesTimeList)
              + RecordWriter::EncodedSize(state.PreviousLocalDirsList) + settings.data().size());
    jobfile::WriteHeader(w, kJobFileVersion, Kind());
    WriteState(w, state);
    // The settings follow the state, so a reader that needs only the state can stop before them.
    w.writeRaw(settings.data());
    return jobfile::SaveJobRecord(context(), path, w.take());
}

bool TJob_FilesAndFolders::SaveRemoteJobFile(const QString& path)
{
    // An empty state: no label line, no backups and both sizes zero.
    return SaveRemoteJobFile(path, TRemoteBackupState{});
}

bool TJob_FilesAndFolders::LoadRemoteJobFile(const QString& path, bool LoadJobSettings,
                                             TRemoteBackupState& state,
                                             const TMessageCallback& onDestinationChanged)
{
    jobfile::TLoadedRecord file = jobfile::LoadJobRecord(path);
    // A missing file counts as success and leaves both state and settings untouched. Any other
    // load failure returns false without a log entry.
    if (file.failure == jobfile::LoadFailure::Missing)
        return true;
    if (file.failure != jobfile::LoadFailure::None)
        return false;
    RecordReader r(std::move(file.plain));
    const std::int32_t version = jobfile::ReadHeader(r, kJobFileVersion);
    TRemoteBackupState read = ReadState(r);
    // Only the state is used here. The settings block after it is not read, so damage in that
    // block goes unnoticed.
    if (!LoadJobSettings) {
        if (!r.ok())
            return false;
        state = std::move(read);
        return true;
    }
    const TSettingsBlock block = ReadSettingsBlock(r, version);
    if (!r.ok())
        return false;
    // State and settings are applied only when the whole record has decoded.
    state = std::move(read);
    // Unlike the local load, the stored settings replace the job's whole settings record.
    // Destination and scheduling are merged instead, and the callback hears of a changed
    // destination only when one is given.
    Settings = block.settings;
    const bool changed = jobfile::MergeStoredDestination(DestinationSettings, block.destination);
    jobfile::MergeStoredScheduling(SchedulingSettings, block.scheduling);
    ApplyBackupTypeToJob();
    if (changed && onDestinationChanged)
        onDestinationChanged(jobfile::DestinationChangedMessage(context().translator));
    return true;
}

bool TJob_FilesAndFolders::LoadRemoteJobFile(const QString& path, bool LoadJobSettings,
                                             const TMessageCallback& onDestinationChanged)
{
    // The state is read into a local that is thrown away; only the settings reach the job.
    TRemoteBackupState ignored;
    return LoadRemoteJobFile(path, LoadJobSettings, ignored, onDestinationChanged);
}

} // namespace corvane
