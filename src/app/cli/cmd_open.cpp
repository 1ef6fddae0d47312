// "open PATH [--type local|network|ftp|cloud] [--user NAME --password-env VAR] [--account ID]
//  [--service NAME]": adds a job to the catalogue from the copy of its job file on a storage.
#include "app/cli/cli.h"

#include "engine/engine.h"
#include "core/context.h"
#include "model/catalogue.h"
#include "core/text.h"
#include "core/translation.h"
#include "jobs/jobkinds.h"
#include "storage/jobstorage.h"

#include <future>

namespace corvane::cli {

// Reads the options, builds a TOpenFromStorageRequest for the chosen storage type, and checks the
// path. Only then does it start the engine, wait for the fetch, add the fetched job to the
// catalogue and print the job's name.
int CmdOpen(CliContext& ctx, const QStringList& args)
{
    ArgParser parser(args, ctx.engine.translator);
    // Without --type the path is treated as local storage. The local branch ignores --user,
    // --password-env, --account and --service.
    const QString type = parser.value(QStringLiteral("--type")).value_or(QStringLiteral("local"));
    const std::optional<QString> user = parser.value(QStringLiteral("--user"));
    const std::optional<QString> passwordEnv = parser.value(QStringLiteral("--password-env"));
    const std::optional<QString> account = parser.value(QStringLiteral("--account"));
    const std::optional<QString> service = parser.value(QStringLiteral("--service"));
    const QStringList positional = parser.positional();
    // Parser errors are checked only after every option has been read, so a bad option is reported
    // before the usage check on positional arguments.
    if (!parser.error().isEmpty())
        return Refuse(ctx, parser.error());
    if (positional.size() != 1)
        return Refuse(ctx, QStringLiteral("Usage: corvane-cli open PATH [--type local|network|ftp|cloud] [--user NAME "
                                          "--password-env VAR] [--account ID] [--service NAME]"));

    TOpenFromStorageRequest request;
    request.jobFilePath = positional.first();
    if (type == QLatin1String("local")) {
        request.type = dtLocalOrExternalDrive;
    } else if (type == QLatin1String("network")) {
        request.type = dtNetwork;
        request.networkUsername = user.value_or(QString());
        // A password is read only when the user name has non-blank text. A missing or
        // whitespace-only --user leaves both credentials empty. When ReadSecret yields nothing,
        // the command returns kExitRefused without printing a message of its own.
        if (!request.networkUsername.trimmed().isEmpty()) {
            const std::optional<QString> password = ReadSecret(ctx, passwordEnv.value_or(QString()),
                                                               ctx.Translate(QStringLiteral("Password:")) + QLatin1Char(' '));
            if (!password)
                return kExitRefused;
            request.networkPassword = *password;
        }
    } else if (type == QLatin1String("ftp") || type == QLatin1String("cloud")) {
        // Both the FTP and cloud types reject backslashes in the path, before their type-specific
        // checks run.
        if (request.jobFilePath.contains(QChar(u'\\')))
            return Refuse(ctx, ctx.Translate(QStringLiteral("The path cannot contain the \\ character.")));
        if (type == QLatin1String("ftp")) {
            bool ok = false;
            request.type = dtFTP;
            // A missing --account becomes an empty string, which fails toInt, so the usage line is
            // printed. "7" gives account 7, and "abc" is refused.
            request.ftpAccountID = account.value_or(QString()).toInt(&ok);
            if (!ok)
                return Refuse(ctx, QStringLiteral("Usage: corvane-cli open PATH --type ftp --account ID"));
        } else {
            request.type = dtCloud;
            // The cloud service name is taken as given; an empty name is not rejected here.
            request.cloudServiceName = service.value_or(QString());
        }
    } else {
        return Refuse(ctx, Format(ctx.Translate(QStringLiteral("Unknown storage type: %s")), type));
    }
    const QString ext = ctx.engine.config.remoteJobFileExtension;
    // The extension is only required to appear somewhere in the path. The error message shows it
    // as a wildcard pattern, for example "*" followed by the extension.
    if (!request.jobFilePath.contains(ext))
        return Refuse(ctx, Format(ctx.Translate(QStringLiteral("The path must name a job file (%s).")), QStringLiteral("*") + ext));

    // The engine is started only after all argument checks have passed, so invalid input never
    // reaches it.
    Engine& engine = RunEngine(ctx);
    // The warning comes from the worker; it is printed once the worker is done.
    QStringList warnings;
    // Both callbacks capture locals by reference. That is valid because future.get() below blocks
    // this thread until the completion callback has set the promise.
    std::promise<Result<std::unique_ptr<TJob>>> promise;
    auto future = promise.get_future();
    engine.OpenFromStorage(
        request, [&warnings](const QString& warning) { warnings.append(warning); },
        [&promise](Result<std::unique_ptr<TJob>> fetched) { promise.set_value(std::move(fetched)); });
    Result<std::unique_ptr<TJob>> fetched = future.get();
    for (const QString& warning : warnings)
        ctx.err << warning << Qt::endl;
    if (!fetched)
        return Refuse(ctx, fetched.status().message());
    // Ownership of the fetched job moves into AddOpenedJob. A catalogue refusal is reported with
    // its own message.
    const TCatalogueResult result = engine.AddOpenedJob(std::move(fetched).value());
    if (!result.ok)
        return Refuse(ctx, result.message);
    // The printed name is derived from the request and the extension, not read from the fetched
    // job.
    ctx.out << Format(ctx.Translate(QStringLiteral("Job is open: \"%s\".")), DestinationForJobFile(request, ext).jobName) << Qt::endl;
    return kExitSuccess;
}

} // namespace corvane::cli
