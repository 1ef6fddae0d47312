#pragma once
// Reading one folder's entries with what a backup scan needs of each. This is the hot loop of
// every backup: an entry costs one directory read and one status call, nothing more.

#include "platform/filesystem.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <system_error>

namespace corvane::platform {

struct DirectoryEntry {
    QString name;
    FileKind kind = FileKind::Missing;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;   // nanoseconds since 1970-01-01 UTC
    FileId id;
    // Why the entry could not be described (it vanished, a dangling link); kind is then Missing.
    std::error_code error;
};

class DirectoryReader {
public:
    struct Options {
        Links links = Links::Follow;
        // Leave out hidden entries (here: a name starting with ".") before any status call.
        bool skipHidden = false;
    };

    explicit DirectoryReader(const QString& folder, Options options);
    ~DirectoryReader();
    DirectoryReader(const DirectoryReader&) = delete;
    DirectoryReader& operator=(const DirectoryReader&) = delete;

    // Why the folder could not be opened; empty when it is open.
    std::error_code openError() const { return openError_; }
    // The folder's own identity, to notice a link back to a folder being walked.
    FileId id() const { return id_; }

    // The next entry ("." and ".." never come); false at the end. `entry` is reused between
    // calls so its name keeps its storage.
    bool next(DirectoryEntry& entry);

private:
    class Stream;   // the system's directory stream
    std::unique_ptr<Stream> stream_;
    Options options_;
    FileId id_;
    std::error_code openError_;
};

} // namespace corvane::platform
