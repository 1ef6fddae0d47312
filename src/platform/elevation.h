#pragma once
// Restarting the program with administrator rights (drive images and application data need
// them). The request may fail: the user refuses, or no way to ask exists; callers then carry
// on in the current process.

#include <QString>
#include <QStringList>
#include <memory>

namespace corvane::platform {

enum class ElevationState {
    Pending, // the user has not answered yet
    Running, // the elevated program runs; this instance must close
    Refused, // refused, failed or unanswered in time: carry on here
};

// One restart request. The user may take minutes to answer, so nobody waits for it: the
// scheduler tick asks the request how it stands, once a tick.
class ElevationRequest {
public:
    virtual ~ElevationRequest() = default;
    // Never blocks. Once Running or Refused, the answer stays.
    virtual ElevationState Poll() = 0;
};

class ElevationLauncher {
public:
    virtual ~ElevationLauncher() = default;
    // Asks to start our own executable with administrator rights and these arguments.
    virtual std::unique_ptr<ElevationRequest> RequestElevatedRestart(const QStringList& arguments) = 0;
};

// A request whose answer is already known (no way to ask, or a test's script).
std::unique_ptr<ElevationRequest> AnsweredElevationRequest(ElevationState state);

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
