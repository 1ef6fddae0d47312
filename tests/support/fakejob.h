#pragma once
// The one stand-in job kind of the tests: its Backup only marks the job running, so the tests
// decide when a "run" ends; its job files are never written. Storage, scheduler and reporting
// tests use it where the kind does not matter.

#include "core/context.h"
#include "model/job.h"

#include <functional>

namespace corvane::testing {

class FakeJob final : public TJob {
public:
    FakeJob(EngineContext& context, const QString& name, TJobKind kind = TJobKind::FilesAndFolders)
        : TJob(context, name), kind_(kind)
    {
    }

    TJobKind Kind() const override { return kind_; }
    void Backup() override
    {
        ++backups;
        if (onBackup)
            onBackup();
        if (!startsRun)
            return;
        JobStatus = jsRunning;
        JobOperation = joBackup;
        LastJobResult.StartTime = Now();
        LastJobResult.EndTime = 0;
    }
    bool RequiresElevationForBackup() override { return needsElevation; }
    bool SaveLocalJobFile(const QString&) override { return false; }
    bool LoadLocalJobFile(const QString&) override { return false; }
    bool SaveRemoteJobFile(const QString&) override { return false; }
    bool LoadRemoteJobFile(const QString&, bool, const TMessageCallback&) override { return false; }

    // The run's end as the worker leaves it.
    void Finish()
    {
        LastJobResult.EndTime = Now();
        JobStatus = jsNone;
    }

    int backups = 0;
    bool needsElevation = false;
    bool startsRun = true; // false: Backup returns without starting the run
    std::function<void()> onBackup;

private:
    TJobKind kind_;
};

} // namespace corvane::testing
