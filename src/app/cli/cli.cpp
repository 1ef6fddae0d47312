/*
 * Runs the headless command-line program. RunCli takes the leading global flags, finds the command
 * by name in CommandTable, starts the engine over the data folder and calls the command's handler
 * with a CliContext. The helpers around it are shared by the handlers: refusals that print to
 * stderr and return kExitRefused, options copied out and published back, catalogue loading, secret
 * reading and ArgParser. ArgParser marks each argument it consumes in used_, so positional() and
 * error() see only what the handler left. The job-running engine is built only on the first
 * RunEngine call and is kept in the context.
 */
#include "app/cli/cli.h"

#include "core/context.h"
#include "model/catalogue.h"
#include "engine/engine.h"
#include "platform/elevation.h"
#include "platform/sleepinhibit.h"
#include "core/startup.h"
#include "core/text.h"
#include "core/translation.h"
#include "jobs/jobkinds.h"
#include "platform/console.h"
#include "platform/version.h"
#include "reporting/eventslog.h"

#include <QProcessEnvironment>
#include <cstdio>
#include <optional>

namespace corvane::cli {

QString CliContext::Translate(const QString& english) const { return engine.Translate(english); }

namespace {

// Adds nothing to SchedulerHost; it only gives HeadlessEngine a concrete host object to own.
class HeadlessHost final : public SchedulerHost {};

class NoSleepInhibitor final : public platform::SleepInhibitor {
public:
    // Reports that sleep was not blocked; HeadlessEngine uses this when blockSleep is false.
    bool BlockSleep() override { return false; }
    void AllowSleep() override {}
};

} // namespace

// Member order matters: sleep, elevation and host are declared before engine, so they are built
// before the Engine constructor takes references to them and are destroyed after it.
struct HeadlessEngine {
    HeadlessEngine(EngineContext& context, bool blockSleep)
        : sleep(blockSleep ? platform::CreateSystemSleepInhibitor() : std::make_unique<NoSleepInhibitor>()),
          elevation(platform::CreateNoElevationLauncher()), engine(context, *sleep, *elevation, host)
    {
    }
    std::unique_ptr<platform::SleepInhibitor> sleep;
    std::unique_ptr<platform::ElevationLauncher> elevation;
    HeadlessHost host;
    Engine engine; // last: destroyed first, while what it refers to still exists
};

// Only the first call builds the engine, with that call's blockSleep; later calls return the same
// engine and ignore their own blockSleep.
Engine& RunEngine(CliContext& ctx, bool blockSleep)
{
    if (!ctx.runEngine)
        ctx.runEngine = std::make_shared<HeadlessEngine>(ctx.engine, blockSleep);
    return ctx.runEngine->engine;
}

int Refuse(CliContext& ctx, const QString& message)
{
    ctx.err << message << Qt::endl;
    return kExitRefused;
}

TOptions CurrentOptions(const CliContext& ctx) { return *ctx.engine.options.Snapshot(); }

// Replace runs before the save, so when the file cannot be written the new options still stay in
// effect in memory.
int SaveOptionsOrRefuse(CliContext& ctx, TOptions options)
{
    ctx.engine.options.Replace(std::move(options));
    if (!SaveOptions(ctx.engine))
        return Refuse(ctx, Format(ctx.Translate(QStringLiteral("Unable to save the options in %s")), ctx.dataFolder));
    return kExitSuccess;
}

std::unique_ptr<TJobCatalogue> OpenCatalogue(CliContext& ctx)
{
    auto catalogue = std::make_unique<TJobCatalogue>(
        ctx.engine, ctx.jobs.ForCatalogue());
    catalogue->LoadJobsListAndJobs();
    return catalogue;
}

int RefuseJobNotFound(CliContext& ctx, const QString& name)
{
    return Refuse(ctx, Format(ctx.Translate(QStringLiteral("Job \"%s\" not found.")), name));
}

namespace {

// Reads bytes up to a newline or EOF; at EOF it returns what was read, which is empty if nothing
// came. A trailing carriage return is dropped for CRLF input. The echo guard exists only when echo
// is off.
QString readLineFromStdin(bool echo)
{
    std::optional<platform::TerminalEchoOff> quiet;
    if (!echo)
        quiet.emplace();
    QByteArray line;
    for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar())
        line.append(char(c));
    if (line.endsWith('\r'))
        line.chop(1);
    // The guard is reset first so echo is back before anything is printed. The newline goes to
    // stderr because the typed Enter was not echoed.
    if (quiet && quiet->active()) {
        quiet.reset();
        std::fputc('\n', stderr);
    }
    return QString::fromUtf8(line);
}

} // namespace

