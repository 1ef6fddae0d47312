#pragma once
// What a kind of backup destination has to supply: a few primitives over paths relative to its
// root. Everything built from them (the upload transaction, nested folder creation, tree
// removal, the refusal to rename onto an existing entry) is written once, in Storage
// (storage/storage.h), which is the only caller of the primitives.
//
// Rules every backend keeps:
// - A StoragePath is relative to the backend's root: the backend maps it onto its own place
//   (a folder on a disk, a subfolder on a server) and never reaches above that root.
// - No exception leaves a primitive: every failure is a Status whose message is one readable
//   line (no CR LF), logged as it is.
// - In writeFile three codes speak of the local source, never of the storage: NotFound (the
//   source does not exist), Busy (it may not be read: the role a locked file plays) and Damaged
//   (reading it failed). The run leaves such a file out instead of retrying the storage.
//   Unreachable means nothing more can be sent to the storage now (not even a clean-up).
// - Progress and cancel are polled between chunks; a cancelled transfer answers Cancelled
//   within about a second.

#include "core/status.h"
#include "core/translation.h"
#include "storage/storagepath.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace corvane {

enum class EntryKind { Missing, File, Folder };

struct StorageEntry {
    QString name;
    EntryKind kind = EntryKind::Missing;
    std::int64_t size = -1;   // bytes of a file; -1 when unknown or not a file
    QDateTime modified;       // UTC; invalid when the storage does not say
};

// Called after each chunk with the bytes moved so far and the total (0 when unknown).
using ProgressFn = std::function<void(std::int64_t done, std::int64_t total)>;
// Polled between chunks; true stops the transfer.
using CancelFn = std::function<bool()>;
// Lets a backend write a log line of its own: the English message (the run translates it) and
// the detail that follows it.
using NoticeFn = std::function<void(const QString& message, const QString& detail)>;

struct TransferOptions {
    ProgressFn progress;        // may be empty
    CancelFn cancelled;         // may be empty
    bool noBuffering = false;   // bypass the page cache where the backend can
};

struct BackendCapabilities {
    // Paths are folders of this computer (a disk or a mounted share): a file can be copied
    // straight to its target, with no hop through the temporary folder.
    bool localFileSystem = false;
    // makeFolder creates every missing level at once.
    bool recursiveCreate = false;
    // removeTreeAtOnce exists: the storage removes a folder with its contents in one request.
    bool treeRemoval = false;
    // moveEntry replaces an existing file at the target in one step.
    bool replacingMove = false;
    // uploadAtOnce replaces the target with the whole file or not at all (a service's own
    // transactional upload): no partial name is needed.
    bool transactionalUpload = false;
    // The paths the job kinds build for it may separate names with "\" (as FTP and cloud
    // paths were once written); elsewhere "\" is part of a name.
    bool backslashSeparates = false;
};

// The destination's own words for the lines of a run, in English (the run translates them).
struct BackendWording {
    QString upload;       // before a file goes to the storage
    QString download;     // before a file comes back from it
    QString removeTree;   // before a folder goes with everything in it
};

// What a write to the storage moved.
struct WriteReport {
    std::int64_t sent = 0;     // bytes read from the local file and handed to the storage
    std::int64_t stored = -1;  // bytes the storage holds now; -1: ask it (stat)
};

class StorageBackend {
public:
    StorageBackend() = default;
    virtual ~StorageBackend() = default;
    StorageBackend(const StorageBackend&) = delete;
    StorageBackend& operator=(const StorageBackend&) = delete;

    // Where the backend writes lines of its own ("Removing the read-only attribute:" ...).
    void setNotice(NoticeFn fn) { notice_ = std::move(fn); }
    // The language the backend words its errors in (the run's); English until set.
    void setTranslator(const TextTranslator* translator) { translator_ = translator; }

protected:
    friend class Storage;

    const TextTranslator& texts() const { return translator_ ? *translator_ : UntranslatedTexts(); }

    virtual BackendCapabilities capabilities() const = 0;
    virtual BackendWording wording() const = 0;
    // The path as the user reads it in a log line (the place on the disk or the server).
    virtual QString describe(const StoragePath& path) const = 0;

    // Opens the session (login...). Backends without a session answer success.
    virtual Status connect() { return Status::success(); }
    // Closes the session; safe to call when not connected.
    virtual Status disconnect() { return Status::success(); }
    virtual bool isConnected() const { return true; }
    // Called before every attempt of an operation: a backend whose session may have dropped
    // (FTP) reconnects here. A failure counts as a failed attempt.
    virtual Status prepareAttempt() { return Status::success(); }
    // Called after an attempt failed, so the next attempt starts from a clean session.
    virtual void afterFailedAttempt() {}

    // Writes the local file to `target`, which does not exist (a fresh partial name). On
    // failure the backend leaves nothing there it could remove itself.
    virtual Result<WriteReport> writeFile(const QString& localPath, const StoragePath& target,
                                          const TransferOptions& options) = 0;
    // Only with transactionalUpload: replaces `target` with the whole local file or leaves it
    // as it was. Answers the bytes sent.
    virtual Result<std::int64_t> uploadAtOnce(const QString& localPath, const StoragePath& target,
                                              const TransferOptions& options);
    // Copies a storage file to `localPath`, which does not exist (a fresh partial name). A
    // missing storage file is NotFound with the text "The file does not exist.".
    virtual Status readFile(const StoragePath& source, const QString& localPath, const TransferOptions& options) = 0;
    // Moves a file or folder. Replaces a file at `to` when replacingMove says so; otherwise it
    // may refuse an existing `to`.
    virtual Status moveEntry(const StoragePath& from, const StoragePath& to) = 0;
    // Creates the folder (every missing level with recursiveCreate; otherwise its parent
    // exists). An existing folder is success.
    virtual Status makeFolder(const StoragePath& path) = 0;
    // Makes an existing file ready to be replaced or removed, before either is announced (the
    // disk backend clears the read-only attribute with its line). A missing file is success.
    virtual Status makeReplaceable(const StoragePath&) { return Status::success(); }
    virtual Status deleteFile(const StoragePath& path) = 0;
    // Fails when the folder still holds entries.
    virtual Status deleteEmptyFolder(const StoragePath& path) = 0;
    // Only with treeRemoval. A missing folder is a failure.
    virtual Status removeTreeAtOnce(const StoragePath& path);
    // The entries of a folder, without "." and ".."; the names are as the storage gives them
    // (Storage checks them). A missing folder is a failure.
    virtual Result<std::vector<StorageEntry>> listFolder(const StoragePath& folder) = 0;
    // kind Missing (a success) when nothing is there; a failure when the storage cannot say.
    virtual Result<StorageEntry> statEntry(const StoragePath& path) = 0;

    void notice(const QString& message, const QString& detail) const
    {
        if (notice_)
            notice_(message, detail);
    }

private:
    NoticeFn notice_;
    const TextTranslator* translator_ = nullptr;
};

} // namespace corvane
