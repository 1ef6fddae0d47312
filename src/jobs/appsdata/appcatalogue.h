#pragma once
// The application catalogue: which folders, files and registry keys make up each known
// application's data. It is read from the "*.adp" files in the folder "AppDataBackupPaths"
// beside the executable: blocks separated by one empty line, the application's name first,
// then one path per line (registry paths start with "HKEY_"); the file name is the category.

#include "jobs/appsdata/appdata.h"

#include <QString>
#include <mutex>

namespace corvane {

// The entries of one catalogue file's text, in file order.
TAppCatalogue ParseAppCatalogueText(const QString& text, const QString& category);

// Reads every "*.adp" file of `folder` (in name order) into `out`. True only when every file
// was read and at least one entry came out.
bool LoadAppCatalogueFrom(const QString& folder, TAppCatalogue& out);

// The catalogue of one folder (the program's: "AppDataBackupPaths" beside the executable),
// loaded on first use. Entries returns a copy, so a reader never sees a reload half done.
class AppCatalogueSource {
public:
    explicit AppCatalogueSource(QString folder);
    // Reads the folder again; the loaded flag.
    bool Reload();
    TAppCatalogue Entries();

private:
    QString folder_;
    std::mutex lock_;
    TAppCatalogue entries_;
    bool loaded_ = false;
};

} // namespace corvane
