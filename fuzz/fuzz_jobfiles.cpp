// Feeds arbitrary plain records to the job-file readers of the three kinds (local and storage
// copies) and to the kind probe of the catalogue: none may crash, hang or allocate from an
// unchecked count. A record that loads must save and load back to the same settings.
#include "core/appstate.h"
#include "core/catalogue.h"
#include "core/envelope.h"
#include "jobs/appsdata/job_appsdata.h"
#include "jobs/driveimage/job_driveimage.h"
#include "jobs/files/job_files.h"
#include "reporting/eventslog.h"

#include <QDir>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

using namespace corvane;

namespace {

const QTemporaryDir& Folder()
{
    static const QTemporaryDir dir;
    return dir;
}

template <typename Kind>
void RoundTrip(const QString& in, const QString& out)
{
    Kind job(QStringLiteral("F"));
    if (!job.LoadLocalJobFile(in))
        return;
    Kind again(QStringLiteral("F"));
    if (!job.SaveLocalJobFile(out) || !again.LoadLocalJobFile(out) || !(again.Settings == job.Settings) ||
        !(again.DestinationSettings == job.DestinationSettings) ||
        !(again.SchedulingSettings == job.SchedulingSettings) || again.BackupHistory != job.BackupHistory)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray plain(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString in = Folder().filePath(QStringLiteral("in.qvd"));
    const QString out = Folder().filePath(QStringLiteral("out.qvd"));
    App().DataFolder = Folder().path();
    if (!WriteRecordFile(in, plain))
        return 0;

    TJobCatalogue::ReadJobFileKind(in);
    RoundTrip<TJob_FilesAndFolders>(in, out);
    RoundTrip<TJob_DriveImage>(in, out);
    RoundTrip<TJob_AppsData>(in, out);

    TJob_FilesAndFolders files(QStringLiteral("F"));
    TRemoteBackupState state;
    files.LoadRemoteJobFile(in, true, state);
    files.LoadRemoteJobFile(in, false, state);
    TJob_DriveImage image(QStringLiteral("I"));
    image.LoadRemoteJobFile(in, true);
    TJob_AppsData apps(QStringLiteral("A"));
    apps.LoadRemoteJobFile(in, true);

    FlushEventsLog();
    return 0;
}
