#pragma once
// A job of no particular kind for the network tests: only the model fields, storage and
// reporting of TJob are used.

#include "core/job.h"

namespace corvane::testing {

class NetTestJob final : public TJob {
public:
    explicit NetTestJob(const QString& name = QStringLiteral("Net Job")) : TJob(name) {}
    TJobKind Kind() const override { return TJobKind::FilesAndFolders; }
    bool SaveLocalJobFile(const QString&) override { return true; }
    bool LoadLocalJobFile(const QString&) override { return true; }
    bool SaveRemoteJobFile(const QString&) override { return true; }
    bool LoadRemoteJobFile(const QString&, bool, const TMessageCallback&) override { return true; }
};

} // namespace corvane::testing
