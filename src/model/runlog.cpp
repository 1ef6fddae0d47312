// The run-log and history members of TJob: every run writes its lines through these, so the
// counts the cards and the e-mail report show always match the lines in the log.

#include "model/job.h"
#include "core/translation.h"
#include "core/context.h"
#include "core/logtext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace corvane {

namespace {

QString StampedLine(const TJob& job, const QString& text)
{
    return RunLogTimeStampText(job.clock().now()) + QStringLiteral(": ") + text;
}

} // namespace

void TJob::AddLogLine(const QString& message) { LastJobResult.Log.append(StampedLine(*this, message)); }

void TJob::AddLogError(const QString& message)
{
    LastJobResult.Log.append(StampedLine(*this, TranslateForJob(QStringLiteral("ERROR:")) + QLatin1Char(' ') + message));
    ++LastJobResult.ErrorsCount;
}

void TJob::AddLogWarning(const QString& message)
{
    LastJobResult.Log.append(StampedLine(*this, TranslateForJob(QStringLiteral("WARNING:")) + QLatin1Char(' ') + message));
    ++LastJobResult.WarningsCount;
}

void TJob::AddEventtoBackupHistory(const QString& strEvent, bool AppendToLastString)
{
    if (AppendToLastString && !BackupHistory.isEmpty())
        BackupHistory.last() += QLatin1Char(' ') + strEvent;
    else
        BackupHistory.append(DateTimeStampText(clock().now()) + QStringLiteral(": ") + strEvent);
    const qsizetype keep = std::max(0, JobOptions.Logging.MaxNumberOfLinesInHistory);
    if (BackupHistory.size() > keep)
        BackupHistory.remove(0, BackupHistory.size() - keep);
}

void TJob::RemoveOldLogs()
{
    const QString root = JobOptions.Logging.PathForLogFiles;
    auto fileOf = [&](const QString& entry) {
        return GetLogFilePath(root, stJobName, entry + QStringLiteral(".txt"));
    };
    // Entries whose files were deleted outside the program are dropped silently.
    for (qsizetype i = LogList.size() - 1; i >= 0; --i)
        if (!QFileInfo::exists(fileOf(LogList.at(i))))
            LogList.removeAt(i);

    const qsizetype keep = std::max(0, JobOptions.Logging.MaxNumberOfLogsForEachJob);
    while (LogList.size() > keep) {
        QFile file(fileOf(LogList.first()));
        // A file already gone (two runs in one second share a name) counts as removed.
        if (file.exists() && !file.remove()) {
            LastJobResult.Log.append(StampedLine(
                *this, TranslateForJob(QStringLiteral("ERROR:")) + QLatin1Char(' ') +
                           TranslateForJob(QStringLiteral("Unable to remove the old log files.")) +
                           QLatin1Char(' ') + file.errorString()));
            ++LastJobResult.ErrorsCount;
            return;
        }
        LogList.removeFirst();
    }
}

bool TJob::CreateRunLogFolder(bool forRestore)
{
    const QString folder = GetLogFilePath(JobOptions.Logging.PathForLogFiles, stJobName, QString());
    if (QFileInfo(folder).isDir() || QDir().mkpath(folder))
        return true;
    const QString text = forRestore ? TranslateForJob(QStringLiteral("Unable to create folder for log files:"))
                                    : TranslateForJob(QStringLiteral("Unable to create a folder for the log files:"));
    context().AddToEventsLog(text + QLatin1Char(' ') + folder);
    return false;
}

bool TJob::SaveRunLog(const QDateTime& workerStarted)
{
    const QString folder = GetLogFilePath(JobOptions.Logging.PathForLogFiles, stJobName, QString());
    if (!QFileInfo(folder).isDir())
        return false;
    const QString stamp = FileStampText(workerStarted);
    const QString path = GetLogFilePath(JobOptions.Logging.PathForLogFiles, stJobName, stamp + QStringLiteral(".txt"));
    if (!WriteLogLinesFile(path, LastJobResult.Log)) {
        // The run still ends normally; only the file is missing, so LogList does not name it.
        context().AddToEventsLog(TranslateForJob(QStringLiteral("Unable to save the log file:")) + QLatin1Char(' ') + path);
        RemoveOldLogs();
        return false;
    }
    LogList.append(stamp);
    RemoveOldLogs();
    return true;
}

} // namespace corvane
