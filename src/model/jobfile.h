#pragma once
// The pieces every kind's job files share: the header, the last-result block, the destination
// and scheduling blocks, and the merge rule of a storage copy opened where it was found. The
// kinds put them together in their own field order (src/jobs/*/job_*.cpp).

#include "model/job.h"
#include "core/record.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace corvane::jobfile {

// Version, then the kind from version 4 on.
void WriteHeader(RecordWriter& w, std::int32_t version, TJobKind kind);
// Reads the version (and the kind where present, which is not checked). Fails the reader when
// the version is outside 1..maxVersion. Returns the version.
std::int32_t ReadHeader(RecordReader& r, std::int32_t maxVersion);

// The last result, LogList and BackupHistory as the local job files hold them.
struct TLocalState {
    TJobResult LastJobResult;
    QStringList LogList;
    QStringList BackupHistory;
};
void WriteLocalState(RecordWriter& w, const TJob& job);
// Versions 1 and 2 stored the two counts as single bytes whose values were never used; such a
// job comes back with one error and one warning.
TLocalState ReadLocalState(RecordReader& r, std::int32_t version);
// Copies a read state into the job (the lists are appended to, the counts replaced).
void ApplyLocalState(TJob& job, const TLocalState& state);

void WriteDestination(RecordWriter& w, const TDestinationSettings& d);
TDestinationSettings ReadDestination(RecordReader& r);

void WriteScheduling(RecordWriter& w, const TSchedulingSettings& s);
TSchedulingSettings ReadScheduling(RecordReader& r);

// A storage copy opened as a job: the job already holds the destination where the file was
// found. Fields of that destination type are kept and compared, the other types' fields come
// from the file, the FTP account number of the file is dropped. True when the stored
// destination differed from where it was found.
bool MergeStoredDestination(TDestinationSettings& current, const TDestinationSettings& stored);
// The job comes back unscheduled but keeps the stored days, times and flags; the stored time
// table is appended to the job's own.
void MergeStoredScheduling(TSchedulingSettings& current, const TSchedulingSettings& stored);
// The warning of a destination change, already translated.
QString DestinationChangedMessage(const TextTranslator& tr);

// Turns the older folder form of a source line (a folder path without "*") into the current
// one; lines with an extension are files and stay as they are.
QString ConvertOldSourceLine(const QString& line);

// An ordinal stored as Int32 that must lie in 0..last; otherwise the reader fails.
template <typename E>
E ReadEnum(RecordReader& r, E last)
{
    const std::int32_t v = r.readInt32();
    if (v < 0 || v > static_cast<std::int32_t>(last)) {
        r.fail();
        return E{};
    }
    return static_cast<E>(v);
}

// Writes a job file through the envelope; on failure the events log gets "Unable to save the
// settings. Please check the possibility to write to the file: <path>".
bool SaveJobRecord(EngineContext& context, const QString& path, QByteArray plain);

enum class LoadFailure { None, Missing, Decode, Open };
struct TLoadedRecord {
    LoadFailure failure = LoadFailure::None;
    QByteArray plain;
};
// Reads and deciphers a job file without logging.
TLoadedRecord LoadJobRecord(const QString& path);
// The events-log line "Error loading job "%s". Code: 1" (decode) or "Code: 2" (open).
void ReportLoadFailure(EngineContext& context, const QString& name, LoadFailure failure);

// The local settings file of the kinds whose own fields sit between the last-result block and
// the destination (drive image, application data); the kind writes and reads only those fields.
bool SaveLocalJobFileOf(const QString& path, const TJob& job, std::int32_t version,
                        const std::function<void(RecordWriter&)>& writeOwnFields);
// Logs a failure as ReportLoadFailure does. The job changes only once the whole file has
// decoded: readOwnFields reads the kind's fields and returns what applies them.
bool LoadLocalJobFileOf(const QString& path, TJob& job, std::int32_t maxVersion,
                        const std::function<std::function<void()>(RecordReader&)>& readOwnFields);

} // namespace corvane::jobfile
