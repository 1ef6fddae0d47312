#pragma once
// What the storage tests share: the stand-in job kind with its own data, temporary and
// destination folders, a backend that fails on demand, and small file helpers.

#include "core/context.h"
#include "support/fakejob.h"
#include "core/job.h"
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

// A disk backend that refuses its first `failures` calls of every primitive (or all of them
// while `failures` is negative) and can pose as a remote destination.
class FailingBackend final : public StorageBackend {
public:
    int failures = -1;
    StorageStatus failWith = StorageStatus::RemoteFailed;
    bool posesAsLocal = true;
    std::atomic<int> calls{0};

    BackendCapabilities capabilities() const override
    {
        BackendCapabilities c = inner_.capabilities();
        c.localFileSystem = posesAsLocal;
        return c;
    }
    StorageResult upload(const QString& l, const QString& s, const TransferOptions& o) override
    {
        return gate([&] { return inner_.upload(l, s, o); });
    }
    StorageResult download(const QString& s, const QString& l, const TransferOptions& o) override
    {
        return gate([&] { return inner_.download(s, l, o); });
    }
    StorageResult removeFile(const QString& p) override { return gate([&] { return inner_.removeFile(p); }); }
    StorageResult removeEmptyFolder(const QString& p) override { return gate([&] { return inner_.removeEmptyFolder(p); }); }
    StorageResult removeTree(const QString& p) override { return gate([&] { return inner_.removeTree(p); }); }
    StorageResult createFolder(const QString& p) override { return gate([&] { return inner_.createFolder(p); }); }
    StorageResult renameFolder(const QString& a, const QString& b) override { return gate([&] { return inner_.renameFolder(a, b); }); }
    StorageResult renameFile(const QString& a, const QString& b) override { return gate([&] { return inner_.renameFile(a, b); }); }
    EntryInfo stat(const QString& p) override { return inner_.stat(p); }

private:
    template <typename F>
    StorageResult gate(F f)
    {
        const int n = ++calls;
        if (failures < 0 || n <= failures)
            return StorageResult::failure(failWith, QStringLiteral("The device refused the request."));
        return f();
    }
    LocalBackend inner_;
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

    // Connects the job to `backend` as a destination of `type`.
    FailingBackend& attachFailing(TDestinationType type = dtLocalOrExternalDrive)
    {
        auto backend = std::make_unique<FailingBackend>();
        FailingBackend& ref = *backend;
        AttachStorageBackend(*job, type, std::move(backend));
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
