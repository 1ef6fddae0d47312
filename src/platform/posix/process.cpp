/*
 * Starts child programs with posix_spawn, passing the argument list straight to the new process,
 * and tracks one child per ChildProcess through its pid. poll and terminate reap the child with
 * waitpid and cache its exit code in exit_, so once a code is recorded no further wait is made on
 * that pid.
 */
#include "platform/process.h"
#include "platform/testseam.h"

#include <QFile>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace corvane::platform {

namespace {

// A child ended by a signal has no exit status, so it reports -1 like a failure.
int ExitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

} // namespace

ChildProcess ChildProcess::Start(const QString& program, const QStringList& arguments)
{
    // argv[0] is the program path itself, and posix_spawn does not search PATH, so program must be
    // a usable path. The byte arrays in args back every argv pointer and must stay alive until
    // posix_spawn returns.
    std::vector<QByteArray> args{QFile::encodeName(program)};
    for (const QString& a : arguments)
        args.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    ChildProcess child;
    pid_t pid = 0;
    // On failure id_ stays 0, so started() is false.
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0)
        child.id_ = pid;
    return child;
}

std::optional<int> ChildProcess::poll()
{
    // A child that never started reports -1 at once rather than nothing.
    if (!started())
        return -1;
    if (!exit_) {
        int status = 0;
        const pid_t done = ::waitpid(static_cast<pid_t>(id_), &status, WNOHANG);
        // waitpid returns 0 while the child runs, leaving exit_ empty. A negative result, such as
        // no such child, records -1.
        if (done == static_cast<pid_t>(id_))
            exit_ = ExitCodeOf(status);
        else if (done < 0)
            exit_ = -1;
    }
    return exit_;
}

void ChildProcess::terminate()
{
    if (!started() || exit_)
        return;
    ::kill(static_cast<pid_t>(id_), SIGTERM);
    int status = 0;
    // The blocking wait reaps the child after SIGTERM, and a child that ignores SIGTERM keeps this
    // call waiting.
    exit_ = ::waitpid(static_cast<pid_t>(id_), &status, 0) == static_cast<pid_t>(id_) ? ExitCodeOf(status) : -1;
}

void EndProcessAbruptly()
{
    ::kill(::getpid(), SIGKILL);
    // SIGKILL to ourselves is delivered before kill returns; _exit only satisfies [[noreturn]].
    ::_exit(137);
}

} // namespace corvane::platform
