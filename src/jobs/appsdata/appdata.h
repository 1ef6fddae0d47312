#pragma once
// One entry of the application catalogue: the folders, files and registry keys that make up an
// application's data. Jobs refer to entries by AppName.

#include <QList>
#include <QString>
#include <QStringList>

namespace corvane {

struct TAppData {
    QString AppName;
    QString Category;          // the catalogue file's name without extension
    QStringList Folders;       // as written in the catalogue, variables unresolved
    QStringList RegistryPaths; // each starts with a root name such as HKEY_CURRENT_USER
    bool operator==(const TAppData&) const = default;
};

using TAppCatalogue = QList<TAppData>;

} // namespace corvane
