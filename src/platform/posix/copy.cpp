// The copy a backup spends most of its time in: the kernel moves the bytes (copy_file_range,
// falling back to read/write across file systems that refuse it) in chunks, with progress
// after each chunk and the cancel check between chunks.

#include "platform/filesystem.h"

#include "platform/posix/posixfs.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corvane::platform {

namespace {

// Large enough that the kernel copy runs at full speed, small enough that progress moves and a
// cancel is seen well within a second even on slow USB disks.
constexpr std::int64_t kKernelChunk = 16 * 1024 * 1024;
constexpr std::size_t kBufferChunk = 1024 * 1024;

CopyResult Fail(CopyStatus status, CopyStep step, int error)
{
    CopyResult r;
    r.status = status;
    r.step = step;
    r.error = {error, std::generic_category()};
    return r;
}

void DropCache(int in, int out, std::int64_t from, std::int64_t length)
{
    // Written pages must reach the disk before the kernel will drop them.
    ::sync_file_range(out, from, length, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    ::posix_fadvise(out, from, length, POSIX_FADV_DONTNEED);
    ::posix_fadvise(in, from, length, POSIX_FADV_DONTNEED);
}

enum class ChunkResult { Done, ReadError, WriteError };

// read/write fallback for one chunk; returns bytes moved in `moved`.
ChunkResult BufferedChunk(int in, int out, std::vector<char>& buffer, std::int64_t& moved, int& error)
{
    moved = 0;
    ssize_t got;
    do {
        got = ::read(in, buffer.data(), buffer.size());
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        error = errno;
        return ChunkResult::ReadError;
    }
    if (const std::error_code e = posix::WriteAll(out, buffer.data(), got)) {
        error = e.value();
        return ChunkResult::WriteError;
    }
    moved = got;
    return ChunkResult::Done;
}

} // namespace

CopyResult CopyFileContents(const QString& source, const QString& target, const CopyOptions& options)
{
    posix::Descriptor in(::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC));
    if (!in.valid()) {
        const int e = errno;
        if (e == ENOENT || e == ENOTDIR)
            return Fail(CopyStatus::SourceMissing, CopyStep::OpenSource, e);
        if (e == EACCES || e == EPERM)
            return Fail(CopyStatus::SourceUnreadable, CopyStep::OpenSource, e);
        return Fail(CopyStatus::SourceFailed, CopyStep::OpenSource, e);
    }
    struct stat st {};
    if (::fstat(in.get(), &st) != 0)
        return Fail(CopyStatus::SourceFailed, CopyStep::ReadSource, errno);
    if (!S_ISREG(st.st_mode))
        return Fail(CopyStatus::SourceFailed, CopyStep::NotAFile, EINVAL);
    const std::int64_t total = st.st_size;

    posix::Descriptor out(::open(QFile::encodeName(target).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!out.valid())
        return Fail(CopyStatus::TargetFailed, CopyStep::CreateTarget, errno);

    ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    if (options.progress)
        options.progress(0, total);

    bool kernelCopy = true;
    std::vector<char> buffer;
    std::int64_t done = 0;
    for (;;) {
        if (options.cancelled && options.cancelled()) {
            CopyResult r;
            r.status = CopyStatus::Cancelled;
            r.copied = done;
            r.expected = total;
            return r;
        }
        std::int64_t moved = 0;
        if (kernelCopy) {
            const ssize_t n = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, static_cast<std::size_t>(kKernelChunk), 0);
            if (n < 0) {
                const int e = errno;
                if (e == EINTR)
                    continue;
                if (done == 0 && (e == EXDEV || e == ENOSYS || e == EOPNOTSUPP || e == EINVAL || e == EBADF)) {
                    kernelCopy = false;
                    continue;
                }
                // Only the target side can be told apart reliably: a full or read-only disk.
                if (e == ENOSPC || e == EDQUOT || e == EROFS || e == EFBIG)
                    return Fail(CopyStatus::TargetFailed, CopyStep::WriteTarget, e);
                return Fail(CopyStatus::SourceFailed, CopyStep::Transfer, e);
            }
            moved = n;
        } else {
            if (buffer.empty())
                buffer.resize(kBufferChunk);
            int e = 0;
            switch (BufferedChunk(in.get(), out.get(), buffer, moved, e)) {
            case ChunkResult::ReadError:
                return Fail(CopyStatus::SourceFailed, CopyStep::ReadSource, e);
            case ChunkResult::WriteError:
                return Fail(CopyStatus::TargetFailed, CopyStep::WriteTarget, e);
            case ChunkResult::Done:
                break;
            }
        }
        if (moved == 0)
            break;
        if (options.noBuffering)
            DropCache(in.get(), out.get(), done, moved);
        done += moved;
        if (options.progress)
            options.progress(done, std::max(total, done));
        // The size taken at the start is the copy's extent (a file that grows meanwhile is
        // copied as it was); this saves the end-of-file call on every small file.
        if (total > 0 && done >= total)
            break;
    }

    // A source that shrank under us or a short write must not pass as a finished copy.
    struct stat written {};
    if (::fstat(out.get(), &written) != 0)
        return Fail(CopyStatus::TargetFailed, CopyStep::CheckTarget, errno);
    if (written.st_size != done || done < total) {
        CopyResult r;
        r.status = CopyStatus::SourceFailed;
        r.step = CopyStep::Incomplete;
        r.copied = done;
        r.expected = total;
        return r;
    }

    ::fchmod(out.get(), st.st_mode & kAllPermissionBits);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out.get(), times);
    if (::close(out.release()) != 0)
        return Fail(CopyStatus::TargetFailed, CopyStep::WriteTarget, errno);
    CopyResult r;
    r.copied = done;
    r.expected = total;
    return r;
}

} // namespace corvane::platform
