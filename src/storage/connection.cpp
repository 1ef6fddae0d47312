// Connecting a job to its destination and letting it go again.

#include "core/job.h"
#include "core/paths.h"
#include "core/text.h"
#include "core/translation.h"
#include "platform/netconnection.h"
#include "storage/local_backend.h"
#include "storage/session.h"

#include <QFileInfo>

namespace corvane {

StorageSession::StorageSession() = default;
StorageSession::~StorageSession() = default;

bool SetJobArchiver(TJob& job, std::shared_ptr<JobArchiver> archiver)
{
    if (!job.Storage)
        return false;
    job.Storage->Archiver = std::move(archiver);
    return true;
}

void AttachStorageBackend(TJob& job, TDestinationType type, std::unique_ptr<StorageBackend> backend)
{
    auto session = std::make_shared<StorageSession>();
    session->type = type;
    session->backend = std::move(backend);
    job.Storage = std::move(session);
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
    auto jobFolder = [&](const QString& base) -> QString {
        const auto joined = Combine(base, stJobName);
        if (!joined) {
            Storage.reset();
            return fail(TranslateForJob(QStringLiteral("Invalid path:")) + QLatin1Char(' ') + base);
        }
        return *joined;
    };

    auto session = std::make_shared<StorageSession>();
    session->type = DestinationSettings.DestinationType;

    switch (DestinationSettings.DestinationType) {
    case dtLocalOrExternalDrive: {
        const auto& d = DestinationSettings.LocalOrExternalDrive;
        const auto base = Combine(d.Disk, WithoutOneLeadingSeparator(d.Subfolder));
        if (!base)
            return fail(TranslateForJob(QStringLiteral("Invalid path:")) + QLatin1Char(' ') + d.Disk + d.Subfolder);
        line("Connecting to the external drive. Directory:", *base);
        if (!QFileInfo(*base).isDir())
            return missingFolder(*base);
        session->backend = std::make_unique<LocalBackend>();
        session->backend->setTranslator(&Texts());
        Storage = session;
        return jobFolder(*base);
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
        const QString folder = n.UNCPath.trimmed();
        session->NetworkConnection = std::move(connection);
        if (!QFileInfo(folder).isDir()) {
            // The share stays connected until the disconnect, as the caller expects.
            Storage = session;
            return missingFolder(n.UNCPath);
        }
        session->backend = std::make_unique<LocalBackend>();
        session->backend->setTranslator(&Texts());
        Storage = session;
        return jobFolder(folder);
    }
    case dtFTP: {
        QString reason;
        auto backend = ConnectFtpDestination(*this, reason);
        if (!backend)
            return fail(reason);
        session->backend = std::move(backend);
        Storage = session;
        return jobFolder(DestinationSettings.FTP.Subfolder);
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
    if (session->backend) {
        session->backend->setNotice({});
        if (session->backend->isConnected()) {
            const StorageResult r = session->backend->disconnect();
            if (!r.ok())
                AddLogError(QString(r.error).remove(QStringLiteral("\r\n")));
        }
        session->backend.reset();
    }
    if (session->NetworkConnection) {
        if (session->NetworkConnection->Active())
            session->NetworkConnection->Disconnect(false);
        session->NetworkConnection.reset();
    }
    session->Archiver.reset();
}

} // namespace corvane
