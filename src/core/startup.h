#pragma once
// The start-up steps that need no window, shared by the desktop program and the headless
// front end: version, data folder, older data-folder form, options, cloud application keys,
// translations, temporary and log folders, process priority.

#include <QString>
#include <QStringList>

namespace corvane {

struct StartupSettings {
    QString dataFolder;       // empty: the per-user application-data folder + "/Corvane"
    QString executableFolder; // empty: the running executable's folder (transl.dt, mcs.dt, seed)
    // The headless front end leaves the log folder to the first run that writes a log, so a
    // command that runs nothing writes nothing outside the data and temporary folders.
    bool createLogFolder = true;
};

struct StartupResult {
    bool dataFolderReady = false; // false: ApplicationIsClosing is set and the program must end
    // Texts the desktop program shows in error boxes (the CLI prints them on stderr). Each is
    // already translated.
    QStringList errorMessages;
};

// True when the arguments hold one of the switches that start a second, elevated instance
// ("/backup", "/restore", "/remove", "/admin"; case-insensitive, "-" also accepted).
bool IsElevatedInstanceCommandLine(const QStringList& arguments);

class EngineContext;

// Runs the steps in order on `context`. Events-log lines are queued in its events log as the
// steps describe; the caller drains them. Nothing is written outside the data, temporary and
// log folders.
StartupResult RunEngineStartup(EngineContext& context, const StartupSettings& settings = {});

// The steps one by one, for callers and tests that need only some of them.
bool PrepareDataFolder(EngineContext& context, const QString& folder, QStringList* errorMessages);
void DetectOlderDataFolderForm(EngineContext& context);
void LoadOptionsOrDefaults(EngineContext& context);
// "mcs.dt": eight strings through the envelope; a missing file leaves the keys empty.
bool LoadCloudApplicationKeys(EngineContext& context, const QString& path);
// The two texts come translated.
void PrepareWorkFolder(EngineContext& context, const QString& path, const QString& createdText,
                       const QString& errorText, QStringList* errorMessages);

} // namespace corvane
