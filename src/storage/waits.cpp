/*
 * Waits inside a run in a way that gives up when cancelled, and applies the policy for a
 * destination that refuses. Both read the job's shared state: waits watch the cancellation flag,
 * while the refusal policy reads and sets JobStatus. The pause loop relies on something outside
 * this code moving JobStatus away from jsPaused.
 */
#include "storage/waits.h"

#include <algorithm>
#include <thread>

namespace corvane {

bool CancelRequested(const TJob& job)
{
    // Only the flag: a cancelled run still writes its closing files, and each storage operation
    // starts with the flag cleared, so the job's status must not stop those.
    return job.Cancellation.Requested();
}

bool WaitUnlessCancelled(const TJob& job, std::chrono::milliseconds duration)
{
    using namespace std::chrono;
    // A steady clock, so a change of the wall clock neither shortens nor lengthens the wait.
    const auto end = steady_clock::now() + duration;
    for (;;) {
        // The flag is read before the deadline, so a cancel already set wins even for a zero
        // duration.
        if (CancelRequested(job))
            return false;
        const auto now = steady_clock::now();
        if (now >= end)
            return true;
        // Sleeps at most 200 ms at a time, so a cancel is noticed within that; a 450 ms wait runs
        // as 200, 200 and 50.
        std::this_thread::sleep_for(std::min<steady_clock::duration>(end - now, milliseconds(200)));
    }
}

RefusalDecision OnDestinationRefused(TJob& job, std::chrono::milliseconds step)
{
    // Read once, so a job already being cancelled skips both the pause and the warning.
    const bool cancelling = job.JobStatus.load() == jsCancelling;
    // Option value 1 is pause and wait.
    if (job.JobOptions.Processing.IfDestinationNotAvailable_Then == 1 && !cancelling) {
        job.CurrentFileOperationType = atNone_WaitingForReconnection;
        job.JobStatus = jsPaused;
        job.NotifyProgress();
        // Polls every `step` until the status leaves jsPaused.
        while (job.JobStatus.load() == jsPaused)
            std::this_thread::sleep_for(step);
        // Any status other than jsRunning on leaving the pause, such as a cancel, stops the run.
        return job.JobStatus.load() == jsRunning ? RefusalDecision::RetrySameItem : RefusalDecision::StopRun;
    }
    if (!cancelling) {
        // A blank log line sets the warning apart from what precedes it.
        job.LastJobResult.Log.append(QString());
        const QString crlf = QStringLiteral("\r\n");
        job.AddLogWarning(
            job.TranslateForJob(QStringLiteral("The job will be cancelled because destination is not accepting the file.")) + crlf +
            job.TranslateForJob(QStringLiteral(
                "Possible reasons: device is disconnected; device is corrupted; network issues; transfer is blocked by antivirus.")) +
            crlf +
            job.TranslateForJob(QStringLiteral(
                "If you do not want to cancel the job next time, please open the General Options, the tab \"Backup\".")) +
            crlf + job.TranslateForJob(QStringLiteral("Select the option \"Pause the job and wait for your action\".")));
    }
    job.JobStatus = jsCancelling;
    return RefusalDecision::StopRun;
}

} // namespace corvane
