#pragma once
// The application-data job: a mirror of the folders, files and registry keys the application
// catalogue lists for the chosen applications. This file holds the job class, its job settings
// file and the storage copy, which carries the catalogue entries the job used so a restore
// does not depend on the restoring computer's catalogue.

#include "model/job.h"
#include "jobs/appsdata/appdata.h"

#include <QStringList>
#include <functional>

namespace corvane {

class TJob_AppsData : public TJob {
public:
    struct TSpecificSettings {
        QStringList AppNames; // in the order chosen
        bool operator==(const TSpecificSettings&) const = default;
    };

    static constexpr std::int32_t kJobFileVersion = 4;
    static constexpr std::int32_t kAppListVersion = 1;

    // Where the storage copy takes the catalogue entries from (the catalogue is loaded on first
    // use by its provider).
    using TCatalogueProvider = std::function<TAppCatalogue()>;

    TJob_AppsData(EngineContext& context, const QString& JobName, TCatalogueProvider catalogue = {});

    TJobKind Kind() const override { return TJobKind::AppsData; }

    TSpecificSettings Settings;
    // The entries read from a storage copy, for a restore.
    TAppCatalogue RemoteAppsData;
    QStringList RemoteAppsSelectedForRestore;

    void SetCatalogueProvider(TCatalogueProvider catalogue) { catalogue_ = std::move(catalogue); }
    // The catalogue entries whose AppName is in Settings.AppNames, in catalogue order.
    TAppCatalogue SelectedCatalogueEntries() const;

    bool RequiresElevationForBackup() override;

    void CopySettingsFrom(const TJob& other) override;

    bool SaveLocalJobFile(const QString& path) override;
    bool LoadLocalJobFile(const QString& path) override;
    bool SaveRemoteJobFile(const QString& path) override;
    bool LoadRemoteJobFile(const QString& path, bool LoadJobSettings,
                           const TMessageCallback& onDestinationChanged) override;
    using TJob::LoadRemoteJobFile;

private:
    TCatalogueProvider catalogue_;
};

} // namespace corvane
