// "backup", "points", "restore", "remove --with-backup" and "scheduler": running a job's backups
// and restores without a window, for servers, scripts and the tests.
#include "app/cli/cli.h"

#include "core/context.h"
#include "core/text.h"
#include "core/translation.h"
#include "engine/engine.h"
#include "platform/console.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <atomic>
#include <chrono>
#include <future>
#include <cstdio>
#include <mutex>

namespace corvane::cli {

namespace {

// Ctrl-C and SIGTERM ask the running job to cancel instead of killing the process, so the
// storage is left as a cancelled run leaves it.
using StopSignals = platform::StopSignalWatcher;

// One progress line on stderr whenever the current item changes; the engine already keeps
// the snapshots to about ten a second, and an unchanged item is repeated once a second.
class StderrProgress final : public ProgressSink {
public:
    void OnProgress(const ProgressSnapshot& s) override
    {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        std::lock_guard g(lock_);
        if (s.currentPath.isEmpty() || (s.currentPath == last_ && now - lastAt_ < 1000))
            return;
        last_ = s.currentPath;
        lastAt_ = now;
        std::fprintf(stderr, "[%lld files, %3d%%] %s\n", static_cast<long long>(s.filesDone), s.filePercent,
                     s.currentPath.toLocal8Bit().constData());
    }

private:
    std::mutex lock_;
    QString last_;
    qint64 lastAt_ = 0;
};

// Runs an engine operation that completes on a worker and waits for its result, as the
// window would wait for the queued call.
template <typename T, typename Start>
T Await(Start start)
{
    std::promise<T> promise;
    std::future<T> future = promise.get_future();
    start([&promise](T value) { promise.set_value(std::move(value)); });
    return future.get();
}

void PrintEventsLog(CliContext& ctx)
{
    for (const QString& line : ctx.engine.events.Flush())
        ctx.err << line << '\n';
    ctx.err.flush();
}

// Waits until the job is idle and its worker gone; a stop signal cancels the run once, and the
// wait goes on until the run has ended cleanly.
void WaitForRun(CliContext& ctx, Engine& engine, TJob& job, const StopSignals& signals)
{
    bool cancelAsked = false;
    while (job.WorkerThreadRunning() || job.JobStatus.load() != jsNone) {
        if (signals.requested() && !cancelAsked) {
            cancelAsked = true;
            (void)engine.Cancel(job.stJobName);
        }
        PrintEventsLog(ctx);
        QThread::msleep(50);
    }
    job.WaitForWorkerThread();
}

// The password question of a restore, answered on the terminal (or from the named variable)
// while the worker waits.
class TerminalPrompt final : public UserPrompt {
public:
    TerminalPrompt(CliContext& ctx, QString envVarName) : ctx_(ctx), envVarName_(std::move(envVarName)) {}
    std::optional<QString> AskPassword(const QString&, const QString& prompt) override
    {
        return ReadSecret(ctx_, envVarName_, prompt);
    }

private:
    CliContext& ctx_;
    QString envVarName_;
};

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

// The named job of the engine's catalogue, or a refusal.
TJob* NamedJob(CliContext& ctx, Engine& engine, const QString& name, int& exit)
{
    TJob* job = engine.Find(name);
    if (!job)
        exit = RefuseJobNotFound(ctx, name);
    return job;
}

} // namespace

int CmdBackup(CliContext& ctx, const QStringList& args)
{
    ArgParser parser(args, ctx.engine.translator);
    QString name;
    if (const int bad = OneName(ctx, parser, QStringLiteral("backup NAME"), name); bad != kExitSuccess)
        return bad;
    Engine& engine = RunEngine(ctx);
    int exit = kExitSuccess;
    TJob* job = NamedJob(ctx, engine, name, exit);
    if (!job)
        return exit;
    engine.SetProgressSink(std::make_shared<StderrProgress>());
    StopSignals signals;
    if (const Status started = engine.StartBackup(name); !started)
        return Refuse(ctx, started.message());
    WaitForRun(ctx, engine, *job, signals);
    PrintEventsLog(ctx);
    ctx.out << job->LastFinalLine << Qt::endl;
    return ExitStatusOf(*job);
}

int CmdPoints(CliContext& ctx, const QStringList& args)
{
    ArgParser parser(args, ctx.engine.translator);
    QString name;
    if (const int bad = OneName(ctx, parser, QStringLiteral("points NAME"), name); bad != kExitSuccess)
        return bad;
    Engine& engine = RunEngine(ctx);
    int exit = kExitSuccess;
    if (!NamedJob(ctx, engine, name, exit))
        return exit;
    const TRestorePoints points =
        Await<TRestorePoints>([&](Engine::Done<TRestorePoints> done) { engine.ReadRestorePoints(name, std::move(done)); });
    if (!points.ok)
        return Refuse(ctx, points.error);
    for (qsizetype i = 0; i < points.texts.size(); ++i)
        ctx.out << (i + 1) << ' ' << points.texts.at(i) << '\n';
    ctx.out.flush();
    // Only listed: nothing of this counts as a restore.
    engine.ReleaseRestoreChoice(name);
    return kExitSuccess;
}

int CmdRestore(CliContext& ctx, const QStringList& args)
{
    ArgParser parser(args, ctx.engine.translator);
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
        return Refuse(ctx, ctx.Translate(QStringLiteral("Unable to create the directory:")) + u' ' + output);

    Engine& engine = RunEngine(ctx);
    int exit = kExitSuccess;
    TJob* job = NamedJob(ctx, engine, name, exit);
    if (!job)
        return exit;
    const TRestorePoints points =
        Await<TRestorePoints>([&](Engine::Done<TRestorePoints> done) { engine.ReadRestorePoints(name, std::move(done)); });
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
            engine.CancelRestoreChoice(name);
            return Refuse(ctx, Format(ctx.Translate(QStringLiteral("There is no restore point %s.")),
                                      point.value_or(QStringLiteral("latest"))));
        }
        job->AddLogLine(job->TranslateForJob(QStringLiteral("Chosen restore point:")) + u' ' + points.texts.at(index));
    }

    engine.SetProgressSink(std::make_shared<StderrProgress>());
    StopSignals signals;
    if (const Status started =
            engine.StartRestore(name, output, index, std::make_shared<TerminalPrompt>(ctx, passwordEnv.value_or(QString())));
        !started)
        return Refuse(ctx, started.message());
    WaitForRun(ctx, engine, *job, signals);
    PrintEventsLog(ctx);
    ctx.out << job->LastFinalLine << Qt::endl;
    return ExitStatusOf(*job);
}

