// Whole backups and restores of a files-and-folders job to a real FTP server: every storage mode,
// plain and explicit TLS, directly and through each proxy type, with incremental runs and the
// removal of outdated backups on the server.
#include "core/context.h"
#include "net/curl.h"
#include "jobs/files/job_files.h"
#include "jobs/files/restorerun.h"
#include "reporting/eventslog.h"
#include "support/servers/servers.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::testing;

namespace {

using Contents = QMap<QString, QByteArray>; // relative path -> content ("/" for a folder)

// Maps each entry below the root, folders included, to its content, with "/" for a folder and "?"
// for a file that cannot be read. The key is the path with the root and one slash cut off. For
// example, root "/t/out/src" and entry "/t/out/src/deep/er" give the key "deep/er". Two maps
// compare equal only if names, structure and bytes all match.
Contents Read(const QString& root)
{
    Contents c;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        c.insert(path.mid(root.size() + 1), QFileInfo(path).isDir() ? QByteArray("/") : (f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("?")));
    }
    return c;
}

struct E2eCase {
    const char* name;
    bool zip;
    // Used together with zip: true means one archive per item rather than a single archive.
    bool perFile;
    bool tls;
    std::optional<ProxyType> proxy;
};
void PrintTo(const E2eCase& c, std::ostream* os) { *os << c.name; }


class FtpBackupTest : public ::testing::TestWithParam<E2eCase> {
protected:
    void SetUp() override
    {
        const TestCertificates* certs = TestCerts();
        // Unlike the connection tests, these require the test certificates.
        ASSERT_NE(certs, nullptr);
        engine_.network.SetExtraCaFile(certs->caFile);
        ASSERT_TRUE(dir_.isValid());
        // The server serves dir/ftp, so the job's subfolder "/backups" ends up in dir/ftp/backups,
        // where BackupFolders() looks.
        for (const char* d : {"/src", "/ftp/backups", "/temp", "/data", "/logs", "/out"})
            ASSERT_TRUE(QDir().mkpath(dir_.path() + QString::fromLatin1(d)));
        const E2eCase c = GetParam();
        ASSERT_TRUE(server_.start(dir_.path() + "/ftp", "u", "p", c.tls)) << qPrintable(server_.lastError());

        engine_.config.dataFolder = dir_.path() + "/data";
        TOptions o;
        o.General.PathForTempFiles = dir_.path() + "/temp";
        o.Logging.PathForLogFiles = dir_.path() + "/logs";
        // Turns off retries and waiting, so an unreachable server fails the run at once. The
        // server-down test relies on this.
        o.Processing.IfDestinationNotAvailable_Retry_Times = 0;
        o.Processing.IfDestinationNotAvailable_Wait_Sec = 0;
        TFTPAccount a;
        a.ID = 1;
        a.AccName = QStringLiteral("Local");
        a.Host = QStringLiteral("127.0.0.1");
        a.Port = server_.port();
        a.Username = QStringLiteral("u");
        a.Password = QStringLiteral("p");
        a.FTPS = c.tls;
        o.FTPAccounts = {a};
        o.LastFTPAccountID = 1;
        if (c.proxy) {
            // Only the HTTP proxy gets a login. The SOCKS proxies are started with an empty user.
            const bool login = *c.proxy == ProxyType::Http;
            ASSERT_TRUE(proxy_.start(*c.proxy, login ? "pu" : "", "pp")) << qPrintable(proxy_.lastError());
            // The type index is 0 for HTTP, 1 for SOCKS4 and 2 for SOCKS5. The port is passed as
            // text.
            o.Proxy = {true, *c.proxy == ProxyType::Http ? 0 : *c.proxy == ProxyType::Socks4 ? 1 : 2,
                       QStringLiteral("127.0.0.1"), QString::number(proxy_.port()),
                       login ? QStringLiteral("pu") : QString(), QStringLiteral("pp")};
        }
        engine_.options.Replace(o);

        job_ = std::make_unique<TJob_FilesAndFolders>(engine_, QStringLiteral("FTP Job"));
        // Each Backup() call advances this manual clock by 60 seconds, so successive runs never
        // share a time.
        job_->SetClock(clock_);
        job_->DestinationSettings.DestinationType = dtFTP;
        job_->DestinationSettings.FTP.AccountID = 1;
        job_->DestinationSettings.FTP.Subfolder = QStringLiteral("/backups");
        // Backs up the contents of src, and the restore places them under out/src, which
        // RestoreLatest() reads.
        job_->Settings.Sources.List = {src() + QStringLiteral("/*")};
        job_->Settings.Compression.Enabled = c.zip;
        job_->Settings.Compression.CreateIndividualZipForEachItem = c.perFile;
        // A full copy every one copy with one full copy kept. Per the test's comment, this gives
        // the sequence full, increment, then a new full copy that replaces the older set.
        job_->Settings.Backup.PerformFullBackup_EveryCopies = 1;
        job_->Settings.Backup.NumberFullCopiesToKeep = 1;
    }

