// The FTP branch of connecting a job to its storage.
#include "core/context.h"
#include "core/job.h"
#include "storage/backend.h"
#include "storage/ftp_backend.h"

namespace corvane {

std::unique_ptr<StorageBackend> ConnectFtpDestination(TJob& job, QString& reason)
{
    const int index = FindFTPAccountIndex(job.JobOptions.FTPAccounts, job.DestinationSettings.FTP.AccountID);
    if (index < 0) {
        reason = job.TranslateForJob(QStringLiteral("Related FTP record no longer exists."));
        return nullptr;
    }
    const TFTPAccount& account = job.JobOptions.FTPAccounts[index];
    job.AddLogLine(job.TranslateForJob(QStringLiteral("Connecting to the FTP:")) + QLatin1Char(' ') + account.AccName
                   + QStringLiteral(" (") + account.Host + QStringLiteral("); ")
                   + job.TranslateForJob(QStringLiteral("Subfolder:")) + QLatin1Char(' ')
                   + job.DestinationSettings.FTP.Subfolder);

    const auto proxy = net::ProxyFromOptions(job.JobOptions.Proxy, job.Texts(), &reason);
    if (!proxy)
        return nullptr;
    auto backend = std::make_unique<FtpBackend>(FtpEndpointFromAccount(account), *proxy,
                                                job.context().network.ExtraCaFile());
    backend->setTranslator(&job.Texts());
    if (StorageResult r = backend->connect(); !r) {
        reason = r.error;
        return nullptr;
    }
    return backend;
}

} // namespace corvane
