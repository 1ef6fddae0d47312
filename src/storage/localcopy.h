#pragma once
// Our copy routine for disk and mounted network destinations: the kernel moves the bytes
// (copy_file_range, falling back to read/write across file systems that refuse it) in chunks,
// with progress after each chunk and the cancel check between chunks. It writes a new file
// only (the caller picks a partial name and renames it into place, see Storage::putFile), so
// it never truncates what is there. Permissions and the last-write time of the source are kept.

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
    QString error;          // one line, system text included
    std::int64_t bytes = 0; // copied, and checked to be what the target holds
    bool ok() const { return status == CopyStatus::Ok; }
};

// Copies source to target, which must not exist yet (TargetFailed when it does). A failed or
// cancelled copy removes what it wrote.
CopyOutcome CopyToNewFile(const QString& source, const QString& target, const TransferOptions& options);

} // namespace corvane
