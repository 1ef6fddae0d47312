#pragma once
// The program's job factory: a job object of each kind, as the catalogue creates them.

#include "model/catalogue.h"
#include "model/job.h"
#include "jobs/appsdata/appcatalogue.h"
#include "jobs/appsdata/appdata.h"

#include <functional>
#include <memory>

namespace corvane {

// nullptr for an unknown kind. Application-data jobs take their catalogue entries from
// `appCatalogue` (none when empty).
std::unique_ptr<TJob> MakeJob(EngineContext& context, TJobKind kind, const QString& name,
                              const std::function<TAppCatalogue()>& appCatalogue = {});

// The factory a catalogue of the program uses: the application catalogue comes from the
// folder "AppDataBackupPaths" beside the executables, read once on first use.
class JobFactory {
public:
    explicit JobFactory(EngineContext& context);
    JobFactory(const JobFactory&) = delete;
    JobFactory& operator=(const JobFactory&) = delete;

    std::unique_ptr<TJob> Make(TJobKind kind, const QString& name) const;
    // For TJobCatalogue; the factory must outlive the catalogue.
    TJobCatalogue::TJobFactory ForCatalogue() const;
    AppCatalogueSource& Apps() const { return *apps_; }

private:
    EngineContext& context_;
    std::shared_ptr<AppCatalogueSource> apps_;
};

// Short kind names the CLI uses: "files", "image", "apps".
QString KindName(TJobKind kind);

} // namespace corvane
