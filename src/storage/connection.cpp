// Connecting a job to its destination and letting it go again.

#include "core/context.h"
#include "model/job.h"
#include "core/paths.h"
#include "core/text.h"
#include "core/translation.h"
#include "storage/session.h"

namespace corvane {

namespace {

// The connect writes into the run log of the job, in the job's language.
class JobConnectLog final : public ConnectLog {
public:
    explicit JobConnectLog(TJob& job) : job_(job) {}
    // Every English text of the connect is put in the job's language before it reaches the log.
    QString translate(const QString& english) const override { return job_.TranslateForJob(english); }
    const TextTranslator& texts() const override { return job_.Texts(); }
    void line(const QString& text) override { job_.AddLogLine(text); }
    void error(const QString& text) override { job_.AddLogError(text); }
    // The empty line is appended straight to the job result's log, not through AddLogLine.
    void blankLine() override { job_.LastJobResult.Log.append(QString()); }

private:
    TJob& job_;
};

} // namespace

StorageSession::StorageSession(Storage storage, QString root) : storage_(std::move(storage)), root_(std::move(root)) {}

// With backslashSeparates, "\" becomes "/" before StoragePathBelow checks the text, so "Job\a.txt"
// is read as "Job/a.txt"; elsewhere a "\" stays part of the name.
Result<StoragePath> StorageSession::below(const QString& text, const TextTranslator& tr) const
{
    if (storage_.capabilities().backslashSeparates)
        return StoragePathBelow(root_, QString(text).replace(QLatin1Char('\\'), QLatin1Char('/')), tr);
    return StoragePathBelow(root_, text, tr);
}

bool SetJobArchiver(TJob& job, std::shared_ptr<JobArchiver> archiver)
{
    // With no session connected the archiver is not kept and the caller learns it from false.
    if (!job.Storage)
        return false;
    job.Storage->Archiver = std::move(archiver);
    return true;
}

bool StorageIsLocalFolder(const TJob& job)
{
    return job.Storage && job.Storage->storage().capabilities().localFileSystem;
}

void AttachStorageBackend(TJob& job, std::unique_ptr<StorageBackend> backend, const QString& root)
{
    job.Storage = std::make_shared<StorageSession>(Storage(std::move(backend)), root);
}

QString ConnectErrorText(const TJob& job, const Status& failure)
{
    return job.TranslateForJob(QStringLiteral("ERROR:")) + QLatin1Char(' ') + failure.message();
}

Result<QString> ConnectJobToStorage(TJob& job, const BackendRegistry& registry)
{
    job.SetCurrentFileOperationPath(QString());
    job.CurrentFileOperationType = atNone;
    // The old session is dropped first, so any failure below leaves the job with no storage at
    // all.
    job.Storage.reset();
    JobConnectLog log(job);

    const BackendFactory* factory = registry.find(job.DestinationSettings);
    if (!factory)
        return ConnectFailed(log, StatusCode::NotFound,
                             Format(job.TranslateForJob(QStringLiteral("The destination \"%s\" is not available in this build.")),
                                    job.DestinationSettings.Cloud.ServiceName));
    Result<ConnectedBackend> made =
        (*factory)(ConnectRequest{job.DestinationSettings, job.JobOptions, log, job.context().network});
    if (!made)
        return made.status();
    ConnectedBackend connected = std::move(made).value();
    Storage storage(std::move(connected.backend));
    // Set before connect, so the backend already words its connect errors in the job's language.
    storage.setTranslator(&job.Texts());
    if (Status opened = storage.connect(); !opened)
        return ConnectFailed(log, opened.code(), opened.message());

    // The answer is the job folder (root plus job name); the session keeps only the root.
    const auto folder = Combine(connected.root, job.stJobName);
    if (!folder)
        return ConnectFailed(log, StatusCode::InvalidArgument,
                             job.TranslateForJob(QStringLiteral("Invalid path:")) + QLatin1Char(' ') + connected.root);
    // The session is attached only after the login succeeded and the job folder is a valid path.
    job.Storage = std::make_shared<StorageSession>(std::move(storage), connected.root);
    return *folder;
}

Result<QString> ConnectToStorage(TJob& job)
{
    return ConnectJobToStorage(job, StandardBackends());
}

void DisconnectFromStorage(TJob& job)
{
    job.AddLogLine(job.TranslateForJob(QStringLiteral("Disconnecting from device.")));
    // The session is taken out first, so the job shows no storage while the disconnect runs.
    std::shared_ptr<StorageSession> session = std::move(job.Storage);
    job.Storage.reset();
    if (!session)
        return;
    corvane::Storage& storage = session->storage();
    // The disconnect runs with no notice callback, so the backend writes no lines of its own here.
    storage.setNotice({});
    if (storage.isConnected()) {
        const Status r = storage.disconnect();
        if (!r)
            job.AddLogError(QString(r.message()).remove(QStringLiteral("\r\n")));
    }
    // The archiver is released last, after the session is closed.
    session->Archiver.reset();
}

} // namespace corvane
