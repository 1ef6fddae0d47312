#pragma once
// What the storage tests share: the stand-in job kind with its own data, temporary and
// destination folders, a backend that fails on demand, and small file helpers.

#include "core/context.h"
#include "support/fakejob.h"
#include "model/job.h"
#include "storage/local_backend.h"
#include "storage/session.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

namespace corvane::testing {


// A disk backend that refuses its first `failures` requests (or all of them while `failures`
// is negative). It can pose as a remote destination, and as a minimal storage without any of
// the optional capabilities (one folder level at a time, no tree removal, no rename over an
// existing file), so the general fallbacks of Storage run on a real folder.
class FailingBackend final : public LocalBackend {
public:
    explicit FailingBackend(QString root) : LocalBackend(std::move(root)) {}

    int failures = -1;
    StatusCode failWith = StatusCode::Refused;
    bool posesAsLocal = true;
    bool minimal = false;
    std::atomic<int> calls{0};   // every request that passed the gate or was refused by it
    std::atomic<int> writes{0};  // uploads among them

protected:
    BackendCapabilities capabilities() const override
    {
        BackendCapabilities c = LocalBackend::capabilities();
        c.localFileSystem = posesAsLocal;
        c.backslashSeparates = !posesAsLocal;
        if (minimal)
            c.recursiveCreate = c.treeRemoval = c.replacingMove = false;
        return c;
    }
    BackendWording wording() const override
    {
        if (posesAsLocal)
            return LocalBackend::wording();
        return {QStringLiteral("Uploading the file:"), QStringLiteral("Downloading the file:"),
                QStringLiteral("Removing not empty directory:")};
    }
    Result<WriteReport> writeFile(const QString& l, const StoragePath& t, const TransferOptions& o) override
    {
        ++writes;
        return gate([&] { return LocalBackend::writeFile(l, t, o); });
    }
    Status readFile(const StoragePath& s, const QString& l, const TransferOptions& o) override
    {
        return gate([&] { return LocalBackend::readFile(s, l, o); });
    }
    Status moveEntry(const StoragePath& from, const StoragePath& to) override
    {
        return gate([&] {
            if (minimal && QFileInfo::exists(absolute(to)))
                return Status(StatusCode::Refused, QStringLiteral("The target exists."));
            return LocalBackend::moveEntry(from, to);
        });
    }
    Status makeFolder(const StoragePath& p) override
    {
        return gate([&] {
            if (minimal && !QFileInfo(absolute(p.parent())).isDir())
                return Status(StatusCode::Refused, QStringLiteral("The parent folder does not exist."));
            return LocalBackend::makeFolder(p);
        });
    }
    Status deleteFile(const StoragePath& p) override { return gate([&] { return LocalBackend::deleteFile(p); }); }
    Status deleteEmptyFolder(const StoragePath& p) override { return gate([&] { return LocalBackend::deleteEmptyFolder(p); }); }
    Status removeTreeAtOnce(const StoragePath& p) override { return gate([&] { return LocalBackend::removeTreeAtOnce(p); }); }

private:
    template <typename F>
    auto gate(F f) -> decltype(f())
    {
        const int n = ++calls;
        if (failures < 0 || n <= failures)
            return Status(failWith, QStringLiteral("The device refused the request."));
        return f();
    }
};

class StorageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid());
        for (const char* sub : {"data", "temp", "logs", "dest", "src"})
            QDir(root_.path()).mkpath(QString::fromUtf8(sub));
        engine.config.dataFolder = path("data");
        TOptions o;
        o.General.PathForTempFiles = path("temp");
        o.Logging.PathForLogFiles = path("logs");
        o.Processing.IfDestinationNotAvailable_Wait_Sec = 0;
        engine.options.Replace(o);
        job = std::make_unique<FakeJob>(engine, QStringLiteral("Job"));
        job->OptionsToJobOptions();
        job->DestinationSettings.DestinationType = dtLocalOrExternalDrive;
        job->DestinationSettings.LocalOrExternalDrive.Disk = path("dest");
        job->DestinationSettings.LocalOrExternalDrive.Subfolder = QStringLiteral("/");
    }

    QString path(const QString& relative) const { return root_.filePath(relative); }

    // The job folder of a connect that has to work.
    QString connectJob()
    {
        const Result<QString> folder = ConnectToStorage(*job);
        EXPECT_TRUE(folder) << folder.status().message().toStdString();
        return folder ? *folder : QString();
    }

    QString writeFile(const QString& relative, const QByteArray& bytes) const
    {
        const QString p = path(relative);
        QDir().mkpath(QFileInfo(p).path());
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return p;
    }
    static QByteArray readFile(const QString& p)
    {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The job's log lines without their time stamps.
    QStringList logLines() const
    {
        QStringList out;
        for (const QString& line : job->LastJobResult.Log) {
            const qsizetype sep = line.indexOf(QStringLiteral(": "));
            out.append(sep < 0 ? line : line.mid(sep + 2));
        }
        return out;
    }
    int linesStartingWith(const QString& prefix) const
    {
        int n = 0;
        for (const QString& l : logLines())
            n += l.startsWith(prefix) ? 1 : 0;
        return n;
    }

    // Connects the job to a failing backend over the "dest" folder.
    FailingBackend& attachFailing(bool posesAsRemote = false)
    {
        auto backend = std::make_unique<FailingBackend>(path(QStringLiteral("dest")));
        backend->posesAsLocal = !posesAsRemote;
        FailingBackend& ref = *backend;
        AttachStorageBackend(*job, std::move(backend), path(QStringLiteral("dest")));
        return ref;
    }

    QTemporaryDir root_;
    EngineContext engine;
    std::unique_ptr<FakeJob> job;
};

// Files left behind in a folder (the temporary names of unfinished copies included).
inline QStringList EntriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace corvane::testing
