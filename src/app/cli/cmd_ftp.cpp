// "ftp-accounts list | add NAME ... | edit ID ... | remove ID | test ID"
#include "app/cli/cli.h"

#include "core/context.h"
#include "model/ftpaccounts.h"
#include "core/options.h"
#include "core/text.h"
#include "core/translation.h"
#include "storage/ftp_backend.h"

namespace corvane::cli {

namespace {

// Printed on every malformed call, alone or after the parser's own error text, so each verb shows
// the usage of the whole command family.
const char* kUsage =
    "Usage: corvane-cli ftp-accounts list\n"
    "       corvane-cli ftp-accounts add NAME --host H [--port P] [--user U] [--password-env VAR] [--active] [--ftps]\n"
    "       corvane-cli ftp-accounts edit ID [--name NAME] [--host H] [--port P] [--user U] [--password-env VAR]\n"
    "                                        [--active | --passive] [--ftps | --no-ftps]\n"
    "       corvane-cli ftp-accounts remove ID | test ID";

// Turns the typed ID into the account's position in the saved list. A non-number or an unknown ID
// prints its own message and gives nullopt, so callers return kExitRefused without printing again;
// for example "abc" fails toInt and is reported without any lookup.
std::optional<int> AccountIndex(CliContext& ctx, const QString& idText)
{
    bool ok = false;
    const int id = idText.toInt(&ok);
    const int index = ok ? FindFTPAccountIndex(CurrentOptions(ctx).FTPAccounts, id) : -1;
    if (index < 0) {
        ctx.err << Format(ctx.Translate(QStringLiteral("There is no FTP account with the ID %s.")), idText) << '\n';
        ctx.err.flush();
        return std::nullopt;
    }
    return index;
}


int List(CliContext& ctx)
{
    // Tab-separated with a header row, one line per saved account in list order.
    ctx.out << "ID\tName\tHost\tPort\tMode\tFTPS\n";
    for (const TFTPAccount& a : CurrentOptions(ctx).FTPAccounts)
        ctx.out << a.ID << '\t' << a.AccName << '\t' << a.Host << '\t' << a.Port << '\t'
                << (a.PassiveMode ? "passive" : "active") << '\t' << (a.FTPS ? "yes" : "no") << '\n';
    ctx.out.flush();
    return kExitSuccess;
}

// Reads the flags shared by add and edit into `in`; false (after refusing) on a problem.
bool ReadFlags(CliContext& ctx, ArgParser& p, FtpAccountInput& in, bool editing, int& status)
{
    if (auto v = p.value(QStringLiteral("--name")))
        in.AccName = *v;
    if (auto v = p.value(QStringLiteral("--host")))
        in.Host = *v;
    if (auto v = p.value(QStringLiteral("--port")))
        in.Port = *v;
    const std::optional<QString> user = p.value(QStringLiteral("--user"));
    if (user)
        in.Username = *user;
    const std::optional<QString> env = p.value(QStringLiteral("--password-env"));
    const bool active = p.flag(QStringLiteral("--active"));
    const bool passive = p.flag(QStringLiteral("--passive"));
    const bool ftps = p.flag(QStringLiteral("--ftps"));
    const bool noFtps = p.flag(QStringLiteral("--no-ftps"));
    // The parser's error is looked at only after every value and flag above has been asked for, so
    // a problem with any of them is caught here.
    if (!p.error().isEmpty()) {
        status = Refuse(ctx, p.error() + QLatin1Char('\n') + QLatin1String(kUsage));
        return false;
    }
    // Contradictory pairs are refused outright rather than letting one of them win.
    if ((active && passive) || (ftps && noFtps)) {
        status = Refuse(ctx, QLatin1String(kUsage));
        return false;
    }
    // With neither flag of a pair the field keeps what `in` already holds: the defaults of a fresh
    // input on add, the account's current value on edit.
    if (active)
        in.PassiveMode = false;
    if (passive)
        in.PassiveMode = true;
    if (ftps)
        in.FTPS = true;
    if (noFtps)
        in.FTPS = false;
    // A new account with a user asks for the password; an edit changes it only when told to.
    if (env || (!editing && user && !user->isEmpty())) {
        const std::optional<QString> secret =
            ReadSecret(ctx, env.value_or(QString()), ctx.Translate(QStringLiteral("FTP password:")) + QLatin1Char(' '));
        // A missing secret ends the command with kExitRefused and no Refuse message of its own.
        if (!secret) {
            status = kExitRefused;
            return false;
        }
        in.Password = *secret;
    }
    return true;
}

int Add(CliContext& ctx, const QStringList& args)
{
    ArgParser p(args, ctx.engine.translator);
    FtpAccountInput in;
    int status = kExitSuccess;
    if (!ReadFlags(ctx, p, in, false, status))
        return status;
    const QStringList rest = p.positional();
    if (rest.size() != 1)
        return Refuse(ctx, QLatin1String(kUsage));
    // The positional NAME replaces any --name value that ReadFlags took for add.
    in.AccName = rest.first();
    QString error;
    TOptions options = CurrentOptions(ctx);
    // The account is added to a copy of the options, which is saved only when the add succeeded;
    // the new ID alone is printed on stdout.
    const auto id = AddFTPAccount(options, in, ctx.engine.translator, &error);
    if (!id)
        return Refuse(ctx, error);
    if (const int saved = SaveOptionsOrRefuse(ctx, std::move(options)); saved != kExitSuccess)
        return saved;
    ctx.out << *id << '\n';
    ctx.out.flush();
    return kExitSuccess;
}

int Edit(CliContext& ctx, const QStringList& args)
{
    // The ID must be the first word; everything after it is parsed as flags.
    if (args.isEmpty() || args.first().startsWith(QLatin1String("--")))
        return Refuse(ctx, QLatin1String(kUsage));
    ArgParser p(args.mid(1), ctx.engine.translator);
    // The ID is resolved before ReadFlags runs, so an unknown ID is refused before any password is
    // asked for.
    const auto index = AccountIndex(ctx, args.first());
    if (!index)
        return kExitRefused;
    TOptions options = CurrentOptions(ctx);
    const TFTPAccount current = options.FTPAccounts[*index];
    // Seeded from the saved account so flags not given keep their values; the port goes in as
    // text, and the password is left as nullopt, which ReadFlags on edit fills only when
    // --password-env is given.
    FtpAccountInput in{current.AccName, current.Host, QString::number(current.Port), current.Username, std::nullopt,
                       current.PassiveMode, current.FTPS};
    int status = kExitSuccess;
    if (!ReadFlags(ctx, p, in, true, status))
        return status;
    if (!p.positional().isEmpty())
        return Refuse(ctx, QLatin1String(kUsage));
    QString error;
    // The edit is keyed by the account's ID, not by its list position.
    if (!EditFTPAccount(options, current.ID, in, ctx.engine.translator, &error))
        return Refuse(ctx, error);
    return SaveOptionsOrRefuse(ctx, std::move(options));
}

int Remove(CliContext& ctx, const QStringList& args)
{
    if (args.size() != 1)
        return Refuse(ctx, QLatin1String(kUsage));
    const auto index = AccountIndex(ctx, args.first());
    if (!index)
        return kExitRefused;
    TOptions options = CurrentOptions(ctx);
    RemoveFTPAccount(options, options.FTPAccounts[*index].ID);
    return SaveOptionsOrRefuse(ctx, std::move(options));
}

int Test(CliContext& ctx, const QStringList& args)
{
    if (args.size() != 1)
        return Refuse(ctx, QLatin1String(kUsage));
    const auto index = AccountIndex(ctx, args.first());
    if (!index)
        return kExitRefused;
    const TOptions options = CurrentOptions(ctx);
    const FtpAccountTestResult r = TestFTPAccount(ctx.engine, options.FTPAccounts[*index], options.Proxy);
    (r.ok ? ctx.out : ctx.err) << r.message << '\n';
    // A success message goes to stdout and a failure to stderr; both streams are flushed since
    // either may have been written.
    ctx.out.flush();
    ctx.err.flush();
    // A failed test exits with kExitFinishedWithErrors, while an unknown ID above gives
    // kExitRefused.
    return r.ok ? kExitSuccess : kExitFinishedWithErrors;
}

} // namespace

int CmdFtpAccounts(CliContext& ctx, const QStringList& args)
{
    if (args.isEmpty())
        return Refuse(ctx, QLatin1String(kUsage));
    const QString verb = args.first();
    const QStringList rest = args.mid(1);
    // "list" takes no further words; "list x" falls through to the usage refusal, as does any
    // unknown verb.
    if (verb == QLatin1String("list") && rest.isEmpty())
        return List(ctx);
    if (verb == QLatin1String("add"))
        return Add(ctx, rest);
    if (verb == QLatin1String("edit"))
        return Edit(ctx, rest);
    if (verb == QLatin1String("remove"))
        return Remove(ctx, rest);
    if (verb == QLatin1String("test"))
        return Test(ctx, rest);
    return Refuse(ctx, QLatin1String(kUsage));
}

} // namespace corvane::cli
