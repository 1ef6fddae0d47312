#pragma once
// Waiting inside a run without ever ignoring the user: every wait wakes often and gives up as
// soon as the job is cancelled. And the one policy every backup loop applies when the storage
// keeps refusing.

#include "model/job.h"

#include <chrono>

namespace corvane {

// The current transfer or wait must stop: the user's cancel has set the job's flag.
bool CancelRequested(const TJob& job);

// Sleeps for `duration` in short steps; false when cancelled before the time was up.
bool WaitUnlessCancelled(const TJob& job, std::chrono::milliseconds duration);

enum class RefusalDecision {
    RetrySameItem,   // the user resumed the paused job: try the same item again
    StopRun,         // the job is cancelled (by the policy or by the user)
};

// Called after a transfer, folder creation or removal in a backup loop returned
// orERROR_RemoteAccess. With "pause and wait" the job waits in jsPaused (showing
// atNone_WaitingForReconnection) until resumed or cancelled; otherwise the cancellation warning
// is logged once and the job goes to jsCancelling. `step` is the pause poll interval.
RefusalDecision OnDestinationRefused(TJob& job, std::chrono::milliseconds step = std::chrono::milliseconds(1000));

} // namespace corvane
