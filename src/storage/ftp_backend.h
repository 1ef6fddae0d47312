#pragma once
// The FTP destination: plain FTP or explicit TLS (AUTH TLS, protected data channel), passive or
// active, directly or through the proxy of the options, on libcurl. One control connection is
// kept open between operations; after a failure it is dropped so the next attempt logs in anew.
//
// Uploads stream from the file under a temporary name in the target folder and are renamed into
// place when complete, so a cancelled or broken upload never leaves a partial file under the
// final name and an existing target stays intact until then.

#include "core/net/curl.h"
#include "core/options.h"
#include "storage/backend.h"

#include <QStringList>

#include <memory>

namespace corvane {

class EngineContext;

struct FtpEndpoint {
    QString host;
    int port = 21;
    QString username;
    QString password;
    bool passive = true;
    bool ftps = false; // explicit TLS on control and data connections
};

FtpEndpoint FtpEndpointFromAccount(const TFTPAccount& account);

// The suffix of the temporary name an upload is written under.
inline const QString kFtpPartialSuffix = QStringLiteral(".cvpart");

class FtpBackend final : public StorageBackend {
public:
    // extraCaFile: trusted beside the system store (the context's NetworkSettings).
    FtpBackend(FtpEndpoint endpoint, net::ProxySettings proxy, const QString& extraCaFile = QString(),
               net::Timeouts timeouts = {});
    ~FtpBackend() override;

    BackendCapabilities capabilities() const override;

    StorageResult connect() override;
    StorageResult disconnect() override;
    bool isConnected() const override { return connected_; }
    StorageResult prepareAttempt() override;
    void afterFailedAttempt() override;

    StorageResult upload(const QString& localPath, const QString& storagePath, const TransferOptions& options) override;
    StorageResult download(const QString& storagePath, const QString& localPath, const TransferOptions& options) override;
    StorageResult removeFile(const QString& storagePath) override;
    StorageResult removeEmptyFolder(const QString& storagePath) override;
    // Lists the folder, asks the size of every entry (no size: a folder, removed by recursion,
    // otherwise a file, deleted), then removes the folder itself.
    StorageResult removeTree(const QString& storagePath) override;
    StorageResult createFolder(const QString& storagePath) override;
    StorageResult renameFolder(const QString& oldPath, const QString& newPath) override;
    StorageResult renameFile(const QString& oldPath, const QString& newPath) override;
    EntryInfo stat(const QString& storagePath) override;

    // The names in a folder (NLST), without "." and "..".
    StorageResult listNames(const QString& folder, QStringList& names);
    // The size the server reports for a file; -1 when it reports none (a folder).
    StorageResult fileSize(const QString& path, std::int64_t& size);

private:
    StorageResult removeTreeAt(const QString& folder, int depth);
    StorageResult runCommands(const QList<QByteArray>& commands);
    StorageResult fromCurl(const net::CurlResult& r);
    void prepare(const QString& path);
    QByteArray urlFor(const QString& path) const;

    FtpEndpoint endpoint_;
    net::ProxySettings proxy_;
    net::Timeouts timeouts_;
    std::unique_ptr<net::CurlEasy> curl_;
    QByteArray user_;
    QByteArray password_;
    QByteArray url_;
    bool connected_ = false;
};

// The account test of the settings dialog and of "ftp-accounts test": "Successfully tested." or
// "Connection failed: " + the reason.
struct [[nodiscard]] FtpAccountTestResult {
    bool ok = false;
    QString message;
};
FtpAccountTestResult TestFTPAccount(const EngineContext& context, const TFTPAccount& account, const TProxyOptions& proxy);

} // namespace corvane
