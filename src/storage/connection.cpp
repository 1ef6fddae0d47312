// Connecting a job to its destination and letting it go again.

#include "core/job.h"
#include "core/paths.h"
#include "core/text.h"
#include "core/translation.h"
#include "platform/netconnection.h"
#include "storage/ftp_backend.h"
#include "storage/local_backend.h"
#include "storage/session.h"

#include <QFileInfo>

namespace corvane {

StorageSession::StorageSession(TDestinationType type, Storage storage, QString root)
    : type_(type), storage_(std::move(storage)), root_(std::move(root))
{
}

StorageSession::~StorageSession() = default;

Result<StoragePath> StorageSession::below(const QString& text) const
{
    // FTP and cloud paths were written with "\" between names once; there it separates.
    if (type_ == dtFTP || type_ == dtCloud)
        return StoragePathBelow(root_, QString(text).replace(QLatin1Char('\\'), QLatin1Char('/')));
    return StoragePathBelow(root_, text);
}

bool StorageIsLocalFolder(const TJob& job)
{
    return job.Storage && job.Storage->storage().capabilities().localFileSystem;
}

bool SetJobArchiver(TJob& job, std::shared_ptr<JobArchiver> archiver)
{
    if (!job.Storage)
        return false;
    job.Storage->Archiver = std::move(archiver);
    return true;
}

void AttachStorageBackend(TJob& job, TDestinationType type, std::unique_ptr<StorageBackend> backend, const QString& root)
{
    job.Storage = std::make_shared<StorageSession>(type, Storage(std::move(backend)), root);
}

namespace {

QString WithoutOneLeadingSeparator(QString path)
{
    if (path.startsWith(QChar(u'/')) || path.startsWith(QChar(u'\\')))
        path.remove(0, 1);
    return path;
}

} // namespace

QString TJob::ConnectToStorage()
{
    SetCurrentFileOperationPath(QString());
    CurrentFileOperationType = atNone;
    Storage.reset();

    auto line = [this](const char* english, const QString& detail) {
        AddLogLine(TranslateForJob(QString::fromUtf8(english)) + QLatin1Char(' ') + detail);
    };
    auto fail = [this](const QString& reason) {
        AddLogError(reason);
        return TranslateForJob(QStringLiteral("ERROR:")) + QLatin1Char(' ') + reason;
    };
    auto missingFolder = [&](const QString& folder) {
        return fail(TranslateForJob(QStringLiteral("The directory does not exist:")) + QLatin1Char(' ') + folder);
    };
    // Opens the backend over `root` and makes it the job's storage; the job folder is below it.
    auto open = [&](std::unique_ptr<StorageBackend> backend, const QString& root,
                    std::unique_ptr<TNetworkPathConnection> share) -> QString {
        corvane::Storage storage(std::move(backend));
        if (Status opened = storage.connect(); !opened)
            return fail(opened.message());
        const auto folder = Combine(root, stJobName);
        if (!folder)
            return fail(TranslateForJob(QStringLiteral("Invalid path:")) + QLatin1Char(' ') + root);
        auto session = std::make_shared<StorageSession>(DestinationSettings.DestinationType, std::move(storage), root);
        session->NetworkConnection = std::move(share);
        Storage = std::move(session);
        return *folder;
    };

    switch (DestinationSettings.DestinationType) {
    case dtLocalOrExternalDrive: {
        const auto& d = DestinationSettings.LocalOrExternalDrive;
        const auto base = Combine(d.Disk, WithoutOneLeadingSeparator(d.Subfolder));
        if (!base)
            return fail(TranslateForJob(QStringLiteral("Invalid path:")) + QLatin1Char(' ') + d.Disk + d.Subfolder);
        line("Connecting to the external drive. Directory:", *base);
        if (!QFileInfo(*base).isDir())
            return missingFolder(*base);
        return open(std::make_unique<LocalBackend>(*base), *base, nullptr);
    }
    case dtNetwork: {
        const auto& n = DestinationSettings.Network;
        line("Connecting to the network. Directory:", n.UNCPath);
        auto connection = std::make_unique<TNetworkPathConnection>();
        if (!connection->Connect(n.UNCPath, n.Username, n.Password)) {
            QString result = fail(connection->LastError());
            if (result.contains(QStringLiteral("Multiple connections to"))) {
                AddLogLine(QStringLiteral("***** ") +
                           TranslateForJob(QStringLiteral(
                               "Try to use the IP address of the remote server (instead of the hostname) in the UNC path. For example: \\\\IP_Address\\folder\\")));
                LastJobResult.Log.append(QString());
                result = TranslateForJob(QStringLiteral("ERROR:")) + QLatin1Char(' ') +
                         TranslateForJob(QStringLiteral("Read the log for details."));
            }
            return result;
        }
        // A folder that is not there lets the share go with the connection object.
        const QString folder = n.UNCPath.trimmed();
        if (!QFileInfo(folder).isDir())
            return missingFolder(n.UNCPath);
        return open(std::make_unique<LocalBackend>(folder), folder, std::move(connection));
    }
    case dtFTP: {
        QString reason;
        auto backend = ConnectFtpDestination(*this, reason);
        if (!backend)
            return fail(reason);
        return open(std::move(backend), QString(DestinationSettings.FTP.Subfolder).replace(QLatin1Char('\\'), QLatin1Char('/')),
                    nullptr);
    }
    case dtCloud:
        break;
    }
    return fail(Format(TranslateForJob(QStringLiteral("The destination \"%s\" is not available in this build.")),
                       DestinationSettings.Cloud.ServiceName));
}

void TJob::DisconnectFromStorage()
{
    AddLogLine(TranslateForJob(QStringLiteral("Disconnecting from device.")));
    std::shared_ptr<StorageSession> session = std::move(Storage);
    Storage.reset();
    if (!session)
        return;
    corvane::Storage& storage = session->storage();
    storage.setNotice({});
    if (storage.isConnected()) {
        const Status r = storage.disconnect();
        if (!r)
            AddLogError(QString(r.message()).remove(QStringLiteral("\r\n")));
    }
    if (session->NetworkConnection) {
        if (session->NetworkConnection->Active())
            session->NetworkConnection->Disconnect(false);
        session->NetworkConnection.reset();
    }
    session->Archiver.reset();
}

} // namespace corvane
