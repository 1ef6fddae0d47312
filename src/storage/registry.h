#pragma once
// Which backend serves which destination: every destination type registers a factory that
// connects to it. Connecting a job looks its destination up here and nowhere else, so a new
// destination (a share client, a cloud service) is one factory and one registration.

#include "core/context.h"
#include "model/job.h"
#include "core/status.h"
#include "storage/backend.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace corvane {

// The run's side of a connect: its translator and its log.
class ConnectLog {
public:
    virtual ~ConnectLog() = default;
    virtual QString translate(const QString& english) const = 0;
    virtual const TextTranslator& texts() const = 0;
    virtual void line(const QString& text) = 0;    // a time-stamped line
    virtual void error(const QString& text) = 0;   // an error line, counted
    virtual void blankLine() = 0;
};

// Everything a factory may use: the job's destination settings and options (accounts, proxy,
// time-outs), and the run's log and translator.
struct ConnectRequest {
    const TDestinationSettings& destination;
    const TOptions& options;
    ConnectLog& log;
    const NetworkSettings& network; // the certificate authority the tests add, for TLS peers
};

struct ConnectedBackend {
    std::unique_ptr<StorageBackend> backend;
    // The destination root as the job kinds spell storage paths (the job folder is this plus
    // the job's name); the backend's StoragePath root.
    QString root;
};

// Connects to the destination, writing its own "Connecting to ..." line. A factory that fails
// has written the error line for it (ConnectFailed does both), as the line and the status the
// run shows may differ.
using BackendFactory = std::function<Result<ConnectedBackend>(const ConnectRequest&)>;

// Logs `reason` as the connect error and hands it back as the failure.
Status ConnectFailed(ConnectLog& log, StatusCode code, const QString& reason);

// Which factory serves a destination: its type and, for the cloud, the service's name.
struct DestinationKey {
    TDestinationType type = dtLocalOrExternalDrive;
    QString service;
    bool operator==(const DestinationKey&) const = default;
};
DestinationKey KeyOf(const TDestinationSettings& destination);

class BackendRegistry {
public:
    // A later registration of the same key replaces the earlier one.
    void add(DestinationKey key, BackendFactory factory);
    // Null when no backend serves the destination in this build.
    const BackendFactory* find(const TDestinationSettings& destination) const;

private:
    std::vector<std::pair<DestinationKey, BackendFactory>> factories_;
};

// The backends of this build, registered once and never changed afterwards.
const BackendRegistry& StandardBackends();

} // namespace corvane
