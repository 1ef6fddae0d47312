#include "jobs/jobkinds.h"

#include "jobs/appsdata/appcatalogue.h"
#include "jobs/appsdata/job_appsdata.h"
#include "jobs/driveimage/job_driveimage.h"
#include "jobs/files/job_files.h"

namespace corvane {

std::unique_ptr<TJob> MakeJob(TJobKind kind, const QString& name, const std::function<TAppCatalogue()>& appCatalogue)
{
    switch (kind) {
    case TJobKind::FilesAndFolders:
        return std::make_unique<TJob_FilesAndFolders>(name);
    case TJobKind::DriveImage:
        return std::make_unique<TJob_DriveImage>(name);
    case TJobKind::AppsData:
        return std::make_unique<TJob_AppsData>(name, appCatalogue ? appCatalogue : std::function<TAppCatalogue()>(AppCatalogue));
    }
    return nullptr;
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
    return QString();
}

} // namespace corvane
