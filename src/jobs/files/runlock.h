#pragma once
// One job never runs twice at once, whichever program starts it: the desktop program, the CLI
// and the CLI's scheduler take the same lock file in the data folder before a run. The lock is
// the kernel's, so a killed process never leaves a stale one behind.

#include "platform/filelock.h"

#include "core/translation.h"
#include <QString>
#include <memory>

namespace corvane {

class JobRunLock {
public:
    // The lock of jobName in dataFolder, or null with refusal set when another run holds it.
    static std::shared_ptr<JobRunLock> Acquire(const QString& dataFolder, const QString& jobName, QString& refusal,
                                               const TextTranslator& tr = UntranslatedTexts());
    ~JobRunLock() = default;
    JobRunLock(const JobRunLock&) = delete;
    JobRunLock& operator=(const JobRunLock&) = delete;

    static QString LockFilePath(const QString& dataFolder, const QString& jobName);

private:
    explicit JobRunLock(platform::FileLock lock) : lock_(std::move(lock)) {}
    platform::FileLock lock_;
};

} // namespace corvane
