// The command table of corvane-cli. Each command adds its declaration and one line below; the
// order of the lines is the order --help lists them in.
#include "app/cli/cli.h"

namespace corvane::cli {

// Each handler takes the shared CLI context and the words after the command name, and returns an
// int status.
int CmdOptions(CliContext& ctx, const QStringList& args);
int CmdList(CliContext& ctx, const QStringList& args);
int CmdShow(CliContext& ctx, const QStringList& args);
int CmdAdd(CliContext& ctx, const QStringList& args);
int CmdEdit(CliContext& ctx, const QStringList& args);
int CmdRename(CliContext& ctx, const QStringList& args);
int CmdDuplicate(CliContext& ctx, const QStringList& args);
int CmdMove(CliContext& ctx, const QStringList& args);
int CmdLanguage(CliContext& ctx, const QStringList& args);
int CmdOpen(CliContext& ctx, const QStringList& args);
int CmdHistory(CliContext& ctx, const QStringList& args);
int CmdLog(CliContext& ctx, const QStringList& args);
int CmdBackup(CliContext& ctx, const QStringList& args);
int CmdPoints(CliContext& ctx, const QStringList& args);
int CmdRestore(CliContext& ctx, const QStringList& args);
int CmdRemoveWithBackup(CliContext& ctx, const QStringList& args);
int CmdScheduler(CliContext& ctx, const QStringList& args);
int CmdFtpAccounts(CliContext& ctx, const QStringList& args);
int CmdTestEmail(CliContext& ctx, const QStringList& args);

// The table is a function-local static, built once on the first call. It is returned by reference,
// so the reference stays valid for the rest of the program.
const QList<CliCommand>& CommandTable()
{
    // Each entry pairs the command word with its handler and its --help line. The spacing inside
    // each help string lines up the descriptions into a column. The entries are in table order,
    // not in the order the handlers are declared above, so "options" follows "move" here.
    static const QList<CliCommand> table{
        {"list", CmdList, "list                      every job: name, kind, destination, state, last result"},
        {"show", CmdShow, "show NAME                 every setting of a job (passwords as set/not set)"},
        {"add", CmdAdd, "add NAME --kind files|image|apps [settings] [--run]   (settings: see below)"},
        {"edit", CmdEdit, "edit NAME [settings] [--run]   repeatable flags replace the whole list"},
        {"rename", CmdRename, "rename OLD NEW"},
        {"duplicate", CmdDuplicate, "duplicate NAME NEW        a copy of the settings, never run"},
        {"move", CmdMove, "move NAME up|down"},
        {"options", CmdOptions, "options show | set KEY VALUE | set-password KEY [--password-env VAR] | exclude-add DIR | exclude-remove DIR"},
        {"language", CmdLanguage, "language list | set CODE"},
        {"open", CmdOpen, "open PATH [--type local|network|ftp|cloud] [--user NAME --password-env VAR] [--account ID] [--service NAME]"},
        {"history", CmdHistory, "history NAME"},
        {"log", CmdLog, "log NAME [--all]"},
        {"backup", CmdBackup, "backup NAME"},
        {"points", CmdPoints, "points NAME"},
        {"restore", CmdRestore, "restore NAME --to DIR [--point N|latest] [--password-env VAR]"},
        {"remove", CmdRemoveWithBackup, "remove NAME [--with-backup]"},
        {"scheduler", CmdScheduler, "scheduler"},
        {"ftp-accounts", CmdFtpAccounts, "ftp-accounts list | add NAME --host H [--port P] [--user U] [--password-env VAR] [--active] [--ftps] | edit ID [same flags] | remove ID | test ID"},
        {"test-email", CmdTestEmail, "test-email                send the test message with the saved e-mail options"},
    };
    // Callers receive the same list on every call and cannot modify it.
    return table;
}

// Printed after the command list by --help: the longer explanations a command's line points to.
QString CommandsHelpFooter()
{
    // An empty result adds no text after the command list.
    return {};
}

} // namespace corvane::cli
