/*
 * Carries out program start-up without a window: RunEngineStartup fills the context's
 * configuration and calls the step functions in a fixed order, each of which may also be called
 * alone. Steps report through the context's events log and, for folder failures, through
 * translated error-box texts collected in the result. The data folder must exist before options
 * load, and options must be in place before LoadTranslations writes the language into them, since
 * LoadOptionsOrDefaults replaces the options whole.
 */
#include "core/startup.h"

#include "core/context.h"
#include "core/envelope.h"
#include "core/options.h"
#include "core/record.h"
#include "core/text.h"
#include "core/translation.h"
#include "platform/folders.h"
#include "platform/version.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace corvane {

namespace {

QString errorBoxText(const EngineContext& context, const QString& translatedError, const QString& path)
{
    // The translated error is joined to the path with no separator, then a blank line and the
    // translated advice to check the folder and restart.
    return translatedError + path + QStringLiteral("\n\n") +
           context.Translate(QStringLiteral("Please make sure the directory is accessible, and restart the program."));
}

} // namespace

bool IsElevatedInstanceCommandLine(const QStringList& arguments)
{
    static const QStringList switches{QStringLiteral("backup"), QStringLiteral("restore"), QStringLiteral("remove"),
                                      QStringLiteral("admin")};
    for (const QString& arg : arguments) {
        // Only arguments of at least two characters starting with "/" or "-" count: "/Backup"
        // matches once its first character is dropped, while "/" alone or a bare "backup" does
        // not.
        if (arg.size() < 2 || (arg.at(0) != QLatin1Char('/') && arg.at(0) != QLatin1Char('-')))
            continue;
        if (switches.contains(arg.mid(1), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool PrepareDataFolder(EngineContext& context, const QString& folder, QStringList* errorMessages)
{
    if (QFileInfo(folder).isDir())
        return true;
    // Owner-only from the first moment: the folder holds stored passwords and tokens.
    const bool made = QDir().mkpath(folder) &&
                      QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                        QFileDevice::ExeOwner);
    // Creating the folder and narrowing its permissions count as one step: if mkpath succeeds but
    // setPermissions fails, the folder is reported as not created. Only the last folder of the
    // path gets owner-only permissions; parents made by mkpath keep the default ones.
    if (made) {
        context.AddToEventsLog(context.Translate(QStringLiteral("Application directory is created:")) + QLatin1Char(' ') + folder);
        return true;
    }
    const QString error = context.Translate(QStringLiteral("ERROR: Unable to create application directory:"));
    context.AddToEventsLog(error + QLatin1Char(' ') + folder);
    if (errorMessages)
        errorMessages->append(errorBoxText(context, error, folder));
    return false;
}

void DetectOlderDataFolderForm(EngineContext& context)
{
    EngineConfiguration& config = context.config;
    // A jobs.qvl file in the data folder marks the older form, which also uses ".qvk" for job
    // files on the storage; otherwise the current names are used.
    if (QFileInfo::exists(config.dataFolder + QStringLiteral("/jobs.qvl"))) {
        config.jobsListFileName = QStringLiteral("jobs.qvl");
        config.remoteJobFileExtension = QStringLiteral(".qvk");
    } else {
        config.jobsListFileName = QStringLiteral("jobslist.qvl");
        config.remoteJobFileExtension = QStringLiteral(".qvj");
    }
}

void LoadOptionsOrDefaults(EngineContext& context)
{
    TOptions options;
    // When stored options cannot be loaded, defaults are built, seeding excluded directories from
    // a text file beside the executable; either way the options are replaced whole.
    if (!LoadOptions(options, context.config.dataFolder, &context)) {
        SetOptionsDefaults(options, TOptionsDefaultsSources{
                                        .seedFilePath = context.config.executableFolder + QStringLiteral("/excluded-directories.txt")});
    }
    context.options.Replace(std::move(options));
}

bool LoadCloudApplicationKeys(EngineContext& context, const QString& path)
{
    // A missing key file is not an error: the keys keep whatever they held.
    if (!QFileInfo::exists(path))
        return true;
    const QString name = QFileInfo(path).fileName();
    const RecordFileContents file = ReadRecordFile(path);
    // Code 2 means the envelope could not be read; Code 1 below means its record was short or
    // invalid.
    if (file.status != RecordFileStatus::Loaded) {
        context.AddToEventsLog(Format(context.Translate(QStringLiteral("Error loading %s. Code: 2")), name));
        return false;
    }
    RecordReader reader(file.plain);
    std::array<QString, 8> keys;
    for (QString& key : keys)
        key = reader.readString();
    // All eight strings are read before ok() is checked once; the keys are replaced only when
    // every one was read.
    if (!reader.ok()) {
        context.AddToEventsLog(Format(context.Translate(QStringLiteral("Error loading %s. Code: 1")), name));
        return false;
    }
    context.config.cloudApplicationKeys = std::move(keys);
    return true;
}

void PrepareWorkFolder(EngineContext& context, const QString& path, const QString& createdText,
                       const QString& errorText, QStringList* errorMessages)
{
    // An empty path means no folder is configured and nothing is done; a path that exists as a
    // file fails mkpath and is reported.
    if (path.isEmpty() || QFileInfo(path).isDir())
        return;
    if (QDir().mkpath(path)) {
        context.AddToEventsLog(createdText + QLatin1Char(' ') + path);
        return;
    }
    context.AddToEventsLog(errorText + QLatin1Char(' ') + path);
    if (errorMessages)
        errorMessages->append(errorBoxText(context, errorText, path));
}

StartupResult RunEngineStartup(EngineContext& context, const StartupSettings& settings)
{
    EngineConfiguration& config = context.config;
    StartupResult result;

    config.versionText = platform::VersionText();
    config.versionNumber = platform::VersionNumber();
    config.executableFolder = settings.executableFolder.isEmpty() ? platform::ExecutableFolder() : settings.executableFolder;

    config.dataFolder = settings.dataFolder.isEmpty()
                            ? platform::ApplicationDataFolder() + QLatin1Char('/') + kApplicationTitle
                            : QDir::cleanPath(QDir(settings.dataFolder).absolutePath());
    // On failure closing is set, dataFolderReady stays false and no later step runs.
    if (!PrepareDataFolder(context, config.dataFolder, &result.errorMessages)) {
        context.flags.closing = true;
        return result;
    }
    result.dataFolderReady = true;

    DetectOlderDataFolderForm(context);
    LoadOptionsOrDefaults(context);

    // A failed key load is only logged by the step itself; start-up goes on.
    LoadCloudApplicationKeys(context, config.executableFolder + QStringLiteral("/mcs.dt"));
    LoadTranslations(context, config.executableFolder + QStringLiteral("/transl.dt"));

    // The folder paths come from the options as they stand after the loads above.
    const auto options = context.options.Snapshot();
    PrepareWorkFolder(context, options->General.PathForTempFiles,
                      context.Translate(QStringLiteral("Temporary directory is created:")),
                      context.Translate(QStringLiteral("ERROR: Unable to create temporary directory:")), &result.errorMessages);
    if (settings.createLogFolder)
        PrepareWorkFolder(context, options->Logging.PathForLogFiles, context.Translate(QStringLiteral("Log directory is created:")),
                          context.Translate(QStringLiteral("ERROR: Unable to create log directory:")), &result.errorMessages);

    SetProcessPriority(context);
    return result;
}

} // namespace corvane
