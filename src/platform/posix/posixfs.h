#pragma once
// Helpers the POSIX file-system layer shares between its files; never included outside
// src/platform/posix.

#include "platform/filesystem.h"

#include <cstdint>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace corvane::platform::posix {

// errno as an error code.
std::error_code LastError();

// Inline: the directory reader calls these for every entry of a backup scan.
inline std::int64_t Nanoseconds(const struct timespec& t)
{
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

inline FileKind KindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return FileKind::File;
    if (S_ISDIR(mode))
        return FileKind::Folder;
    if (S_ISLNK(mode))
        return FileKind::SymbolicLink;
    return FileKind::Other;
}

struct timespec Timespec(std::int64_t ns);
FileStatus StatusOf(const struct stat& st);
FileStatus Failed(std::error_code error);

// Writes all of data to fd, resuming after interruptions and partial writes.
std::error_code WriteAll(int fd, const char* data, std::int64_t size);

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release()
    {
        const int f = fd_;
        fd_ = -1;
        return f;
    }
    void reset()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

} // namespace corvane::platform::posix
