/*
 * Console helpers: a check for whether standard input is a terminal, a scope that turns terminal
 * echo off and back on, and a scope that routes SIGINT and SIGTERM into a flag the program polls.
 */
#include "platform/console.h"

#include <csignal>
#include <termios.h>
#include <unistd.h>

namespace corvane::platform {

namespace {

// A signal handler can reach nothing but a flag of static storage; this one is touched by the
// handler and read by the watcher, nowhere else.
volatile std::sig_atomic_t stopRequested = 0;

// C linkage for the function handed to sigaction; it only sets the flag.
extern "C" void OnStopSignal(int) { stopRequested = 1; }

} // namespace

bool StandardInputIsTerminal() { return ::isatty(STDIN_FILENO) != 0; }

TerminalEchoOff::TerminalEchoOff()
{
    termios current {};
    if (!StandardInputIsTerminal() || ::tcgetattr(STDIN_FILENO, &current) != 0)
        return;
    // Echo is turned back on only when it was on before.
    echoWasOn_ = (current.c_lflag & ECHO) != 0;
    termios quiet = current;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    // TCSAFLUSH discards input typed but not yet read when the change takes effect.
    active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
}

TerminalEchoOff::~TerminalEchoOff()
{
    termios current {};
    if (!active_ || !echoWasOn_ || ::tcgetattr(STDIN_FILENO, &current) != 0)
        return;
    current.c_lflag |= tcflag_t(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &current);
}

struct StopSignalWatcher::Previous {
    struct sigaction interrupt {};
    struct sigaction terminate {};
};

StopSignalWatcher::StopSignalWatcher() : previous_(std::make_unique<Previous>())
{
    // Resetting the flag keeps a signal caught under an earlier watcher from counting for this
    // one.
    stopRequested = 0;
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    // With sa_flags zero, system calls interrupted by these signals fail with EINTR instead of
    // restarting. The previous handlers are saved for the destructor to put back.
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, &previous_->interrupt);
    ::sigaction(SIGTERM, &sa, &previous_->terminate);
}

StopSignalWatcher::~StopSignalWatcher()
{
    ::sigaction(SIGINT, &previous_->interrupt, nullptr);
    ::sigaction(SIGTERM, &previous_->terminate, nullptr);
}

bool StopSignalWatcher::requested() const { return stopRequested != 0; }

} // namespace corvane::platform
