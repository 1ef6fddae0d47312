#include "core/startup.h"

#include "core/appstate.h"
#include "core/envelope.h"
#include "core/options.h"
#include "core/record.h"
#include "core/text.h"
#include "core/translation.h"
#include "platform/folders.h"
#include "platform/version.h"
#include "reporting/eventslog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace corvane {

namespace {

QString errorBoxText(const QString& translatedError, const QString& path)
{
    return translatedError + path + QStringLiteral("\n\n") +
           Translate(QStringLiteral("Please make sure the directory is accessible, and restart the program."));
}

} // namespace

bool IsElevatedInstanceCommandLine(const QStringList& arguments)
{
    static const QStringList switches{QStringLiteral("backup"), QStringLiteral("restore"), QStringLiteral("remove"),
                                      QStringLiteral("admin")};
    for (const QString& arg : arguments) {
        if (arg.size() < 2 || (arg.at(0) != QLatin1Char('/') && arg.at(0) != QLatin1Char('-')))
            continue;
        if (switches.contains(arg.mid(1), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool PrepareDataFolder(const QString& folder, QStringList* errorMessages)
{
    if (QFileInfo(folder).isDir())
        return true;
    // Owner-only from the first moment: the folder holds stored passwords and tokens.
    const bool made = QDir().mkpath(folder) &&
                      QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                        QFileDevice::ExeOwner);
    if (made) {
        AddToEventsLog(Translate(QStringLiteral("Application directory is created:")) + QLatin1Char(' ') + folder);
        return true;
    }
    const QString error = Translate(QStringLiteral("ERROR: Unable to create application directory:"));
    AddToEventsLog(error + QLatin1Char(' ') + folder);
    if (errorMessages)
        errorMessages->append(errorBoxText(error, folder));
    return false;
}

void DetectOlderDataFolderForm()
{
    AppState& app = App();
    if (QFileInfo::exists(app.DataFolder + QStringLiteral("/jobs.qvl"))) {
        app.JobsListFileName = QStringLiteral("jobs.qvl");
        app.RemoteJobFileExtension = QStringLiteral(".qvk");
    } else {
        app.JobsListFileName = QStringLiteral("jobslist.qvl");
        app.RemoteJobFileExtension = QStringLiteral(".qvj");
    }
}

void LoadOptionsOrDefaults()
{
    AppState& app = App();
    if (!LoadOptions(app.Options, app.DataFolder))
        SetOptionsDefaults(app.Options);
}

bool LoadCloudApplicationKeys(const QString& path)
{
    AppState& app = App();
    if (!QFileInfo::exists(path))
        return true;
    const QString name = QFileInfo(path).fileName();
    const RecordFileContents file = ReadRecordFile(path);
    if (file.status != RecordFileStatus::Loaded) {
        AddToEventsLog(Format(Translate(QStringLiteral("Error loading %s. Code: 2")), name));
        return false;
    }
    RecordReader reader(file.plain);
    std::array<QString, 8> keys;
    for (QString& key : keys)
        key = reader.readString();
    if (!reader.ok()) {
        AddToEventsLog(Format(Translate(QStringLiteral("Error loading %s. Code: 1")), name));
        return false;
    }
    app.CloudApplicationKeys = std::move(keys);
    return true;
}

void PrepareWorkFolder(const QString& path, const QString& createdText, const QString& errorText,
                       QStringList* errorMessages)
{
    if (path.isEmpty() || QFileInfo(path).isDir())
        return;
    if (QDir().mkpath(path)) {
        AddToEventsLog(createdText + QLatin1Char(' ') + path);
        return;
    }
    AddToEventsLog(errorText + QLatin1Char(' ') + path);
    if (errorMessages)
        errorMessages->append(errorBoxText(errorText, path));
}

StartupResult RunEngineStartup(const StartupSettings& settings)
{
    AppState& app = App();
    StartupResult result;

    app.VersionText = platform::VersionText();
    app.VersionNumber = platform::VersionNumber();

    app.DataFolder = settings.dataFolder.isEmpty()
                         ? platform::ApplicationDataFolder() + QLatin1Char('/') + kApplicationTitle
                         : QDir::cleanPath(QDir(settings.dataFolder).absolutePath());
    if (!PrepareDataFolder(app.DataFolder, &result.errorMessages)) {
        app.ApplicationIsClosing = true;
        return result;
    }
    result.dataFolderReady = true;

    DetectOlderDataFolderForm();
    LoadOptionsOrDefaults();

    const QString exeFolder = settings.executableFolder.isEmpty() ? platform::ExecutableFolder() : settings.executableFolder;
    LoadCloudApplicationKeys(exeFolder + QStringLiteral("/mcs.dt"));
    LoadTranslations(exeFolder + QStringLiteral("/transl.dt"));

    PrepareWorkFolder(app.Options.General.PathForTempFiles, Translate(QStringLiteral("Temporary directory is created:")),
                      Translate(QStringLiteral("ERROR: Unable to create temporary directory:")), &result.errorMessages);
    PrepareWorkFolder(app.Options.Logging.PathForLogFiles, Translate(QStringLiteral("Log directory is created:")),
                      Translate(QStringLiteral("ERROR: Unable to create log directory:")), &result.errorMessages);

    SetProcessPriority();
    return result;
}

} // namespace corvane
