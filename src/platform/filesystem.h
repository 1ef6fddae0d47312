#pragma once
// The file-system calls the engine makes on local paths. Errors come back as std::error_code
// in the generic category where the system has a matching condition, so callers compare them
// with std::errc and never see a system's own numbers or types.

#include <QString>

#include <cstdint>
#include <functional>
#include <system_error>

namespace corvane::platform {

enum class FileKind { Missing, File, Folder, SymbolicLink, Other };

// Whether a symbolic link is looked through (its target described) or described itself.
enum class Links { Follow, DontFollow };

// Permission bits as the engine reads them; the read-only attribute is a missing owner write.
inline constexpr std::uint32_t kOwnerWrite = 0200;
inline constexpr std::uint32_t kAllPermissionBits = 07777;

// Identifies a file system object while it exists (device and inode on POSIX).
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t object = 0;
    auto operator<=>(const FileId&) const = default;
};

struct FileStatus {
    FileKind kind = FileKind::Missing;
    std::int64_t size = 0;
    std::uint32_t permissions = 0;   // the kAllPermissionBits part of the mode
    std::int64_t modifiedNs = 0;     // nanoseconds since 1970-01-01 UTC
    std::int64_t accessedNs = 0;
    std::int64_t changedNs = 0;      // the last status change
    std::error_code error;           // why the look-up failed; kind is then Missing
    bool exists() const { return kind != FileKind::Missing; }
};

FileStatus Status(const QString& path, Links links = Links::Follow);

// The status of a file that can be opened for reading: a file the process may not read fails
// here (permission refused) although Status would describe it.
FileStatus ReadableStatus(const QString& path);

[[nodiscard]] std::error_code SetPermissions(const QString& path, std::uint32_t permissions);
// Unlinks a file or a symbolic link (never what a link points to).
[[nodiscard]] std::error_code RemoveFile(const QString& path);
// Removes an empty folder.
[[nodiscard]] std::error_code RemoveFolder(const QString& path);
// Renames within one volume, replacing a file that carries the new name; across volumes it
// fails with std::errc::cross_device_link.
[[nodiscard]] std::error_code Rename(const QString& from, const QString& to);
// As Rename, but fails with std::errc::file_exists rather than replace or merge into what
// already carries the new name. A path renamed onto itself is left as it is.
[[nodiscard]] std::error_code RenameNoReplace(const QString& from, const QString& to);

// The system's one-line text for an error.
QString ErrorText(const std::error_code& error);

// A file opened for writing that is closed when the handle goes. Never opened through a
// symbolic link, so a link planted under the name cannot carry the bytes elsewhere.
class OutputFile {
public:
    // Creates the file (owner-only until setPermissions) or empties the one that is there.
    explicit OutputFile(const QString& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Why opening failed; empty when the file is open.
    std::error_code openError() const { return openError_; }
    bool isOpen() const { return handle_ >= 0; }

    // Writes all of data (interrupted and partial writes are resumed).
    [[nodiscard]] std::error_code write(const char* data, std::int64_t size);
    [[nodiscard]] std::error_code setPermissions(std::uint32_t permissions);
    [[nodiscard]] std::error_code setTimes(std::int64_t accessedNs, std::int64_t modifiedNs);
    // Closing can report a write the system had deferred.
    [[nodiscard]] std::error_code close();

private:
    std::intptr_t handle_ = -1;   // the system's descriptor or handle
    std::error_code openError_;
};

// ---- Copying a file's bytes --------------------------------------------------------------

struct CopyOptions {
    // After each chunk: bytes copied so far and the source's size.
    std::function<void(std::int64_t done, std::int64_t total)> progress;
    // Checked before each chunk; true stops the copy.
    std::function<bool()> cancelled;
    // Keep the copied bytes out of the page cache (a backup should not evict the user's work).
    bool noBuffering = false;
};

enum class CopyStatus {
    Ok,
    SourceMissing,
    SourceUnreadable,   // permission refused on the source
    SourceFailed,       // reading the source failed otherwise, or it is not a regular file
    TargetFailed,       // creating or writing the target failed
    Cancelled,
};

// The step a failed copy stopped at, so the caller can say it in its own words.
enum class CopyStep { None, OpenSource, ReadSource, NotAFile, CreateTarget, Transfer, WriteTarget, CheckTarget, Incomplete };

struct [[nodiscard]] CopyResult {
    CopyStatus status = CopyStatus::Ok;
    CopyStep step = CopyStep::None;
    std::error_code error;
    std::int64_t copied = 0;     // bytes written to the target
    std::int64_t expected = 0;   // the source's size when the copy started
    bool ok() const { return status == CopyStatus::Ok; }
};

// Copies source's bytes into a new file `target`, which must not exist yet, in chunks (the
// kernel moves them where it can), and gives it the source's permissions and times. A source
// that shrinks meanwhile is an Incomplete failure; one that grows is copied as it was at the
// start. On failure or cancel `target` may remain, partly written: removing it is the
// caller's, who chose the name.
CopyResult CopyFileContents(const QString& source, const QString& target, const CopyOptions& options);

} // namespace corvane::platform
