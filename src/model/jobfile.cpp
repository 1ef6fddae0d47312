/*
 * Reads and writes the blocks of the binary job records and merges a storage copy into a job
 * opened where it was found. SaveLocalJobFileOf writes the header, the last-result block, the
 * kind's own fields, the destination and the schedule into one RecordWriter and passes the bytes
 * to SaveJobRecord. LoadLocalJobFileOf reads the same blocks in the same order, so both sides must
 * change together. A bad value only fails the RecordReader; the reader's state is checked once,
 * after the last block, and the job is changed only when every block has decoded.
 */
#include "model/jobfile.h"

#include "core/envelope.h"
#include "core/text.h"
#include "core/translation.h"
#include "core/context.h"

#include <QFileInfo>
#include <cmath>

namespace corvane::jobfile {

namespace {

// No writer stores a date that is not a number; such a value could only mislead the due tests.
double ReadDate(RecordReader& r)
{
    // A stored date that is NaN or infinite fails the reader, and 0 (never) is returned in its
    // place.
    const double v = r.readDateTime();
    if (!std::isfinite(v)) {
        r.fail();
        return 0;
    }
    return v;
}

} // namespace

void WriteHeader(RecordWriter& w, std::int32_t version, TJobKind kind)
{
    // Version 3 writes a single Int32; version 4 writes the version and then the kind, for example
    // 4 followed by 2 for a drive image.
    w.writeInt32(version);
    if (version > 3)
        w.writeInt32(static_cast<std::int32_t>(kind));
}

std::int32_t ReadHeader(RecordReader& r, std::int32_t maxVersion)
{
    const std::int32_t version = r.readInt32();
    // A failed header returns 0, and the later blocks are still read; LoadLocalJobFileOf's final
    // ok() check discards what they produced.
    if (!r.ok() || version < 1 || version > maxVersion) {
        r.fail();
        return 0;
    }
    // The stored kind is skipped, not compared with the job reading the file.
    if (version > 3)
        r.readInt32();
    return version;
}

void WriteLocalState(RecordWriter& w, const TJob& job)
{
    const TJobResult& res = job.LastJobResult;
    w.writeDateTime(res.StartTime);
    w.writeDateTime(res.EndTime);
    w.writeBoolean(res.Cancelled);
    w.writeInt32(res.ErrorsCount);
    w.writeInt32(res.WarningsCount);
    w.writeStringList(job.LogList);
    w.writeStringList(job.BackupHistory);
}

TLocalState ReadLocalState(RecordReader& r, std::int32_t version)
{
    TLocalState s;
    s.LastJobResult.StartTime = ReadDate(r);
    s.LastJobResult.EndTime = ReadDate(r);
    s.LastJobResult.Cancelled = r.readBoolean();
    // Version 0, returned by a failed header, also takes the older branch below.
    if (version >= 3) {
        s.LastJobResult.ErrorsCount = r.readInt32();
        s.LastJobResult.WarningsCount = r.readInt32();
    } else {
        r.readByte();
        r.readByte();
        s.LastJobResult.ErrorsCount = 1;
        s.LastJobResult.WarningsCount = 1;
    }
    s.LogList = r.readStringList();
    s.BackupHistory = r.readStringList();
    return s;
}

void ApplyLocalState(TJob& job, const TLocalState& state)
{
    job.LastJobResult.StartTime = state.LastJobResult.StartTime;
    job.LastJobResult.EndTime = state.LastJobResult.EndTime;
    job.LastJobResult.Cancelled = state.LastJobResult.Cancelled;
    job.LastJobResult.ErrorsCount = state.LastJobResult.ErrorsCount;
    job.LastJobResult.WarningsCount = state.LastJobResult.WarningsCount;
    // The read lists go after whatever the job already holds, so a job loaded while its lists are
    // empty ends up with exactly the stored entries.
    job.LogList.append(state.LogList);
    job.BackupHistory.append(state.BackupHistory);
}

void WriteDestination(RecordWriter& w, const TDestinationSettings& d)
{
    // The fields of all four destination types are written, whichever type is chosen, so switching
    // type keeps the settings of the others.
    w.writeInt32(d.DestinationType);
    w.writeString(d.LocalOrExternalDrive.Disk);
    w.writeString(d.LocalOrExternalDrive.Subfolder);
    w.writeString(d.Network.Username);
    w.writeString(d.Network.Password);
    w.writeString(d.Network.UNCPath);
    w.writeInt32(d.FTP.AccountID);
    w.writeString(d.FTP.Subfolder);
    w.writeString(d.Cloud.ServiceName);
    w.writeString(d.Cloud.Subfolder);
}

TDestinationSettings ReadDestination(RecordReader& r)
{
    TDestinationSettings d;
    // Ordinals 0..3 are accepted; a 4 or a negative value fails the reader.
    d.DestinationType = ReadEnum(r, dtCloud);
    d.LocalOrExternalDrive.Disk = r.readString();
    d.LocalOrExternalDrive.Subfolder = r.readString();
    d.Network.Username = r.readString();
    d.Network.Password = r.readString();
    d.Network.UNCPath = r.readString();
    d.FTP.AccountID = r.readInt32();
    d.FTP.Subfolder = r.readString();
    d.Cloud.ServiceName = r.readString();
    d.Cloud.Subfolder = r.readString();
    return d;
}

void WriteScheduling(RecordWriter& w, const TSchedulingSettings& s)
{
    w.writeInt32(s.SchedulingType);
    // Index 0 of both arrays is never stored: 7 week-day and 31 month-day booleans follow the
    // type.
    for (int day = 1; day <= 7; ++day)
        w.writeBoolean(s.DaysOfWeek[day]);
    for (int day = 1; day <= 31; ++day)
        w.writeBoolean(s.DaysOfMonth[day]);
    w.writeStringList(s.TimeTable);
    w.writeDateTime(s.LastModificationDateTime);
    w.writeBoolean(s.RunJobAsSoonAsPossibleAfterAScheduledStartIsMissed);
    w.writeBoolean(s.ShutdownPCInTheEnd);
}

TSchedulingSettings ReadScheduling(RecordReader& r)
{
    TSchedulingSettings s;
    s.SchedulingType = ReadEnum(r, stDaysOfMonth);
    for (int day = 1; day <= 7; ++day)
        s.DaysOfWeek[day] = r.readBoolean();
    for (int day = 1; day <= 31; ++day)
        s.DaysOfMonth[day] = r.readBoolean();
    s.TimeTable = r.readStringList();
    s.LastModificationDateTime = ReadDate(r);
    s.RunJobAsSoonAsPossibleAfterAScheduledStartIsMissed = r.readBoolean();
    s.ShutdownPCInTheEnd = r.readBoolean();
    return s;
}

bool MergeStoredDestination(TDestinationSettings& current, const TDestinationSettings& stored)
{
    // Example: a job found on an FTP destination whose file says dtNetwork is marked changed here,
    // whatever its fields hold.
    bool changed = stored.DestinationType != current.DestinationType;
    const std::int32_t keptAccount = current.FTP.AccountID;
    // The switch is on the type the job was found at, not the stored one. Its own fields are kept
    // and compared, and the other types' fields are taken from the file.
    switch (current.DestinationType) {
    case dtLocalOrExternalDrive:
        changed = changed || stored.LocalOrExternalDrive != current.LocalOrExternalDrive;
        current.Network = stored.Network;
        current.FTP.Subfolder = stored.FTP.Subfolder;
        current.Cloud = stored.Cloud;
        break;
    case dtNetwork:
        changed = changed || stored.Network != current.Network;
        current.LocalOrExternalDrive = stored.LocalOrExternalDrive;
        current.FTP.Subfolder = stored.FTP.Subfolder;
        current.Cloud = stored.Cloud;
        break;
    case dtFTP:
        // For FTP only the subfolder is compared, because the account number is always put back
        // below.
        changed = changed || stored.FTP.Subfolder != current.FTP.Subfolder;
        current.LocalOrExternalDrive = stored.LocalOrExternalDrive;
        current.Network = stored.Network;
        current.Cloud = stored.Cloud;
        break;
    case dtCloud:
        changed = changed || stored.Cloud != current.Cloud;
        current.LocalOrExternalDrive = stored.LocalOrExternalDrive;
        current.Network = stored.Network;
        current.FTP.Subfolder = stored.FTP.Subfolder;
        break;
    }
    // The account number of another computer's options means nothing here.
    current.FTP.AccountID = keptAccount;
    return changed;
}

void MergeStoredScheduling(TSchedulingSettings& current, const TSchedulingSettings& stored)
{
    // Whatever the stored type, the job is unscheduled until the user schedules it again.
    current.SchedulingType = stDisabled;
    current.DaysOfWeek = stored.DaysOfWeek;
    current.DaysOfMonth = stored.DaysOfMonth;
    // Appending keeps the job's own times ahead of the stored ones; the result is not sorted or
    // freed of duplicates here.
    current.TimeTable.append(stored.TimeTable);
    current.LastModificationDateTime = stored.LastModificationDateTime;
    current.RunJobAsSoonAsPossibleAfterAScheduledStartIsMissed = stored.RunJobAsSoonAsPossibleAfterAScheduledStartIsMissed;
    current.ShutdownPCInTheEnd = stored.ShutdownPCInTheEnd;
}

QString DestinationChangedMessage(const TextTranslator& tr)
{
    return tr.Translate(QStringLiteral("Destination settings of backup has been changed to actual location."));
}

QString ConvertOldSourceLine(const QString& line)
{
    // With no separator, sep is -1 and the whole line is taken as its last part.
    const qsizetype sep = std::max(line.lastIndexOf(QLatin1Char('/')), line.lastIndexOf(QLatin1Char('\\')));
    const QString lastPart = line.mid(sep + 1);
    if (lastPart.contains(QLatin1Char('.')))
        return line;
    if (line.endsWith(QLatin1Char('/')) || line.endsWith(QLatin1Char('\\')))
        return line + QLatin1Char('*');
    return line + QStringLiteral("/*");
}

bool SaveJobRecord(EngineContext& context, const QString& path, QByteArray plain)
{
    if (WriteRecordFile(path, std::move(plain)))
        return true;
    context.AddToEventsLog(context.Translate(QStringLiteral("Unable to save the settings. Please check the possibility to write to the file:")) +
                           QLatin1Char(' ') + path);
    return false;
}

TLoadedRecord LoadJobRecord(const QString& path)
{
    // On any failure plain stays empty. Decode is never set here: it is set only by the callers
    // that parse the bytes.
    TLoadedRecord out;
    RecordFileContents file = ReadRecordFile(path);
    switch (file.status) {
    case RecordFileStatus::Missing:
        out.failure = LoadFailure::Missing;
        break;
    case RecordFileStatus::ReadError:
        out.failure = LoadFailure::Open;
        break;
    case RecordFileStatus::Loaded:
        out.plain = std::move(file.plain);
        break;
    }
    return out;
}

void ReportLoadFailure(EngineContext& context, const QString& name, LoadFailure failure)
{
    // None and Missing write nothing, so a missing job file is not reported.
    if (failure == LoadFailure::Decode)
        context.AddToEventsLog(Format(context.Translate(QStringLiteral("Error loading job \"%s\". Code: 1")), name));
    else if (failure == LoadFailure::Open)
        context.AddToEventsLog(Format(context.Translate(QStringLiteral("Error loading job \"%s\". Code: 2")), name));
}

bool SaveLocalJobFileOf(const QString& path, const TJob& job, std::int32_t version,
                        const std::function<void(RecordWriter&)>& writeOwnFields)
{
    RecordWriter w;
    WriteHeader(w, version, job.Kind());
    WriteLocalState(w, job);
    // The kind's own fields go between the last-result block and the destination, in the order the
    // kind's reader expects.
    writeOwnFields(w);
    WriteDestination(w, job.DestinationSettings);
    WriteScheduling(w, job.SchedulingSettings);
    return SaveJobRecord(job.context(), path, w.take());
}

bool LoadLocalJobFileOf(const QString& path, TJob& job, std::int32_t maxVersion,
                        const std::function<std::function<void()>(RecordReader&)>& readOwnFields)
{
    const TLoadedRecord file = LoadJobRecord(path);
    if (file.failure != LoadFailure::None) {
        ReportLoadFailure(job.context(), job.stJobName, file.failure);
        return false;
    }
    RecordReader r(file.plain);
    const std::int32_t version = ReadHeader(r, maxVersion);
    const TLocalState state = ReadLocalState(r, version);
    // The kind reads its fields now, in file order, but returns their application as a closure so
    // nothing touches the job before the ok() check.
    const std::function<void()> applyOwnFields = readOwnFields(r);
    const TDestinationSettings destination = ReadDestination(r);
    const TSchedulingSettings scheduling = ReadScheduling(r);
    // Catches a failure from any block, including a failed header or an out-of-range enum.
    if (!r.ok()) {
        ReportLoadFailure(job.context(), job.stJobName, LoadFailure::Decode);
        return false;
    }
    // Results are applied before the kind's fields and the settings.
    ApplyLocalState(job, state);
    applyOwnFields();
    job.DestinationSettings = destination;
    job.SchedulingSettings = scheduling;
    return true;
}

} // namespace corvane::jobfile
