#pragma once
// Keeping the computer awake while backups run or are due soon. The scheduler asks; the system
// may refuse or not offer it at all, and nothing depends on the answer.

#include <memory>

namespace corvane::platform {

class SleepInhibitor {
public:
    virtual ~SleepInhibitor() = default;
    // Asks the system to stay awake until AllowSleep; true when a lock is now held.
    virtual bool BlockSleep() = 0;
    // Gives the lock back (nothing when none is held).
    virtual void AllowSleep() = 0;
};

// logind's "sleep" inhibitor over the system bus when logind is there; otherwise one that
// does nothing. The lock is a file descriptor, so it ends with the process even after a crash.
std::unique_ptr<SleepInhibitor> CreateSystemSleepInhibitor();

} // namespace corvane::platform