// A variable that is set but empty gives an empty string, not nullopt. The prompt appears only on
// a terminal and goes to stderr, so stdout stays clean. Without a terminal, one line is read
// without a prompt.
std::optional<QString> ReadSecret(CliContext& ctx, const QString& envVarName, const QString& prompt)
{
    if (!envVarName.isEmpty()) {
        const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!env.contains(envVarName)) {
            Refuse(ctx, Format(ctx.Translate(QStringLiteral("The environment variable \"%s\" is not set.")), envVarName));
            return std::nullopt;
        }
        return env.value(envVarName);
    }
    if (platform::StandardInputIsTerminal()) {
        ctx.err << (prompt.isEmpty() ? ctx.Translate(QStringLiteral("Password:")) : prompt) << ' ' << Qt::flush;
    }
    return readLineFromStdin(false);
}

// Scans only up to the first "--". Every unused match is consumed, so "--x --x" returns true and
// marks both.
bool ArgParser::flag(const QString& name)
{
    bool found = false;
    for (qsizetype i = 0; i < args_.size(); ++i) {
        if (args_.at(i) == QLatin1String("--"))
            break;
        if (!used_.at(i) && args_.at(i) == name) {
            used_[i] = true;
            found = true;
        }
    }
    return found;
}

// Goes through values(), so every occurrence is consumed and the last one wins: "--out a --out b"
// gives "b".
std::optional<QString> ArgParser::value(const QString& name)
{
    const QStringList all = values(name);
    if (all.isEmpty())
        return std::nullopt;
    return all.last();
}

// Each match consumes itself and the next argument as its value, even when that argument looks
// like a flag: "--name --other" yields "--other". The ++i skips past the value. A name at the very
// end records only the first such error and stops the scan.
QStringList ArgParser::values(const QString& name)
{
    QStringList out;
    for (qsizetype i = 0; i < args_.size(); ++i) {
        if (args_.at(i) == QLatin1String("--"))
            break;
        if (used_.at(i) || args_.at(i) != name)
            continue;
        used_[i] = true;
        if (i + 1 >= args_.size()) {
            if (error_.isEmpty())
                error_ = Format(tr_.Translate(QStringLiteral("The option %s needs a value.")), name);
            break;
        }
        used_[i + 1] = true;
        out.append(args_.at(++i));
    }
    return out;
}

// Before the first "--", an unused argument counts only if it does not start with "--", so
// single-dash text such as "-x" is positional. After the first "--", every unused argument counts.
QStringList ArgParser::positional() const
{
    QStringList out;
    bool afterDashes = false;
    for (qsizetype i = 0; i < args_.size(); ++i) {
        if (!afterDashes && args_.at(i) == QLatin1String("--")) {
            afterDashes = true;
            continue;
        }
        if (used_.at(i))
            continue;
        if (afterDashes || !args_.at(i).startsWith(QLatin1String("--")))
            out.append(args_.at(i));
    }
    return out;
}

// A recorded missing-value error comes first. Otherwise the first unused "--…" argument before
// "--" is reported, so this is meaningful only after the handler has asked for every option it
// knows.
QString ArgParser::error() const
{
    if (!error_.isEmpty())
        return error_;
    for (qsizetype i = 0; i < args_.size(); ++i) {
        if (args_.at(i) == QLatin1String("--"))
            break;
        if (!used_.at(i) && args_.at(i).startsWith(QLatin1String("--")))
            return Format(tr_.Translate(QStringLiteral("Unknown option: %s")), args_.at(i));
    }
    return {};
}

