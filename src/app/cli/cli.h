#pragma once
// The headless front end's frame: global flags, the command table, exit statuses and the small
// helpers every command shares. A command is one function with the signature of CliHandler,
// registered by one line in commands.cpp.

#include "core/options.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <memory>
#include <optional>

namespace corvane {
class Engine;
class EngineContext;
class JobFactory;
class TJobCatalogue;
class TextTranslator;
}

namespace corvane::cli {

struct HeadlessEngine;

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFinishedWithErrors = 1; // a run that ended with errors
inline constexpr int kExitRefused = 2;             // bad arguments or a refused command

struct CliContext {
    EngineContext& engine;   // the process-wide state main() owns
    JobFactory& jobs;        // makes the catalogue's job objects
    QString dataFolder;      // the --data-dir folder or the per-user default; the engine's data folder
    QTextStream& out;        // normal output (stdout)
    QTextStream& err;        // messages of refusals and failures (stderr)
    QString command;         // the command's name as typed
    std::shared_ptr<HeadlessEngine> runEngine; // made by the first RunEngine call

    // The interface language's text for `english`.
    QString Translate(const QString& english) const;
};

// The engine facade for the commands that run jobs, made on first use over the data folder's
// catalogue. Without a window there is no password prompt for elevation; `blockSleep` keeps
// the computer awake while jobs run (the scheduler loop).
Engine& RunEngine(CliContext& ctx, bool blockSleep = false);

using CliHandler = int (*)(CliContext& ctx, const QStringList& args);

struct CliCommand {
    const char* name;
    CliHandler handler;
    const char* help; // one line for --help, beginning with the command's usage
};

// Every command, in the order --help lists them (commands.cpp).
const QList<CliCommand>& CommandTable();
// Further help text printed after the command list (commands.cpp); may be empty.
QString CommandsHelpFooter();

// Prints `message` on stderr and returns kExitRefused; the usual way to refuse.
int Refuse(CliContext& ctx, const QString& message);

// A copy of the current options, to read or to change and then publish with SaveOptionsOrRefuse.
TOptions CurrentOptions(const CliContext& ctx);
// Publishes `options` as the program's options and saves them in the data folder; refuses with
// "Unable to save the options in ..." when the file cannot be written.
int SaveOptionsOrRefuse(CliContext& ctx, TOptions options);

// The catalogue of the data folder, loaded as the desktop program loads it at its start.
std::unique_ptr<TJobCatalogue> OpenCatalogue(CliContext& ctx);
// Refuses with "Job "NAME" not found.".
int RefuseJobNotFound(CliContext& ctx, const QString& name);

// A password for a command: from the environment variable `envVarName` when one is named
// (--password-env VAR), else typed on the terminal without echo after `prompt`, else (no
// terminal) one line of standard input. Secrets never come from the command line, where the
// process list would show them. nullopt (with a message on stderr) when the variable is unset.
std::optional<QString> ReadSecret(CliContext& ctx, const QString& envVarName,
                                  const QString& prompt = QString());

// A small parser for "--flag", "--flag VALUE" and positional arguments. Flags may come in any
// order; "--" ends the flags. Unknown flags are reported by finish().
class ArgParser {
public:
    ArgParser(QStringList args, const TextTranslator& tr) : args_(std::move(args)), tr_(tr) {}

    // True when --name is present (each occurrence is consumed).
    bool flag(const QString& name);
    // The value after the last --name; nullopt when absent. A missing value is an error.
    std::optional<QString> value(const QString& name);
    // Every value after each --name, in order.
    QStringList values(const QString& name);
    // The arguments left that are not flags, in order.
    QStringList positional() const;
    // The first problem found (unknown flag, missing value), or empty when all is well.
    QString error() const;

private:
    QStringList args_;
    const TextTranslator& tr_;
    QList<bool> used_ = QList<bool>(args_.size(), false);
    QString error_;
};

// Runs the program: parses the global flags, starts the engine, runs one command.
int RunCli(const QStringList& arguments, QTextStream& out, QTextStream& err);

} // namespace corvane::cli
