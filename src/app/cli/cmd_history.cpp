// "history NAME" and "log NAME [--all]": a job's history lines and its saved run logs, read the
// way the window's History and View Log commands read them.
#include "app/cli/cli.h"

#include "core/context.h"
#include "model/catalogue.h"
#include "core/text.h"
#include "core/translation.h"
#include "core/logtext.h"

#include <QFile>

namespace corvane::cli {

namespace {

// The job named by the one positional argument, loaded with the catalogue; refuses otherwise.
struct LoadedJob {
    std::unique_ptr<TJobCatalogue> catalogue;
    TJob* job = nullptr;
};

std::optional<LoadedJob> LoadNamedJob(CliContext& ctx, const QStringList& positional, const QString& usage, int& exit)
{
    if (positional.size() != 1) {
        exit = Refuse(ctx, usage);
        return std::nullopt;
    }
    LoadedJob loaded;
    loaded.catalogue = OpenCatalogue(ctx);
    loaded.job = loaded.catalogue->Find(positional.first().trimmed());
    if (!loaded.job) {
        exit = RefuseJobNotFound(ctx, positional.first());
        return std::nullopt;
    }
    return loaded;
}

// Prints one saved run log; false (message on stderr) when its file is gone.
bool PrintLogFile(CliContext& ctx, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ctx.err << ctx.Translate(QStringLiteral("Log file does not exist:")) << ' ' << path << Qt::endl;
        return false;
    }
    QByteArray bytes = file.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QString text = QString::fromUtf8(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    ctx.out << text;
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n')))
        ctx.out << '\n';
    ctx.out.flush();
    return true;
}

} // namespace

int CmdHistory(CliContext& ctx, const QStringList& args)
{
    ArgParser parser(args, ctx.engine.translator);
    const QStringList positional = parser.positional();
    if (!parser.error().isEmpty())
        return Refuse(ctx, parser.error());
    int exit = kExitSuccess;
    const auto loaded = LoadNamedJob(ctx, positional, QStringLiteral("Usage: corvane-cli history NAME"), exit);
    if (!loaded)
        return exit;
    for (const QString& line : loaded->job->BackupHistory)
        ctx.out << line << '\n';
    ctx.out.flush();
    return kExitSuccess;
}

int CmdLog(CliContext& ctx, const QStringList& args)
{
    ArgParser parser(args, ctx.engine.translator);
    const bool all = parser.flag(QStringLiteral("--all"));
    const QStringList positional = parser.positional();
    if (!parser.error().isEmpty())
        return Refuse(ctx, parser.error());
    int exit = kExitSuccess;
    const auto loaded = LoadNamedJob(ctx, positional, QStringLiteral("Usage: corvane-cli log NAME [--all]"), exit);
    if (!loaded)
        return exit;
    const TJob& job = *loaded->job;
    if (job.LogList.isEmpty())
        return Refuse(ctx, ctx.Translate(QStringLiteral("The job has no saved logs.")));

    const QString root = CurrentOptions(ctx).Logging.PathForLogFiles;
    auto pathOf = [&](const QString& entry) {
        return GetLogFilePath(root, job.stJobName, entry + QStringLiteral(".txt"));
    };
    if (!all)
        return PrintLogFile(ctx, pathOf(job.LogList.last())) ? kExitSuccess : kExitRefused;

    // Every saved log, oldest first, each under its caption; a missing one is reported and the
    // others are still shown.
    bool everyOne = true;
    for (const QString& entry : job.LogList) {
        ctx.out << "==> " << LogEntryCaption(entry) << " <==\n";
        everyOne = PrintLogFile(ctx, pathOf(entry)) && everyOne;
    }
    return everyOne ? kExitSuccess : kExitRefused;
}

} // namespace corvane::cli