    QString src() const { return dir_.path() + "/src"; }
    void Write(const QString& rel, const QByteArray& data)
    {
        QDir().mkpath(QFileInfo(src() + '/' + rel).path());
        QFile f(src() + '/' + rel);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(data);
    }
    // Callers wrap this in ASSERT_NO_FATAL_FAILURE, so a failed assertion here also stops the
    // test.
    void Backup()
    {
        clock_.advanceSeconds(60);
        QString refusal;
        ASSERT_TRUE(job_->StartBackup(refusal)) << qPrintable(refusal);
        job_->WaitForWorkerThread();
        ASSERT_EQ(job_->LastJobResult.ErrorsCount, 0) << qPrintable(job_->LastJobResult.Log.join('\n'));
        ASSERT_FALSE(job_->LastJobResult.Cancelled) << qPrintable(job_->LastJobResult.Log.join('\n'));
    }
    // Empties the output folder, restores the last restore point (index size - 1) and returns what
    // landed under out/src.
    Contents RestoreLatest()
    {
        const QString out = dir_.path() + "/out";
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        const TRestorePoints points = ReadRestorePoints(*job_);
        EXPECT_TRUE(points.ok) << qPrintable(points.error);
        StartRestore(*job_, out, static_cast<int>(points.lines.size()) - 1, {});
        job_->WaitForWorkerThread();
        EXPECT_EQ(job_->LastJobResult.ErrorsCount, 0) << qPrintable(job_->LastJobResult.Log.join('\n'));
        return Read(out + "/src");
    }
    QStringList BackupFolders() const
    {
        return QDir(dir_.path() + "/ftp/backups/FTP Job").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }

    QTemporaryDir dir_;
    FtpTestServer server_;
    ProxyTestServer proxy_;
    // Declared before engine_, so the clock is constructed first and can be handed to the engine.
    // Members are constructed in order of declaration.
    ManualClock clock_{QDateTime(QDate(2026, 3, 2), QTime(10, 0, 0))};
    EngineContext engine_{clock_};
    std::unique_ptr<TJob_FilesAndFolders> job_;
};

TEST_P(FtpBackupTest, BacksUpIncrementsRestoresAndDropsOutdatedBackups)
{
    Write(QStringLiteral("a b.txt"), "alpha");
    // Combines a non-ASCII folder name with a file name full of characters that FTP paths and URLs
    // treat specially, 70000 bytes long.
    Write(QStringLiteral("Küche/#1 & [x];'+.txt"), QByteArray(70000, 'k'));
    // Binary content with a NUL byte, three bytes in all, in a folder two levels deep.
    Write(QStringLiteral("deep/er/d.bin"), QByteArray("\0\1\2", 3));
    // A zero-byte file must come back as an empty file.
    Write(QStringLiteral("empty"), {});
    ASSERT_NO_FATAL_FAILURE(Backup());
    EXPECT_EQ(RestoreLatest(), Read(src()));

    Write(QStringLiteral("a b.txt"), "alpha, second");
    Write(QStringLiteral("deep/new ü.txt"), "new");
    ASSERT_NO_FATAL_FAILURE(Backup());
    // The second run changed two files and is the increment next to the first full backup.
    EXPECT_EQ(BackupFolders().size(), 2) << "the full backup and one increment: " << qPrintable(BackupFolders().join(", "));
    EXPECT_EQ(RestoreLatest(), Read(src()));

    // After one increment the next copy is a full one, and only one full copy is kept.
    Write(QStringLiteral("a b.txt"), "alpha, third");
    ASSERT_NO_FATAL_FAILURE(Backup());
    EXPECT_EQ(BackupFolders().size(), 1) << qPrintable(BackupFolders().join(", "));
    EXPECT_EQ(RestoreLatest(), Read(src()));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, FtpBackupTest,
    ::testing::Values(E2eCase{"PlainFiles", false, false, false, std::nullopt},
                      E2eCase{"PlainOneZip", true, false, false, std::nullopt},
                      E2eCase{"PlainZipPerFile", true, true, false, std::nullopt},
                      E2eCase{"TlsFiles", false, false, true, std::nullopt},
                      E2eCase{"TlsOneZip", true, false, true, std::nullopt},
                      E2eCase{"TlsZipPerFile", true, true, true, std::nullopt},
                      E2eCase{"HttpProxyFiles", false, false, false, ProxyType::Http},
                      E2eCase{"Socks4ProxyOneZip", true, false, false, ProxyType::Socks4},
                      E2eCase{"Socks5ProxyTlsFiles", false, false, true, ProxyType::Socks5}),
    [](const auto& info) { return std::string(info.param.name); });

