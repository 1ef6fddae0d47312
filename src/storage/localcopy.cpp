#include "storage/localcopy.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace corvane {

namespace {

// Large enough that the kernel copy runs at full speed, small enough that progress moves and a
// cancel is seen well within a second even on slow USB disks.
constexpr std::int64_t kKernelChunk = 16 * 1024 * 1024;
constexpr std::size_t kBufferChunk = 1024 * 1024;

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() { int f = fd_; fd_ = -1; return f; }
    void reset()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// Removes the new file unless the copy completed.
class NewFileGuard {
public:
    explicit NewFileGuard(QByteArray path) : path_(std::move(path)) {}
    ~NewFileGuard()
    {
        if (!path_.isEmpty())
            ::unlink(path_.constData());
    }
    void commit() { path_.clear(); }

private:
    QByteArray path_;
};

CopyOutcome Fail(CopyStatus status, const QString& what, const QString& path, int error)
{
    return {status, QStringLiteral("%1 %2: %3").arg(what, path, SystemErrorText(error))};
}

bool IsCancelled(const TransferOptions& options) { return options.cancelled && options.cancelled(); }

void Report(const TransferOptions& options, std::int64_t done, std::int64_t total)
{
    if (options.progress)
        options.progress(done, total);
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
    std::size_t written = 0;
    while (written < static_cast<std::size_t>(got)) {
        ssize_t w = ::write(out, buffer.data() + written, static_cast<std::size_t>(got) - written);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return ChunkResult::WriteError;
        }
        written += static_cast<std::size_t>(w);
    }
    moved = got;
    return ChunkResult::Done;
}

} // namespace

QString SystemErrorText(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}

CopyOutcome CopyToNewFile(const QString& source, const QString& target, const TransferOptions& options)
{
    const QByteArray src = Native(source);
    Fd in(::open(src.constData(), O_RDONLY | O_CLOEXEC));
    if (!in.valid()) {
        const int e = errno;
        if (e == ENOENT || e == ENOTDIR)
            return Fail(CopyStatus::SourceMissing, QStringLiteral("Cannot open"), source, e);
        if (e == EACCES || e == EPERM)
            return Fail(CopyStatus::SourceUnreadable, QStringLiteral("Cannot open"), source, e);
        return Fail(CopyStatus::SourceFailed, QStringLiteral("Cannot open"), source, e);
    }
    struct stat st {};
    if (::fstat(in.get(), &st) != 0)
        return Fail(CopyStatus::SourceFailed, QStringLiteral("Cannot read"), source, errno);
    if (!S_ISREG(st.st_mode))
        return Fail(CopyStatus::SourceFailed, QStringLiteral("Not a regular file"), source, EINVAL);
    const std::int64_t total = st.st_size;

    const QByteArray tmp = Native(target);
    Fd out(::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!out.valid())
        return Fail(CopyStatus::TargetFailed, QStringLiteral("Cannot create"), target, errno);
    NewFileGuard guard(tmp);

    ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    Report(options, 0, total);

    bool kernelCopy = true;
    std::vector<char> buffer;
    std::int64_t done = 0;
    for (;;) {
        if (IsCancelled(options))
            return {CopyStatus::Cancelled, QStringLiteral("The copy was cancelled.")};
        std::int64_t moved = 0;
        if (kernelCopy) {
            ssize_t n = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, static_cast<std::size_t>(kKernelChunk), 0);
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
                    return Fail(CopyStatus::TargetFailed, QStringLiteral("Cannot write"), target, e);
                return Fail(CopyStatus::SourceFailed, QStringLiteral("Cannot copy"), source, e);
            }
            moved = n;
        } else {
            if (buffer.empty())
                buffer.resize(kBufferChunk);
            int e = 0;
            switch (BufferedChunk(in.get(), out.get(), buffer, moved, e)) {
            case ChunkResult::ReadError:
                return Fail(CopyStatus::SourceFailed, QStringLiteral("Cannot read"), source, e);
            case ChunkResult::WriteError:
                return Fail(CopyStatus::TargetFailed, QStringLiteral("Cannot write"), target, e);
            case ChunkResult::Done:
                break;
            }
        }
        if (moved == 0)
            break;
        if (options.noBuffering)
            DropCache(in.get(), out.get(), done, moved);
        done += moved;
        Report(options, done, std::max(total, done));
        // The size taken at the start is the copy's extent (a file that grows meanwhile is
        // copied as it was); this saves the end-of-file call on every small file.
        if (total > 0 && done >= total)
            break;
    }

    // A source that shrank under us or a short write must not pass as a finished copy.
    struct stat written {};
    if (::fstat(out.get(), &written) != 0)
        return Fail(CopyStatus::TargetFailed, QStringLiteral("Cannot read"), target, errno);
    if (written.st_size != done || done < total)
        return {CopyStatus::SourceFailed,
                QStringLiteral("The copy of %1 is incomplete: %2 of %3 bytes.").arg(source).arg(done).arg(total)};

    ::fchmod(out.get(), st.st_mode & 07777);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out.get(), times);
    if (::close(out.release()) != 0)
        return Fail(CopyStatus::TargetFailed, QStringLiteral("Cannot write"), target, errno);
    guard.commit();
    return {CopyStatus::Ok, QString(), done};
}

} // namespace corvane
