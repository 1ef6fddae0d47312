#pragma once
// The FTP destination: plain FTP or explicit TLS (AUTH TLS, protected data channel), passive or
// active, directly or through the proxy of the options, on libcurl. One control connection is
// kept open between operations; after a failure it is dropped so the next attempt logs in anew.
// Storage paths are below the job's subfolder on the server.

#include "net/curl.h"
#include "core/options.h"
#include "storage/backend.h"

#include <memory>
#include <optional>

namespace corvane {

class EngineContext;

class BackendRegistry;

struct FtpEndpoint {
    QString host;
    int port = 21;
    QString username;
    QString password;
    bool passive = true;
    bool ftps = false; // explicit TLS on control and data connections
};

FtpEndpoint FtpEndpointFromAccount(const TFTPAccount& account);

class FtpBackend final : public StorageBackend {
public:
    // `root` is the folder on the server the storage paths are below ("/" or empty: the
    // login folder's own root).
    // extraCaFile: trusted beside the system store (the context's NetworkSettings).
    FtpBackend(FtpEndpoint endpoint, net::ProxySettings proxy, QString root = QStringLiteral("/"),
               const QString& extraCaFile = QString(), net::Timeouts timeouts = {});
    ~FtpBackend() override;

protected:
    BackendCapabilities capabilities() const override;
    BackendWording wording() const override;
    QString describe(const StoragePath& path) const override { return serverPath(path); }

    Status connect() override;
    Status disconnect() override;
    bool isConnected() const override { return connected_; }
    Status prepareAttempt() override;
    void afterFailedAttempt() override;

    Result<WriteReport> writeFile(const QString& localPath, const StoragePath& target, const TransferOptions& options) override;
    Status readFile(const StoragePath& source, const QString& localPath, const TransferOptions& options) override;
    Status moveEntry(const StoragePath& from, const StoragePath& to) override;
    Status makeFolder(const StoragePath& path) override;
    Status deleteFile(const StoragePath& path) override;
    Status deleteEmptyFolder(const StoragePath& path) override;
    // MLSD where the server has it; otherwise NLST and a SIZE and MDTM for every name.
    Result<std::vector<StorageEntry>> listFolder(const StoragePath& folder) override;
    Result<StorageEntry> statEntry(const StoragePath& path) override;

private:
    QString serverPath(const StoragePath& path) const;
    Status command(const QByteArray& verb, const StoragePath& path);
    Status runCommands(const QList<QByteArray>& commands);
    Result<QByteArray> fetchListing(const QString& folder, const char* verb);
    Result<std::vector<StorageEntry>> listByNames(const StoragePath& folder);
    // `failure` of a listing, as NotFound when the folder turns out not to be there.
    Status missingOr(const StoragePath& folder, const Status& failure);
    Result<StorageEntry> statServerPath(const QString& path, const QString& name);
    Result<std::int64_t> storedSize(const QString& path);
    Status fromCurl(const net::CurlResult& r);
    void prepare(const QString& path);

    FtpEndpoint endpoint_;
    net::ProxySettings proxy_;
    QString root_;
    net::Timeouts timeouts_;
    std::unique_ptr<net::CurlEasy> curl_;
    QByteArray user_;
    QByteArray password_;
    QByteArray url_;
    bool connected_ = false;
    std::optional<bool> hasMlsd_; // learnt from the first listing
};

// Registers the FTP destination: the job's account from its options, the proxy of the options,
// the job's subfolder as the root.
void RegisterFtpBackend(BackendRegistry& registry);

// The account test of the settings dialog and of "ftp-accounts test": "Successfully tested." or
// "Connection failed: " + the reason.
struct [[nodiscard]] FtpAccountTestResult {
    bool ok = false;
    QString message;
};
FtpAccountTestResult TestFTPAccount(const EngineContext& context, const TFTPAccount& account, const TProxyOptions& proxy);

} // namespace corvane
