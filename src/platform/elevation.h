#pragma once
// Restarting the program with administrator rights (drive images and application data need
// them). The request may fail: the user refuses, or no way to ask exists; callers then carry
// on in the current process.

#include <QString>
#include <QStringList>
#include <memory>

namespace corvane::platform {

class ElevationLauncher {
public:
    virtual ~ElevationLauncher() = default;
    // Starts our own executable with administrator rights and these arguments. True only when
    // the elevated program is running; this instance must then close.
    virtual bool RestartElevated(const QStringList& arguments) = 0;
};

struct PkexecOptions {
    QString executable;      // our program; empty = the running executable
    QString pkexec = QStringLiteral("pkexec"); // looked up on PATH
    int answerTimeoutMs = 120000; // how long the user may take to answer the password prompt
};

// pkexec on our own executable. pkexec replaces itself with the program once the user is
// authorised and ends with 126/127 when refused, so the launcher watches the child's process
// name: changed = running elevated, ended = refused. A prompt left unanswered past the timeout
// is withdrawn and counts as refused.
std::unique_ptr<ElevationLauncher> CreateSystemElevationLauncher(PkexecOptions options = {});

} // namespace corvane::platform

namespace corvane::platform {

// For front ends that cannot show a password prompt: every request is refused, so the
// callers' fall-back (run here, do not ask again) applies.
std::unique_ptr<ElevationLauncher> CreateNoElevationLauncher();

} // namespace corvane::platform
