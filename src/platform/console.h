#pragma once
// The terminal a command-line front end runs in: hiding typed secrets and turning the stop
// signals (Ctrl-C, a service manager's stop) into a request the program answers itself.

#include <memory>

namespace corvane::platform {

// True when standard input is a terminal (a person types), false for a pipe or a file.
bool StandardInputIsTerminal();

// Turns the echo of standard input off while it lives, when standard input is a terminal.
class TerminalEchoOff {
public:
    TerminalEchoOff();
    ~TerminalEchoOff();
    TerminalEchoOff(const TerminalEchoOff&) = delete;
    TerminalEchoOff& operator=(const TerminalEchoOff&) = delete;

    // False when there was no terminal to quiet.
    bool active() const { return active_; }

private:
    bool active_ = false;
    bool echoWasOn_ = false;   // a terminal that did not echo is left that way
};

// While it lives, an interrupt or termination request no longer ends the process; it is
// noted, and requested() turns true. Only one watcher may live at a time; the previous
// handling comes back when it goes.
class StopSignalWatcher {
public:
    StopSignalWatcher();
    ~StopSignalWatcher();
    StopSignalWatcher(const StopSignalWatcher&) = delete;
    StopSignalWatcher& operator=(const StopSignalWatcher&) = delete;

    bool requested() const;

private:
    struct Previous;   // the handling in force before, given back on destruction
    std::unique_ptr<Previous> previous_;
};

} // namespace corvane::platform
