#pragma once
// One interface for every kind of backup destination. The job's storage algorithm (connect,
// the retry loop, log lines, progress) is written once on top of it; each destination type
// supplies only these primitives.
//
// Rules every backend keeps:
// - Storage paths use "/" separators. For disk and network destinations they are absolute
//   local paths; for FTP they are paths on the server; for cloud services they begin with "/".
// - No exception leaves a primitive: every failure comes back as a StorageResult with a
//   readable one-line error text (no CR LF), which the caller logs as it is.
// - A failed or cancelled upload leaves no file under the final name: write under a temporary
//   name in the same folder and rename it into place once every byte is there (or use the
//   service's own atomic upload). An existing target stays untouched until that rename.
// - Progress and cancel are polled between chunks; a cancelled transfer returns
//   StorageStatus::Cancelled within about a second.

#include "core/translation.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace corvane {

class TJob;

enum class StorageStatus {
    Ok,
    RemoteFailed,   // the storage refused or could not be reached
    LocalMissing,   // the local source (upload) does not exist
    LocalFailed,    // the local side failed: unreadable source, local target not writable
    LocalLocked,    // the local source may not be read (plays the role of a locked file)
    Cancelled,      // the cancel check answered true during the transfer
};

struct [[nodiscard]] StorageResult {
    StorageStatus status = StorageStatus::Ok;
    QString error;   // empty on success

    bool ok() const { return status == StorageStatus::Ok; }
    explicit operator bool() const { return ok(); }

    static StorageResult success() { return {}; }
    static StorageResult failure(StorageStatus s, QString text) { return {s, std::move(text)}; }
    static StorageResult remote(QString text) { return {StorageStatus::RemoteFailed, std::move(text)}; }
};

enum class EntryKind { Missing, File, Folder };

struct [[nodiscard]] EntryInfo {
    StorageResult result;   // failure = the question could not be answered
    EntryKind kind = EntryKind::Missing;
    std::int64_t size = -1;   // bytes of a file, -1 when unknown or not a file
};

// Called after each chunk with the bytes moved so far and the total (0 when unknown).
using ProgressFn = std::function<void(std::int64_t done, std::int64_t total)>;
// Polled between chunks; true stops the transfer.
using CancelFn = std::function<bool()>;
// Lets a backend write a log line of its own: the English message (the job translates it) and
// the detail that follows it.
using NoticeFn = std::function<void(const QString& message, const QString& detail)>;

struct TransferOptions {
    ProgressFn progress;    // may be empty
    CancelFn cancelled;     // may be empty
    bool noBuffering = false;   // bypass the page cache where the backend can
};

struct BackendCapabilities {
    bool localFileSystem = false;      // paths are local paths (disk or mounted network share)
    bool atomicRename = false;         // rename replaces in one step on the storage
    bool recursiveCreate = false;      // createFolder makes every missing level
    bool renameTakesFullPath = false;  // rename targets are full paths (else the last segment names it)
    bool resumableUpload = false;
};

class StorageBackend {
public:
    virtual ~StorageBackend() = default;
    StorageBackend() = default;
    StorageBackend(const StorageBackend&) = delete;
    StorageBackend& operator=(const StorageBackend&) = delete;

    virtual BackendCapabilities capabilities() const = 0;

    // Opens the session (login, share mount...). Backends without a session return success.
    virtual StorageResult connect() { return StorageResult::success(); }
    // Closes the session; safe to call when not connected.
    virtual StorageResult disconnect() { return StorageResult::success(); }
    virtual bool isConnected() const { return true; }
    // Called before every attempt of an operation: a backend whose session may have dropped
    // (FTP) reconnects here. A failure counts as a failed attempt.
    virtual StorageResult prepareAttempt() { return StorageResult::success(); }
    // Called after an attempt failed, so the next attempt starts from a clean session.
    virtual void afterFailedAttempt() {}

    // Copies a local file to the storage, replacing an existing file. A missing source gives
    // LocalMissing, an unreadable one LocalLocked or LocalFailed. Progress after every chunk.
    virtual StorageResult upload(const QString& localPath, const QString& storagePath,
                                 const TransferOptions& options) = 0;
    // Copies a storage file to a local path, replacing an existing local file. A missing
    // storage file is a RemoteFailed with the text "The file does not exist.".
    virtual StorageResult download(const QString& storagePath, const QString& localPath,
                                   const TransferOptions& options) = 0;
    virtual StorageResult removeFile(const QString& storagePath) = 0;
    // Fails when the folder still holds entries.
    virtual StorageResult removeEmptyFolder(const QString& storagePath) = 0;
    virtual StorageResult removeTree(const QString& storagePath) = 0;
    // Creates the folder; with recursiveCreate every missing parent as well. An existing folder
    // is success.
    virtual StorageResult createFolder(const QString& storagePath) = 0;
    // newPath is a full storage path; backends without renameTakesFullPath use its last segment.
    virtual StorageResult renameFolder(const QString& oldPath, const QString& newPath) = 0;
    virtual StorageResult renameFile(const QString& oldPath, const QString& newPath) = 0;
    virtual EntryInfo stat(const QString& storagePath) = 0;

    bool exists(const QString& storagePath) { return stat(storagePath).kind != EntryKind::Missing; }

    // Where the backend writes lines of its own ("Removing the read-only attribute:" ...).
    void setNotice(NoticeFn fn) { notice_ = std::move(fn); }
    // The language of the run the backend works for; English until set.
    void setTranslator(const TextTranslator* translator) { translator_ = translator; }

protected:
    const TextTranslator& texts() const { return translator_ ? *translator_ : UntranslatedTexts(); }
    QString tr(const char* english) const { return texts().Translate(QString::fromUtf8(english)); }
    void notice(const QString& message, const QString& detail) const
    {
        if (notice_)
            notice_(message, detail);
    }

private:
    NoticeFn notice_;
    const TextTranslator* translator_ = nullptr;
};

// The FTP part of connecting a job, defined beside the FTP backend in src/storage/ftp_connect.cpp
// (that file starts as a placeholder that refuses FTP; the FTP backend replaces its body):
// finds the job's account in its JobOptions, logs "Connecting to the FTP:" with its detail,
// builds and connects the backend. On failure it returns null and sets `reason` to the text of
// the failure (the caller writes the error line, the result text and the error count).
[[nodiscard]] std::unique_ptr<StorageBackend> ConnectFtpDestination(TJob& job, QString& reason);

} // namespace corvane
