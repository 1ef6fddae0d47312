/*
 * Thin wrappers over POSIX file calls that report failure as a std::error_code taken from errno
 * instead of throwing. The posix namespace adds helpers used by other platform files: error
 * capture, nanoseconds-to-timespec conversion, stat-to-FileStatus conversion and a full write
 * loop. Paths become native bytes through QFile::encodeName before each call. OutputFile holds one
 * descriptor opened for writing from construction until close(), and its write, setPermissions and
 * setTimes all act on that descriptor.
 */
#include "platform/filesystem.h"

#include "platform/posix/posixfs.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corvane::platform {

namespace posix {

// Must be called straight after the failing call, before anything else can change errno.
std::error_code LastError() { return {errno, std::generic_category()}; }

struct timespec Timespec(std::int64_t ns)
{
    // Floor division, so a time before 1970 keeps its nanoseconds in [0, 1e9).
    std::int64_t seconds = ns / 1000000000LL;
    // For -1 ns, C++ division gives seconds 0 and rest -1, which the fix-up turns into seconds -1
    // and rest 999999999.
    std::int64_t rest = ns % 1000000000LL;
    if (rest < 0) {
        rest += 1000000000LL;
        --seconds;
    }
    struct timespec t {};
    t.tv_sec = static_cast<time_t>(seconds);
    t.tv_nsec = static_cast<long>(rest);
    return t;
}

FileStatus StatusOf(const struct stat& st)
{
    FileStatus status;
    status.kind = KindOf(st.st_mode);
    status.size = st.st_size;
    // Only the permission bits are kept; the file-type bits go to kind.
    status.permissions = st.st_mode & kAllPermissionBits;
    status.modifiedNs = Nanoseconds(st.st_mtim);
    status.accessedNs = Nanoseconds(st.st_atim);
    status.changedNs = Nanoseconds(st.st_ctim);
    return status;
}

// A status whose fields all keep their defaults except error.
FileStatus Failed(std::error_code error)
{
    FileStatus status;
    status.error = error;
    return status;
}

// Loops over short writes and retries EINTR. A size of 0 returns success without calling write.
std::error_code WriteAll(int fd, const char* data, std::int64_t size)
{
    while (size > 0) {
        const ssize_t w = ::write(fd, data, static_cast<std::size_t>(size));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return LastError();
        }
        data += w;
        size -= w;
    }
    return {};
}

} // namespace posix

namespace {

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

std::error_code Checked(int result) { return result == 0 ? std::error_code() : posix::LastError(); }

} // namespace

FileStatus Status(const QString& path, Links links)
{
    struct stat st {};
    const QByteArray native = Native(path);
    // lstat describes a symbolic link itself rather than its target.
    const int r = links == Links::Follow ? ::stat(native.constData(), &st) : ::lstat(native.constData(), &st);
    return r == 0 ? posix::StatusOf(st) : posix::Failed(posix::LastError());
}

// Opening first means a file that exists but cannot be read fails here, unlike Status.
FileStatus ReadableStatus(const QString& path)
{
    posix::Descriptor fd(::open(Native(path).constData(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return posix::Failed(posix::LastError());
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return posix::Failed(posix::LastError());
    return posix::StatusOf(st);
}

std::error_code SetPermissions(const QString& path, std::uint32_t permissions)
{
    // Bits outside kAllPermissionBits are dropped before chmod.
    return Checked(::chmod(Native(path).constData(), static_cast<mode_t>(permissions & kAllPermissionBits)));
}

std::error_code RemoveFile(const QString& path) { return Checked(::unlink(Native(path).constData())); }

std::error_code RemoveFolder(const QString& path) { return Checked(::rmdir(Native(path).constData())); }

std::error_code Rename(const QString& from, const QString& to)
{
    return Checked(::rename(Native(from).constData(), Native(to).constData()));
}

std::error_code RenameNoReplace(const QString& from, const QString& to)
{
    const QByteArray source = Native(from);
    const QByteArray target = Native(to);
    // Renaming a name to itself uses plain rename, which succeeds without change, where
    // RENAME_NOREPLACE would report the name as taken.
    if (source == target)
        return Checked(::rename(source.constData(), target.constData()));
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return {};
    const int e = errno;
    struct stat st {};
    // Across volumes the kernel refuses before it looks at the target; a caller that then
    // copies must still learn that the name is taken.
    if (e == EXDEV)
        return std::error_code(::lstat(target.constData(), &st) == 0 ? EEXIST : EXDEV, std::generic_category());
    // File systems without the flag (some network ones) answer EINVAL: look first, then rename.
    if (e != EINVAL && e != ENOSYS)
        return {e, std::generic_category()};
    // lstat, so a dangling link at the target also counts as taken.
    if (::lstat(target.constData(), &st) == 0)
        return std::make_error_code(std::errc::file_exists);
    return Checked(::rename(source.constData(), target.constData()));
}

// The standard message text, decoded from the local 8-bit encoding.
QString ErrorText(const std::error_code& error) { return QString::fromLocal8Bit(error.message().c_str()); }

OutputFile::OutputFile(const QString& path)
{
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link. O_TRUNC
    // empties an existing file, and mode 0600 applies only to a newly created one.
    handle_ = ::open(Native(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (handle_ < 0)
        openError_ = posix::LastError();
}

OutputFile::~OutputFile()
{
    if (handle_ >= 0)
        ::close(static_cast<int>(handle_));
}

std::error_code OutputFile::write(const char* data, std::int64_t size)
{
    return posix::WriteAll(static_cast<int>(handle_), data, size);
}

std::error_code OutputFile::setPermissions(std::uint32_t permissions)
{
    return Checked(::fchmod(static_cast<int>(handle_), static_cast<mode_t>(permissions & kAllPermissionBits)));
}

std::error_code OutputFile::setTimes(std::int64_t accessedNs, std::int64_t modifiedNs)
{
    const struct timespec times[2] = {posix::Timespec(accessedNs), posix::Timespec(modifiedNs)};
    return Checked(::futimens(static_cast<int>(handle_), times));
}

std::error_code OutputFile::close()
{
    // A second close reports bad_file_descriptor instead of closing again.
    if (handle_ < 0)
        return std::make_error_code(std::errc::bad_file_descriptor);
    const int fd = static_cast<int>(handle_);
    // The handle is cleared before close, so the destructor never closes it again, even when close
    // fails.
    handle_ = -1;
    return Checked(::close(fd));
}

} // namespace corvane::platform
