#include "jobs/files/runlock.h"

#include "core/text.h"
#include "core/translation.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace corvane {

QString JobRunLock::LockFilePath(const QString& dataFolder, const QString& jobName)
{
    // Job names are unique regardless of case, so the lock is too.
    return QDir(dataFolder).filePath(jobName.toLower() + QStringLiteral(".lock"));
}

std::shared_ptr<JobRunLock> JobRunLock::Acquire(const QString& dataFolder, const QString& jobName, QString& refusal,
                                                const TextTranslator& tr)
{
    const QString path = LockFilePath(dataFolder.isEmpty() ? QDir::tempPath() : dataFolder, jobName);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        refusal = tr.Translate(QStringLiteral("Unable to create the file:")) + u' ' + path;
        return nullptr;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        refusal = Format(tr.Translate(QStringLiteral("The job \"%s\" is already running in another window or program. "
                                                  "Please wait until it ends.")),
                         jobName);
        return nullptr;
    }
    return std::shared_ptr<JobRunLock>(new JobRunLock(fd));
}

JobRunLock::~JobRunLock()
{
    if (fd_ >= 0)
        ::close(fd_);
}

} // namespace corvane
