#pragma once
// The program's job factory: a job object of each kind, as the catalogue creates them.

#include "core/job.h"
#include "jobs/appsdata/appdata.h"

#include <functional>
#include <memory>

namespace corvane {

// nullptr for an unknown kind. Application-data jobs take their catalogue entries from
// `appCatalogue`, or from the process-wide catalogue beside the executable.
std::unique_ptr<TJob> MakeJob(TJobKind kind, const QString& name,
                              const std::function<TAppCatalogue()>& appCatalogue = {});

// Short kind names the CLI uses: "files", "image", "apps".
QString KindName(TJobKind kind);

} // namespace corvane
