// Feeds arbitrary plain records to the job-file readers of the three kinds (local and storage
// copies) and to the kind probe of the catalogue: none may crash, hang or allocate from an
// unchecked count. A record that loads must save and load back to the same settings.
#include "core/context.h"
#include "model/catalogue.h"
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

// One context for the whole fuzzing process: libFuzzer calls the entry point many times.
EngineContext& Engine()
{
    static EngineContext engine;
    return engine;
}

const QTemporaryDir& Folder()
{
    static const QTemporaryDir dir;
    return dir;
}

template <typename Kind>
void RoundTrip(const QString& in, const QString& out)
{
    Kind job(Engine(), QStringLiteral("F"));
    if (!job.LoadLocalJobFile(in))
        return;
    Kind again(Engine(), QStringLiteral("F"));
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
    Engine().config.dataFolder = Folder().path();
    if (!WriteRecordFile(in, plain))
        return 0;

    TJobCatalogue(Engine(), {}).ReadJobFileKind(in);
    RoundTrip<TJob_FilesAndFolders>(in, out);
    RoundTrip<TJob_DriveImage>(in, out);
    RoundTrip<TJob_AppsData>(in, out);

    TJob_FilesAndFolders files(Engine(), QStringLiteral("F"));
    TRemoteBackupState state;
    files.LoadRemoteJobFile(in, true, state);
    files.LoadRemoteJobFile(in, false, state);
    TJob_DriveImage image(Engine(), QStringLiteral("I"));
    image.LoadRemoteJobFile(in, true);
    TJob_AppsData apps(Engine(), QStringLiteral("A"));
    apps.LoadRemoteJobFile(in, true);

    Engine().events.Flush();
    return 0;
}
