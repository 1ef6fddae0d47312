#pragma once
// Hooks the crash tests drive from outside; inert unless the tests set their variable.

#include <cstdint>

namespace corvane::platform {

// CORVANE_TEST_KILL_AFTER_STORAGE_OPERATIONS=N: the process ends abruptly (killed, nothing
// flushed or cleaned up) right after the Nth storage operation of a backup run, so the tests
// can show that the storage survives a crash at every step.
class TestSeam {
public:
    // Reads the variable once.
    TestSeam();

    // Called after each storage operation of a run.
    void countStorageOperation();

private:
    std::int64_t killAfter_ = 0;
    std::int64_t operations_ = 0;
};

// Ends the process at once, as a crash or a power cut would: no handler, destructor or buffer
// flush runs.
[[noreturn]] void EndProcessAbruptly();

} // namespace corvane::platform
