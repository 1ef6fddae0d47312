// The FTP branch of connecting a job to its storage.
#include "core/job.h"
#include "storage/ftp_backend.h"

namespace corvane {

// Finds the job's FTP account by its ID, logs the connection, and builds an FtpBackend; a missing
// account yields nullptr with reason set here.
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

    // On this path `reason` is filled only by ProxyFromOptions, which receives its address.
    const auto proxy = net::ProxyFromOptions(job.JobOptions.Proxy, &reason);
    if (!proxy)
        return nullptr;
    // Backslashes become slashes on a copy, so "\bk\daily" gives root "/bk/daily" and the job's
    // setting stays as it was.
    const QString root = QString(job.DestinationSettings.FTP.Subfolder).replace(QLatin1Char('\\'), QLatin1Char('/'));
    return std::make_unique<FtpBackend>(FtpEndpointFromAccount(account), *proxy, root);
}

} // namespace corvane
