#pragma once
// What leaves the engine while a job works: progress as a value, and the questions a run may
// have to put to the user. Both are called on the run's worker thread; the desktop window
// forwards them to its own thread, the CLI prints and reads on the terminal, tests record.

#include <QString>

#include <atomic>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

namespace corvane {

// Ordinals are what the job files store: never reorder.
enum TJobStatus : std::int32_t { jsNone, jsWaiting, jsRunning, jsCancelling, jsPaused };
enum TJobOperation : std::int32_t { joBackup, joReadRestorePoints, joRestore, joRename, joRemove };

// The storage operation in progress.
enum TFileOperationType : std::int32_t {
    atCopyFromLocalToRemoteFile,
    atCopyFromLocalToRemoteFileThroughTempFolder,
    atCopyFromRemoteToLocalFile,
    atRemoveRemoteFile,
    atRemoveRemoteEmptyFolder,
    atRemoveRemoteNotEmptyFolder,
    atCreateRemoteFolder,
    atRenameRemoteFolder,
    atRenameRemoteFile,
    atAddToZip,
    atCreateFolderInZip,
    atMakeZipInTempFolderAndCopyToRemote,
    atNone_WaitingForReconnection,
    atNone,
};

// One moment of a job's work, copied out of the live run state: the receiver may keep it.
struct ProgressSnapshot {
    QString jobName;
    TJobStatus state = jsNone;
    TJobOperation operation = joBackup;
    TFileOperationType fileOperation = atNone;
    std::int64_t filesDone = 0;
    std::int64_t filesTotal = 0; // 0 while not known
    std::int64_t bytesDone = 0;
    std::int64_t bytesTotal = 0; // 0 while not known
    int percent = -1;            // of the whole operation; -1 while not known
    int filePercent = 0;         // of the current item, 0..100
    QString currentPath;
    bool operator==(const ProgressSnapshot&) const = default;
};

// Receives a job's snapshots on its worker thread, at most about ten a second, and always the
// one that shows the job idle again. Implementations return quickly and never wait for a user.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual void OnProgress(const ProgressSnapshot& snapshot) = 0;
};

// Decides which notifications become snapshots: one when the last delivery is at least
// `interval` old, and always one when the job's state changed (paused, cancelling, ended), so
// the final state is never swallowed.
class ProgressThrottle {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kDefaultInterval{100};
    explicit ProgressThrottle(std::chrono::milliseconds interval = kDefaultInterval) : interval_(interval) {}

    void SetInterval(std::chrono::milliseconds interval)
    {
        std::lock_guard g(lock_);
        interval_ = interval;
    }

    // True when a notification at `now` in `state` is to be delivered; records the delivery.
    bool Admit(TJobStatus state, Clock::time_point now = Clock::now())
    {
        std::lock_guard g(lock_);
        if (delivered_ && state == lastState_ && now - lastAt_ < interval_)
            return false;
        delivered_ = true;
        lastState_ = state;
        lastAt_ = now;
        return true;
    }

private:
    std::chrono::milliseconds interval_;
    std::mutex lock_;
    bool delivered_ = false;
    TJobStatus lastState_ = jsNone;
    Clock::time_point lastAt_{};
};

// A job's request to stop, for the whole of a run: Cancel sets it, the run's transfers poll it
// between chunks and its steps between items. Only the runner clears it, when a new run
// starts; nothing below does, so a request that lands between two operations is never lost.
class CancelToken {
public:
    void Request() { flag_.store(true); }
    bool Requested() const { return flag_.load(); }
    // The runner's, when a run starts.
    void Clear() { flag_.store(false); }
    // For code that polls a flag from a C callback (the archive writer).
    const std::atomic<bool>& Flag() const { return flag_; }

private:
    std::atomic<bool> flag_{false};
};

// Questions a run puts to the user. Called on the worker, which waits for the answer: the
// window asks on its own thread, the CLI on the terminal.
class UserPrompt {
public:
    virtual ~UserPrompt() = default;
    // nullopt: the user declined to answer.
    virtual std::optional<QString> AskPassword(const QString& title, const QString& prompt) = 0;
};

} // namespace corvane
