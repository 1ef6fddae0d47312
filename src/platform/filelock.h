#pragma once
// An exclusive lock on a file, held until the object goes. The lock is the kernel's, tied to
// the open file, so a process that dies releases it and no stale lock is left behind.

#include <QString>

#include <cstdint>
#include <system_error>

namespace corvane::platform {

class FileLock {
public:
    enum class State { NotHeld, Held, HeldElsewhere, CannotOpen };

    FileLock() = default;
    ~FileLock();
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Opens path (created owner-only when missing) and takes the lock without waiting: another
    // open file description holding it, in this process or another, means HeldElsewhere.
    static FileLock TryAcquire(const QString& path);

    State state() const { return state_; }
    bool held() const { return state_ == State::Held; }
    // Why the file could not be opened (CannotOpen).
    std::error_code error() const { return error_; }

private:
    void release();

    std::intptr_t handle_ = -1;   // the system's descriptor or handle
    State state_ = State::NotHeld;
    std::error_code error_;
};

} // namespace corvane::platform
