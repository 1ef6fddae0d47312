#include "platform/filelock.h"

#include "platform/posix/posixfs.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace corvane::platform {

FileLock FileLock::TryAcquire(const QString& path)
{
    FileLock lock;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        lock.state_ = State::CannotOpen;
        lock.error_ = posix::LastError();
        return lock;
    }
    // flock, not fcntl locks: those belong to the process, so a second open in the same
    // process would be granted the lock too and one close would drop both.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        lock.state_ = State::HeldElsewhere;
        return lock;
    }
    lock.handle_ = fd;
    lock.state_ = State::Held;
    return lock;
}

FileLock::~FileLock() { release(); }

FileLock::FileLock(FileLock&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), state_(std::exchange(other.state_, State::NotHeld)),
      error_(other.error_)
{
}

FileLock& FileLock::operator=(FileLock&& other) noexcept
{
    if (this != &other) {
        release();
        handle_ = std::exchange(other.handle_, -1);
        state_ = std::exchange(other.state_, State::NotHeld);
        error_ = other.error_;
    }
    return *this;
}

void FileLock::release()
{
    // Closing the only descriptor of the open file gives the lock back.
    if (handle_ >= 0)
        ::close(static_cast<int>(handle_));
    handle_ = -1;
    state_ = State::NotHeld;
}

} // namespace corvane::platform