namespace {

void printHelp(QTextStream& out)
{
    out << "Usage: corvane-cli [--data-dir DIR] COMMAND [ARGUMENTS...]\n"
           "       corvane-cli --help | --version\n\n"
           "Global options:\n"
           "  --data-dir DIR   keep the program's state in DIR instead of the per-user data folder\n"
           "  --help           show this help\n"
           "  --version        show the version\n\n"
           "Commands:\n";
    // Each help line starts with the command's own usage.
    for (const CliCommand& c : CommandTable())
        out << "  " << QString::fromUtf8(c.help) << '\n';
    // Appends a newline only when the footer lacks one, so a footer ending in "\n" is not followed
    // by a blank line.
    const QString footer = CommandsHelpFooter();
    if (!footer.isEmpty())
        out << '\n' << footer << (footer.endsWith(QLatin1Char('\n')) ? "" : "\n");
    out << "\nExit status: 0 success, 1 finished with errors, 2 refused (the reason on stderr).\n";
    out.flush();
}

// Called once after startup and once after the command, so messages from each stage reach stderr.
void printEventsLog(EngineContext& engine, QTextStream& err)
{
    // The events log has no pane here; its lines go to stderr so scripts keep stdout clean.
    for (const QString& line : engine.events.Flush())
        err << line << '\n';
    err.flush();
}

} // namespace

int RunCli(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    // Lives for the whole command. ctx is declared later and is destroyed first, so the
    // HeadlessEngine it may hold is gone before this context.
    EngineContext engine;
    // Tests hand the command-line program the certificate authority of their local servers.
    engine.network.SetExtraCaFile(qEnvironmentVariable("CORVANE_TEST_CA_FILE"));
    // Drops the program name in arguments[0].
    QStringList args = arguments.mid(1);
    QString dataFolder;
    // Global flags are read only before the command name. The loop stops at the first argument not
    // starting with "--". They are handled in order, so "--bogus --help" refuses before it reaches
    // --help.
    while (!args.isEmpty() && args.first().startsWith(QLatin1String("--"))) {
        const QString a = args.takeFirst();
        if (a == QLatin1String("--help")) {
            printHelp(out);
            return kExitSuccess;
        }
        if (a == QLatin1String("--version")) {
            out << "corvane-cli " << platform::VersionText() << " (build " << platform::BuildNumber() << ")" << Qt::endl;
            return kExitSuccess;
        }
        if (a == QLatin1String("--data-dir")) {
            // The separate form refuses an empty value; the "--data-dir=" form is accepted with
            // whatever follows the "=", even nothing.
            if (args.isEmpty() || args.first().isEmpty()) {
                err << Format(engine.Translate(QStringLiteral("The option %s needs a value.")), a) << Qt::endl;
                return kExitRefused;
            }
            dataFolder = args.takeFirst();
            continue;
        }
        if (a.startsWith(QLatin1String("--data-dir="))) {
            dataFolder = a.mid(int(qstrlen("--data-dir=")));
            continue;
        }
        err << Format(engine.Translate(QStringLiteral("Unknown option: %s")), a) << Qt::endl;
        return kExitRefused;
    }
    if (args.isEmpty()) {
        printHelp(out);
        return kExitSuccess;
    }
    const QString name = args.takeFirst();
    const CliCommand* command = nullptr;
    // There is no break, so if two entries share a name, the last one is used.
    for (const CliCommand& c : CommandTable()) {
        if (name == QLatin1String(c.name))
            command = &c;
    }
    if (!command) {
        err << Format(engine.Translate(QStringLiteral("Unknown command: %s")), name) << '\n'
            << "Run corvane-cli --help for the list of commands." << Qt::endl;
        return kExitRefused;
    }

    StartupSettings settings;
    settings.dataFolder = dataFolder;
    settings.createLogFolder = false;
    // Startup messages and events are printed before the check, so a refusal for the data folder
    // still shows its reasons.
    const StartupResult started = RunEngineStartup(engine, settings);
    printEventsLog(engine, err);
    for (const QString& message : started.errorMessages)
        err << message << '\n';
    err.flush();
    if (!started.dataFolderReady)
        return kExitRefused;

    JobFactory jobs(engine);
    // Takes the data folder from engine.config after startup, the folder startup resolved, not the
    // raw flag text.
    CliContext ctx{engine, jobs, engine.config.dataFolder, out, err, name};
    // The handler's return value becomes the process exit status; events the command produced are
    // flushed after it.
    const int status = command->handler(ctx, args);
    printEventsLog(engine, err);
    out.flush();
    return status;
}

} // namespace corvane::cli
