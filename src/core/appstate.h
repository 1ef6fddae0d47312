#pragma once
// The process-wide state: set during start-up on the main thread and read by the runs.
// Everything else is passed to the objects that need it.

#include "core/options.h"

#include <QString>
#include <QStringList>
#include <array>
#include <atomic>

namespace corvane {

inline const QString kApplicationTitle = QStringLiteral("Corvane");

struct AppState {
    QString DataFolder;
    std::atomic<bool> ApplicationIsClosing{false};
    std::atomic<bool> ElevatedInstance{false};
    bool FirstShowDone = false;
    QString VersionText;
    int VersionNumber = 0;
    QString JobsListFileName = QStringLiteral("jobslist.qvl");
    QString RemoteJobFileExtension = QStringLiteral(".qvj");
    QString WebSiteHost = QStringLiteral("www.corvane.example");
    // Dropbox key, Dropbox secret, Google Drive client ID, Google Drive secret, OneDrive client
    // ID, then three that are read and unused.
    std::array<QString, 8> CloudApplicationKeys;
    std::atomic<bool> ShutdownPending{false};
    std::atomic<bool> SleepBlocked{false};
    // The global options; written on the main thread only (runs use their own copies).
    TOptions Options;
};

AppState& App();

} // namespace corvane
