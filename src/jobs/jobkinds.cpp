/*
 * Creates job objects by kind for the catalogue and gives the kinds their CLI names. JobFactory
 * holds one shared application-catalogue source and hands it to every application-data job it
 * makes.
 */
#include "jobs/jobkinds.h"

#include "jobs/appsdata/appcatalogue.h"
#include "jobs/appsdata/job_appsdata.h"
#include "jobs/driveimage/job_driveimage.h"
#include "jobs/files/job_files.h"

namespace corvane {

std::unique_ptr<TJob> MakeJob(EngineContext& context, TJobKind kind, const QString& name,
                              const std::function<TAppCatalogue()>& appCatalogue)
{
    // Any kind outside the three cases gives nullptr.
    switch (kind) {
    case TJobKind::FilesAndFolders:
        return std::make_unique<TJob_FilesAndFolders>(context, name);
    case TJobKind::DriveImage:
        return std::make_unique<TJob_DriveImage>(context, name);
    case TJobKind::AppsData:
        return std::make_unique<TJob_AppsData>(context, name, appCatalogue);
    }
    return nullptr;
}

JobFactory::JobFactory(EngineContext& context)
    : context_(context),
      apps_(std::make_shared<AppCatalogueSource>(context.config.executableFolder + QStringLiteral("/AppDataBackupPaths")))
{
}

std::unique_ptr<TJob> JobFactory::Make(TJobKind kind, const QString& name) const
{
    // The lambda copies the shared pointer, so a job's catalogue callback keeps the source alive
    // after the factory is gone. Each call asks the source for its entries again.
    return MakeJob(context_, kind, name, [apps = apps_] { return apps->Entries(); });
}

TJobCatalogue::TJobFactory JobFactory::ForCatalogue() const
{
    // The returned function captures this and calls into the factory every time it is used.
    return [this](TJobKind kind, const QString& name) { return Make(kind, name); };
}

QString KindName(TJobKind kind)
{
    switch (kind) {
    case TJobKind::FilesAndFolders:
        return QStringLiteral("files");
    case TJobKind::DriveImage:
        return QStringLiteral("image");
    case TJobKind::AppsData:
        return QStringLiteral("apps");
    }
    // Returns an empty string for an unknown kind.
    return QString();
}

} // namespace corvane
