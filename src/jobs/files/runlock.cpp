/*
 * Builds a per-job lock file path and tries to take that file's lock without waiting. A caller
 * gets either a shared handle that holds the lock, or null with a translated message. The message
 * tells apart a lock file that could not be opened from a lock that another run already holds.
 */
#include "jobs/files/runlock.h"

#include "core/text.h"
#include "core/translation.h"

#include <QDir>

namespace corvane {

QString JobRunLock::LockFilePath(const QString& dataFolder, const QString& jobName)
{
    // Job names are unique regardless of case, so the lock is too.
    return QDir(dataFolder).filePath(jobName.toLower() + QStringLiteral(".lock"));
}

std::shared_ptr<JobRunLock> JobRunLock::Acquire(const QString& dataFolder, const QString& jobName, QString& refusal,
                                                const TextTranslator& tr)
{
    // An empty data folder falls back to the system temporary folder, so every caller passing an
    // empty one meets at the same lock file.
    const QString path = LockFilePath(dataFolder.isEmpty() ? QDir::tempPath() : dataFolder, jobName);
    platform::FileLock lock = platform::FileLock::TryAcquire(path);
    if (lock.state() == platform::FileLock::State::CannotOpen) {
        refusal = tr.Translate(QStringLiteral("Unable to create the file:")) + u' ' + path;
        return nullptr;
    }
    if (!lock.held()) {
        refusal = Format(tr.Translate(QStringLiteral("The job \"%s\" is already running in another window or program. "
                                                  "Please wait until it ends.")),
                         jobName);
        return nullptr;
    }
    return std::shared_ptr<JobRunLock>(new JobRunLock(std::move(lock)));
}

} // namespace corvane
