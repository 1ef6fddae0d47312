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

// Runs the steps in order on the process-wide state (App()). Events-log lines are queued as the
// steps describe; the caller drains them.
StartupResult RunEngineStartup(const StartupSettings& settings = {});

// The steps one by one, for callers and tests that need only some of them.
bool PrepareDataFolder(const QString& folder, QStringList* errorMessages);
void DetectOlderDataFolderForm();
void LoadOptionsOrDefaults();
// "mcs.dt": eight strings through the envelope; a missing file leaves the keys empty.
bool LoadCloudApplicationKeys(const QString& path);
// The two texts come translated.
void PrepareWorkFolder(const QString& path, const QString& createdText, const QString& errorText,
                       QStringList* errorMessages);

} // namespace corvane
