#pragma once
// Our copy routine for disk and mounted network destinations: the kernel moves the bytes
// (copy_file_range, falling back to read/write across file systems that refuse it) in chunks,
// with progress after each chunk and the cancel check between chunks. The target is written
// under a temporary name in its own folder and renamed into place only after a size check,
// so nothing half-written ever carries the final name. Permissions and the last-write time of
// the source are kept.

#include "storage/backend.h"

#include <QString>

#include <cstdint>

namespace corvane {

enum class CopyStatus {
    Ok,
    SourceMissing,
    SourceUnreadable,   // permission refused on the source: plays the locked file
    SourceFailed,       // reading the source failed for another reason
    TargetFailed,       // creating, writing or renaming the target failed
    Cancelled,
};

struct [[nodiscard]] CopyOutcome {
    CopyStatus status = CopyStatus::Ok;
    QString error;   // one line, system text included
    bool ok() const { return status == CopyStatus::Ok; }
};

// Copies source to target, replacing target. Does not touch the target's own permissions before
// the rename: callers that must clear a read-only target do so first (it is replaced anyway).
CopyOutcome CopyLocalFile(const QString& source, const QString& target, const TransferOptions& options);

// A name in the folder of `finalPath` for the bytes on their way to it; never a name a user
// would choose and never longer than the file system allows.
QString TemporarySiblingName(const QString& finalPath);

} // namespace corvane