// With the server down the connect failure is an error of the run, never a folder: no backup,
// restore point list or restore goes on with it, and nothing named after its text appears in
// the temporary, log, data or output folders.
class FtpServerDownTest : public FtpBackupTest {};

TEST_P(FtpServerDownTest, ConnectFailureIsAnErrorAndNeverAFolder)
{
    Write(QStringLiteral("a.txt"), "alpha");
    // Stops the server before the run, so the first connect fails.
    server_.stop();

    clock_.advanceSeconds(60);
    QString refusal;
    ASSERT_TRUE(job_->StartBackup(refusal)) << qPrintable(refusal);
    job_->WaitForWorkerThread();
    EXPECT_TRUE(job_->LastJobResult.Cancelled);
    const QStringList errors = job_->LastJobResult.Log.filter(QStringLiteral(": ERROR: "));
    // Requires exactly one error line, so the connect failure is reported once and not once per
    // file.
    ASSERT_EQ(errors.size(), 1) << qPrintable(job_->LastJobResult.Log.join(QLatin1Char('\n')));
    EXPECT_EQ(job_->LastJobResult.ErrorsCount, 1);
    // Takes the text after ": ERROR: ", which is 9 characters long. For example, "x: ERROR: cannot
    // connect" gives "cannot connect".
    const QString reason = errors.first().mid(errors.first().indexOf(QStringLiteral(": ERROR: ")) + 9);
    EXPECT_TRUE(reason.contains(QStringLiteral("connect"))) << qPrintable(reason);
    EXPECT_TRUE(job_->LastJobResult.Log.last().endsWith(QStringLiteral(": Backup is cancelled.")));

    const TRestorePoints points = ReadRestorePoints(*job_);
    EXPECT_FALSE(points.ok);
    // The restore point list must report the same reason after its fixed prefix.
    EXPECT_EQ(points.error, QStringLiteral("Unable to connect to the backup storage.\r\nERROR: ") + reason);
    // Restoring point 0 with the server down must be cancelled rather than produce output.
    StartRestore(*job_, dir_.path() + "/out", 0, {});
    job_->WaitForWorkerThread();
    EXPECT_TRUE(job_->LastJobResult.Cancelled);

    // Walks the whole temporary folder. Each path, taken relative to it, must contain neither
    // "ERROR" nor the reason text, so no error message was used as a file or folder name.
    QDirIterator it(dir_.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next().mid(dir_.path().size());
        EXPECT_FALSE(path.contains(QStringLiteral("ERROR")) || path.contains(reason)) << qPrintable(path);
    }
    EXPECT_TRUE(Read(dir_.path() + "/out").isEmpty());
    // Nothing may have been stored on the server either.
    EXPECT_TRUE(Read(dir_.path() + "/ftp/backups").isEmpty());
}

// A single case is enough, since the server never answers.
INSTANTIATE_TEST_SUITE_P(Down, FtpServerDownTest, ::testing::Values(E2eCase{"PlainFiles", false, false, false, std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