int CmdRemoveWithBackup(CliContext& ctx, const QStringList& args)
{
    ArgParser parser(args, ctx.engine.translator);
    const bool withBackup = parser.flag(QStringLiteral("--with-backup"));
    QString name;
    if (const int bad = OneName(ctx, parser, QStringLiteral("remove NAME [--with-backup]"), name); bad != kExitSuccess)
        return bad;
    Engine& engine = RunEngine(ctx);
    int exit = kExitSuccess;
    TJob* job = NamedJob(ctx, engine, name, exit);
    if (!job)
        return exit;
    if (withBackup && job->LastJobResult.EndTime.load() != 0) {
        const Status removed =
            Await<Status>([&](Engine::Done<Status> done) { engine.RemoveBackups(name, std::move(done)); });
        if (!removed) {
            PrintEventsLog(ctx);
            for (const QString& line : job->LastJobResult.Log)
                ctx.err << line << '\n';
            return Refuse(ctx, ctx.Translate(QStringLiteral("Unable to remove the backup from the storage.")));
        }
    }
    const TCatalogueResult removed = engine.RemoveJob(name);
    if (!removed.ok)
        return Refuse(ctx, removed.message);
    return kExitSuccess;
}

int CmdScheduler(CliContext& ctx, const QStringList& args)
{
    ArgParser parser(args, ctx.engine.translator);
    if (!parser.positional().isEmpty() || !parser.error().isEmpty())
        return Refuse(ctx, parser.error().isEmpty() ? QStringLiteral("scheduler") : parser.error());
    Engine& engine = RunEngine(ctx, /*blockSleep=*/true);
    StopSignals signals;
    ctx.err << Format(ctx.Translate(QStringLiteral("The scheduler is running with %s jobs. Press Ctrl-C to stop.")),
                      QString::number(engine.Catalogue().Count()))
            << Qt::endl;
    while (!signals.requested()) {
        const TTickReport report = engine.Tick();
        for (const QString& line : report.EventsLogLines)
            ctx.err << line << '\n';
        ctx.err.flush();
        // Wake just after the next whole second, so a start set for a second is seen in it.
        const qint64 ms = QDateTime::currentMSecsSinceEpoch() % 1000;
        for (qint64 left = 1000 - ms + 20; left > 0 && !signals.requested(); left -= 50)
            QThread::msleep(static_cast<unsigned long>(std::min<qint64>(left, 50)));
    }
    // As quitting the desktop program: cancel what runs and give it up to 5 seconds.
    ctx.engine.flags.closing = true;
    TJobCatalogue& catalogue = engine.Catalogue();
    for (int i = 0; i < catalogue.Count(); ++i) {
        if (catalogue.Job(i).JobStatus.load() != jsNone)
            catalogue.Job(i).Cancel();
    }
    const qint64 deadline = QDateTime::currentMSecsSinceEpoch() + 5000;
    while (engine.Busy() && QDateTime::currentMSecsSinceEpoch() < deadline)
        QThread::msleep(50);
    PrintEventsLog(ctx);
    if (engine.Busy())
        std::_Exit(kExitRefused); // the workers are not waited for beyond the grace time
    return kExitSuccess;
}

} // namespace corvane::cli
