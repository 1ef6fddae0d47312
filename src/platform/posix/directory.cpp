/*
 * Reads one folder's entries one at a time, skipping . and .. and, if asked, names that start with
 * a dot. Each entry is described by its kind, size, modification time and device-and-inode
 * identity. The constructor opens the folder and records its own identity. When the open fails,
 * openError_ holds the reason and next returns false at once. Each entry is stat'ed relative to
 * the open folder's descriptor, following links or not as the options say.
 */
#include "platform/directory.h"

#include "platform/posix/posixfs.h"

#include <QFile>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace corvane::platform {

// Owns the DIR and closes it on destruction. The descriptor from dirfd belongs to the DIR and is
// not closed separately.
class DirectoryReader::Stream {
public:
    explicit Stream(DIR* dir) : dir_(dir), fd_(::dirfd(dir)) {}
    ~Stream() { ::closedir(dir_); }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    DIR* get() const { return dir_; }
    int fd() const { return fd_; }

private:
    DIR* dir_;
    int fd_;
};

namespace {

// Two paths reaching the same file give equal ids.
FileId IdOf(const struct stat& st)
{
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

} // namespace

DirectoryReader::DirectoryReader(const QString& folder, Options options) : options_(options)
{
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) {
        openError_ = posix::LastError();
        return;
    }
    stream_ = std::make_unique<Stream>(dir);
    struct stat self {};
    // If fstat fails, id_ keeps its default value.
    if (::fstat(stream_->fd(), &self) == 0)
        id_ = IdOf(self);
}

DirectoryReader::~DirectoryReader() = default;

bool DirectoryReader::next(DirectoryEntry& entry)
{
    if (!stream_)
        return false;
    DIR* dir = stream_->get();
    const int flags = options_.links == Links::Follow ? 0 : AT_SYMLINK_NOFOLLOW;
    while (const struct dirent* found = ::readdir(dir)) {
        const char* raw = found->d_name;
        // Only the exact names . and .. are skipped here; a name such as .x passes.
        if (raw[0] == '.' && (raw[1] == 0 || (raw[1] == '.' && raw[2] == 0)))
            continue;
        if (options_.skipHidden && raw[0] == '.')
            continue;
        entry.name = QFile::decodeName(raw);
        struct stat st {};
        // An entry that cannot be stat'ed still returns true, with kind Missing and the error, so
        // the caller sees its name. Examples are an entry removed since readdir, or a dangling
        // link when following links.
        if (::fstatat(stream_->fd(), raw, &st, flags) != 0) {
            entry.error = posix::LastError();
            entry.kind = FileKind::Missing;
            entry.size = 0;
            entry.modifiedNs = 0;
            entry.id = {};
            return true;
        }
        if (entry.error)
            entry.error.clear();   // clear() is a call into the library; most entries have nothing to clear
        entry.kind = posix::KindOf(st.st_mode);
        entry.size = st.st_size;
        entry.modifiedNs = posix::Nanoseconds(st.st_mtim);
        entry.id = IdOf(st);
        return true;
    }
    // The end of the stream, or a readdir failure, ends the reading.
    return false;
}

} // namespace corvane::platform
