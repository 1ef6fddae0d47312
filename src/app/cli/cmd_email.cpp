// "test-email": the test message with the saved e-mail and proxy options.
#include "app/cli/cli.h"

#include "core/context.h"
#include "core/options.h"
#include "reporting/email.h"

namespace corvane::cli {

int CmdTestEmail(CliContext& ctx, const QStringList& args)
{
    // The command takes no arguments; any extra word is refused before the saved e-mail and proxy
    // options are read.
    if (!args.isEmpty())
        return Refuse(ctx, QStringLiteral("Usage: corvane-cli test-email"));
    const TOptions options = CurrentOptions(ctx);
    const TestEmailOutcome r = SendTestEmail(ctx.engine, options.Email, options.Proxy);
    if (r.kind == TestEmailOutcome::Kind::Sent) {
        ctx.out << r.message << '\n';
        ctx.out.flush();
        return kExitSuccess;
    }
    ctx.err << r.message << '\n';
    // The help text and its link follow the message only when the outcome asks for them.
    if (r.showGmailHelp)
        ctx.err << '\n' << r.gmailHelpText << '\n' << r.gmailHelpUrl << '\n';
    ctx.err.flush();
    // Options the sender judged invalid exit with kExitRefused; every other outcome that is not
    // Sent exits with kExitFinishedWithErrors.
    return r.kind == TestEmailOutcome::Kind::InvalidSettings ? kExitRefused : kExitFinishedWithErrors;
}

} // namespace corvane::cli
