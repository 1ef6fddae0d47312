// "backup", "points", "restore", "remove --with-backup" and "scheduler": running a job's backups
// and restores without a window, for servers, scripts and the tests.
#include "app/cli/cli.h"

#include "core/appstate.h"
#include "core/catalogue.h"
#include "core/text.h"
#include "core/translation.h"
#include "jobs/files/job_files.h"
#include "jobs/files/restorerun.h"
#include "jobs/jobkinds.h"
#include "platform/console.h"
#include "platform/elevation.h"
#include "platform/sleepinhibit.h"
#include "reporting/eventslog.h"
#include "schedule/dispatcher.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>

namespace corvane::cli {

namespace {

// One progress line on stderr whenever the current item changes (at most ten a second).
class StderrProgress final : public JobProgressObserver {
public:
    void JobProgress(TJob& job) override
    {
        const QString path = job.CurrentFileOperationPath();
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        std::lock_guard g(lock_);
        if (path.isEmpty() || (path == last_ && now - lastAt_ < 1000) || now - lastAt_ < 100)
            return;
        last_ = path;
        lastAt_ = now;
        std::fprintf(stderr, "[%lld files, %3d%%] %s\n", static_cast<long long>(job.CurrentBackupFilesProcessed.load()),
                     job.CurrentFileOperationProgress.load(), path.toLocal8Bit().constData());
    }

private:
    std::mutex lock_;
    QString last_;
    qint64 lastAt_ = 0;
};

struct NamedJob {
    std::unique_ptr<TJobCatalogue> catalogue;
    TJob* job = nullptr;
    int index = -1;
};

std::optional<NamedJob> FindJob(CliContext& ctx, const QString& name, int& exit)
{
    NamedJob found;
    found.catalogue = std::make_unique<TJobCatalogue>(
        ctx.dataFolder, [](TJobKind kind, const QString& n) { return MakeJob(kind, n); });
    found.catalogue->LoadJobsListAndJobs();
    found.index = found.catalogue->IndexOf(name.trimmed());
    if (found.index < 0) {
        exit = Refuse(ctx, Format(Translate(QStringLiteral("Job \"%s\" not found.")), name));
        return std::nullopt;
    }
    found.job = &found.catalogue->Job(found.index);
    return found;
}

TJob_FilesAndFolders* AsFilesJob(CliContext& ctx, TJob& job, int& exit)
{
    if (job.Kind() != TJobKind::FilesAndFolders) {
        exit = Refuse(ctx, Format(Translate(QStringLiteral("The job \"%s\" is not a files-and-folders job.")),
                                  job.stJobName));
        return nullptr;
    }
    return static_cast<TJob_FilesAndFolders*>(&job);
}

// Waits for the job's worker; a stop signal cancels the run once, and the wait goes on until
// the run has ended cleanly: the storage is left as a cancelled run leaves it, never killed
// mid-write.
void WaitForRun(TJob& job, const platform::StopSignalWatcher& signals)
{
    bool cancelAsked = false;
    while (job.WorkerThreadRunning() || job.JobStatus.load() != jsNone) {
        if (signals.requested() && !cancelAsked) {
            cancelAsked = true;
            job.Cancel();
        }
        for (const QString& line : FlushEventsLog())
            std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
        QThread::msleep(50);
    }
    job.WaitForWorkerThread();
}

int ExitStatusOf(const TJob& job)
{
    if (job.LastJobResult.Cancelled)
        return kExitRefused;
    if (job.LastJobResult.ErrorsCount > 0 || job.LastJobResult.WarningsCount > 0)
        return kExitFinishedWithErrors;
    return kExitSuccess;
}

int OneName(CliContext& ctx, ArgParser& parser, const QString& usage, QString& name)
{
    const QStringList positional = parser.positional();
    if (!parser.error().isEmpty())
        return Refuse(ctx, parser.error());
    if (positional.size() != 1)
        return Refuse(ctx, usage);
    name = positional.first();
    return kExitSuccess;
}

} // namespace

int CmdBackup(CliContext& ctx, const QStringList& args)
{
    ArgParser parser(args);
    QString name;
    if (const int bad = OneName(ctx, parser, QStringLiteral("backup NAME"), name); bad != kExitSuccess)
        return bad;
    int exit = kExitSuccess;
    std::optional<NamedJob> found = FindJob(ctx, name, exit);
    if (!found)
        return exit;
    TJob& job = *found->job;
    job.SetProgressObserver(std::make_shared<StderrProgress>());
    platform::StopSignalWatcher signals;
    if (job.Kind() == TJobKind::FilesAndFolders) {
        QString refusal;
        if (!static_cast<TJob_FilesAndFolders&>(job).StartBackup(refusal))
            return Refuse(ctx, refusal);
    } else {
        job.Backup();
    }
    WaitForRun(job, signals);
    for (const QString& line : FlushEventsLog())
        ctx.err << line << '\n';
    ctx.err.flush();
    QString finalLine = job.LastJobResult.Log.isEmpty() ? QString() : job.LastJobResult.Log.last();
    if (job.Kind() == TJobKind::FilesAndFolders)
        finalLine = static_cast<TJob_FilesAndFolders&>(job).LastFinalLine;
    ctx.out << finalLine << Qt::endl;
    return ExitStatusOf(job);
}

int CmdPoints(CliContext& ctx, const QStringList& args)
{
    ArgParser parser(args);
    QString name;
    if (const int bad = OneName(ctx, parser, QStringLiteral("points NAME"), name); bad != kExitSuccess)
        return bad;
    int exit = kExitSuccess;
    std::optional<NamedJob> found = FindJob(ctx, name, exit);
    if (!found)
        return exit;
    TJob_FilesAndFolders* job = AsFilesJob(ctx, *found->job, exit);
    if (!job)
        return exit;
    const TRestorePoints points = ReadRestorePoints(*job);
    if (!points.ok)
        return Refuse(ctx, points.error);
    for (qsizetype i = 0; i < points.texts.size(); ++i)
        ctx.out << (i + 1) << ' ' << points.texts.at(i) << '\n';
    ctx.out.flush();
    // Only listed: nothing of this counts as a restore.
    job->DeleteTempFiles();
    job->RunLock.reset();
    job->JobStatus = jsNone;
    return kExitSuccess;
}

int CmdRestore(CliContext& ctx, const QStringList& args)
{
    ArgParser parser(args);
    const std::optional<QString> to = parser.value(QStringLiteral("--to"));
    const std::optional<QString> point = parser.value(QStringLiteral("--point"));
    const std::optional<QString> passwordEnv = parser.value(QStringLiteral("--password-env"));
    const QString usage = QStringLiteral("restore NAME --to DIR [--point N|latest] [--password-env VAR]");
    QString name;
    if (const int bad = OneName(ctx, parser, usage, name); bad != kExitSuccess)
        return bad;
    if (!to || to->isEmpty())
        return Refuse(ctx, usage);
    const QString output = QDir::cleanPath(QDir::current().absoluteFilePath(*to));
    if (!QDir().mkpath(output) || !QFileInfo(output).isDir())
        return Refuse(ctx, Translate(QStringLiteral("Unable to create the directory:")) + u' ' + output);

    int exit = kExitSuccess;
    std::optional<NamedJob> found = FindJob(ctx, name, exit);
    if (!found)
        return exit;
    TJob_FilesAndFolders* job = AsFilesJob(ctx, *found->job, exit);
    if (!job)
        return exit;
    const TRestorePoints points = ReadRestorePoints(*job);
    if (!points.ok)
        return Refuse(ctx, points.error);

    int index = -1;
    if (!points.synchronization) {
        index = static_cast<int>(points.lines.size()) - 1;
        if (point && *point != QStringLiteral("latest")) {
            bool ok = false;
            const int n = point->toInt(&ok);
            index = ok ? n - 1 : -2;
        }
        if (index < 0 || index >= points.lines.size()) {
            CancelRestoreChoice(*job);
            return Refuse(ctx, Format(Translate(QStringLiteral("There is no restore point %s.")),
                                      point.value_or(QStringLiteral("latest"))));
        }
        job->AddLogLine(Translate(QStringLiteral("Chosen restore point:")) + u' ' + points.texts.at(index));
    }

    job->SetProgressObserver(std::make_shared<StderrProgress>());
    platform::StopSignalWatcher signals;
    // Asked at most once per run, on the worker; the main thread only waits meanwhile.
    TPasswordQuestion ask = [&ctx, passwordEnv](const QString&, const QString& prompt) -> std::optional<QString> {
        return ReadSecret(ctx, passwordEnv.value_or(QString()), prompt);
    };
    StartRestore(*job, output, index, std::move(ask));
    WaitForRun(*job, signals);
    for (const QString& line : FlushEventsLog())
        ctx.err << line << '\n';
    ctx.err.flush();
    ctx.out << job->LastFinalLine << Qt::endl;
    return ExitStatusOf(*job);
}

int CmdRemoveWithBackup(CliContext& ctx, const QStringList& args)
{
    ArgParser parser(args);
    const bool withBackup = parser.flag(QStringLiteral("--with-backup"));
    QString name;
    if (const int bad = OneName(ctx, parser, QStringLiteral("remove NAME [--with-backup]"), name); bad != kExitSuccess)
        return bad;
    int exit = kExitSuccess;
    std::optional<NamedJob> found = FindJob(ctx, name, exit);
    if (!found)
        return exit;
    if (withBackup && found->job->LastJobResult.EndTime.load() != 0 && !found->job->Remove()) {
        for (const QString& line : FlushEventsLog())
            ctx.err << line << '\n';
        for (const QString& line : found->job->LastJobResult.Log)
            ctx.err << line << '\n';
        return Refuse(ctx, Translate(QStringLiteral("Unable to remove the backup from the storage.")));
    }
    const TCatalogueResult removed = found->catalogue->Remove(found->index);
    if (!removed.ok)
        return Refuse(ctx, removed.message);
    return kExitSuccess;
}

namespace {

class HeadlessHost final : public SchedulerHost {};

} // namespace

int CmdScheduler(CliContext& ctx, const QStringList& args)
{
    ArgParser parser(args);
    if (!parser.positional().isEmpty() || !parser.error().isEmpty())
        return Refuse(ctx, parser.error().isEmpty() ? QStringLiteral("scheduler") : parser.error());
    TJobCatalogue catalogue(ctx.dataFolder, [](TJobKind kind, const QString& n) { return MakeJob(kind, n); });
    catalogue.LoadJobsListAndJobs();
    std::unique_ptr<platform::SleepInhibitor> sleep = platform::CreateSystemSleepInhibitor();
    std::unique_ptr<platform::ElevationLauncher> elevation = platform::CreateNoElevationLauncher();
    HeadlessHost host;
    Dispatcher dispatcher(systemClock(), *sleep, *elevation, host);
    catalogue.SetTickRunningProbe([&dispatcher] { return dispatcher.TickInProgress(); });
    platform::StopSignalWatcher signals;
    ctx.err << Format(Translate(QStringLiteral("The scheduler is running with %s jobs. Press Ctrl-C to stop.")),
                      QString::number(catalogue.Count()))
            << Qt::endl;
    std::vector<TJob*> jobs;
    auto collect = [&] {
        jobs.clear();
        for (int i = 0; i < catalogue.Count(); ++i)
            jobs.push_back(&catalogue.Job(i));
    };
    while (!signals.requested()) {
        collect();
        const TTickReport report = dispatcher.Tick(std::span<TJob* const>(jobs));
        for (const QString& line : report.EventsLogLines)
            ctx.err << line << '\n';
        ctx.err.flush();
        // Wake just after the next whole second, so a start set for a second is seen in it.
        const qint64 ms = QDateTime::currentMSecsSinceEpoch() % 1000;
        for (qint64 left = 1000 - ms + 20; left > 0 && !signals.requested(); left -= 50)
            QThread::msleep(static_cast<unsigned long>(std::min<qint64>(left, 50)));
    }
    // As quitting the desktop program: cancel what runs and give it up to 5 seconds.
    App().ApplicationIsClosing = true;
    collect();
    for (TJob* job : jobs) {
        if (job->JobStatus.load() != jsNone)
            job->Cancel();
    }
    const qint64 deadline = QDateTime::currentMSecsSinceEpoch() + 5000;
    for (;;) {
        bool busy = false;
        for (TJob* job : jobs)
            busy = busy || job->WorkerThreadRunning();
        if (!busy || QDateTime::currentMSecsSinceEpoch() >= deadline)
            break;
        QThread::msleep(50);
    }
    for (const QString& line : FlushEventsLog())
        ctx.err << line << '\n';
    ctx.err.flush();
    bool stillRunning = false;
    for (TJob* job : jobs)
        stillRunning = stillRunning || job->WorkerThreadRunning();
    if (stillRunning)
        std::_Exit(kExitRefused); // the workers are not waited for beyond the grace time
    return kExitSuccess;
}

} // namespace corvane::cli
