// A job connected to an FTP destination: the connect branch, the storage operations with their
// retries, and the missing-account rule, over a real FTP server.
#include "net/curl.h"
#include "support/fakejob.h"
#include "storage/ftp_backend.h"
#include "storage/session.h"
#include "support/servers/servers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

using namespace corvane;
using namespace corvane::testing;

namespace {

// A file that cannot be opened yields a marker text instead of an empty array, so an expected
// content never matches by accident and the failure shows why.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Each test gets a fresh temporary folder served by a local FTP server with user u and password p,
// and a job whose destination is account 7 under the /backups subfolder.
class FtpJobTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The subfolder must exist on disk before the server starts, since the connected folder
        // lies beneath it.
        ASSERT_TRUE(QDir().mkpath(root() + QStringLiteral("/backups")));
        ASSERT_TRUE(server_.start(root(), QStringLiteral("u"), QStringLiteral("p"), false));
        TFTPAccount a;
        a.ID = 7;
        a.AccName = QStringLiteral("Local");
        a.Host = QStringLiteral("127.0.0.1");
        // The port is read only after start, so the account follows whatever port the server was
        // given.
        a.Port = server_.port();
        a.Username = QStringLiteral("u");
        a.Password = QStringLiteral("p");
        job_.JobOptions.FTPAccounts = {a};
        job_.JobOptions.Processing.IfDestinationNotAvailable_Wait_Sec = 1;
        job_.DestinationSettings.DestinationType = dtFTP;
        // This ID matches the single account above; the third test sets 8 to reach the
        // missing-record path.
        job_.DestinationSettings.FTP.AccountID = 7;
        job_.DestinationSettings.FTP.Subfolder = QStringLiteral("/backups");
    }
    // Runs after every test, including those whose connect failed.
    void TearDown() override { DisconnectFromStorage(job_); }

    // The served root is one level under the temporary folder, so the local() files sit beside it,
    // outside the served root.
    QString root() const { return dir_.path() + QStringLiteral("/root"); }
    QString local(const QString& name) const { return dir_.path() + QLatin1Char('/') + name; }

    QTemporaryDir dir_;
    FtpTestServer server_;
    EngineContext engine_;
    FakeJob job_{engine_, QStringLiteral("Net Job")};
};

} // namespace

TEST_F(FtpJobTest, ConnectsAndRunsTheStorageOperations)
{
    // Connecting yields the remote job folder, the subfolder with the job name appended:
    // "/backups/Net Job".
    const Result<QString> connected = ConnectToStorage(job_);
    ASSERT_TRUE(connected) << qPrintable(job_.LastJobResult.Log.join('\n'));
    const QString folder = *connected;
    ASSERT_EQ(folder, QStringLiteral("/backups/Net Job"));
    EXPECT_TRUE(job_.LastJobResult.Log.join('\n').contains(QStringLiteral("Connecting to the FTP: Local (127.0.0.1); Subfolder: /backups")));

    // The space in the name checks that such a name survives both upload and download.
    QFile f(local(QStringLiteral("a b.txt")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("contents");
    f.close();
    // The job folder is created first, because the upload below writes into it.
    EXPECT_EQ(FileOperation(job_, atCreateRemoteFolder, {}, folder, 0, true), orSuccess);
    EXPECT_EQ(FileOperation(job_, atCopyFromLocalToRemoteFile, local(QStringLiteral("a b.txt")), folder + QStringLiteral("/a b.txt"), 0, true), orSuccess);
    // The bytes are read straight from the server's root on disk, so this check does not go
    // through the download path.
    EXPECT_EQ(ReadAll(root() + QStringLiteral("/backups/Net Job/a b.txt")), QByteArray("contents"));
    EXPECT_EQ(FileOperation(job_, atCopyFromRemoteToLocalFile, local(QStringLiteral("back.txt")), folder + QStringLiteral("/a b.txt"), 0, true), orSuccess);
    EXPECT_EQ(ReadAll(local(QStringLiteral("back.txt"))), QByteArray("contents"));
    // A missing remote name returns orERROR_RemoteAccess and adds one error, the only error the
    // last assertion allows.
    EXPECT_EQ(FileOperation(job_, atCopyFromRemoteToLocalFile, local(QStringLiteral("none.txt")), folder + QStringLiteral("/none"), 0, true), orERROR_RemoteAccess);
    EXPECT_EQ(FileOperation(job_, atRemoveRemoteNotEmptyFolder, {}, folder, 0, true), orSuccess);
    EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("/backups/Net Job")));
    EXPECT_EQ(job_.LastJobResult.ErrorsCount, 1) << "only the missing download";
}

TEST_F(FtpJobTest, RetriesReconnectToAServerThatCameBack)
{
    const Result<QString> connected = ConnectToStorage(job_);
    ASSERT_TRUE(connected);
    const QString folder = *connected;
    // The port is kept so the restarted server listens where the account still points.
    const int port = server_.port();
    server_.stop();
    // The server comes back 300 ms after stopping, on another thread, while the operation below is
    // already running against the stopped server.
    std::thread restart([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        server_.start(root(), QStringLiteral("u"), QStringLiteral("p"), false, port);
    });
    // Passing 8 where the first test passes 0; the operation must end in success even though its
    // first attempts meet no server.
    const TOperationResult r = FileOperation(job_, atCreateRemoteFolder, {}, folder, 8, true);
    // Joined before any assertion: the lambda holds references to the fixture, and a joinable
    // std::thread being destroyed would end the program.
    restart.join();
    EXPECT_EQ(r, orSuccess) << qPrintable(job_.LastJobResult.Log.join('\n'));
    // Only a lower bound, since how many attempts fail depends on timing.
    EXPECT_GE(job_.LastJobResult.ErrorsCount, 1) << "the failed attempts are counted";
    EXPECT_TRUE(QFileInfo(root() + QStringLiteral("/backups/Net Job")).isDir());
}

TEST_F(FtpJobTest, MissingAccountOrRefusedLoginFailsTheConnect)
{
    // No account has ID 8, so the connect finds no record.
    job_.DestinationSettings.FTP.AccountID = 8;
    const Result<QString> noAccount = ConnectToStorage(job_);
    ASSERT_FALSE(noAccount);
    EXPECT_EQ(ConnectErrorText(job_, noAccount.status()), QStringLiteral("ERROR: Related FTP record no longer exists."));
    // The last log line, after its first ": ", must equal the text ConnectErrorText returns.
    EXPECT_EQ(job_.LastJobResult.Log.last().mid(job_.LastJobResult.Log.last().indexOf(QStringLiteral(": ")) + 2),
              QStringLiteral("ERROR: Related FTP record no longer exists."));
    EXPECT_EQ(job_.LastJobResult.ErrorsCount, 1);

    job_.DestinationSettings.FTP.AccountID = 7;
    // The account is restored and only its password is wrong, so the refusal comes from the server
    // itself.
    job_.JobOptions.FTPAccounts[0].Password = QStringLiteral("wrong");
    const Result<QString> refused = ConnectToStorage(job_);
    ASSERT_FALSE(refused);
    const QString result = ConnectErrorText(job_, refused.status());
    EXPECT_TRUE(result.startsWith(QStringLiteral("ERROR: "))) << qPrintable(result);
    EXPECT_TRUE(result.contains(QStringLiteral("530"))) << "the server's refusal is the reason: " << qPrintable(result);
    // The count keeps growing across connects in one test: 1 after the missing account, 2 now.
    EXPECT_EQ(job_.LastJobResult.ErrorsCount, 2);
    // A failed connect leaves the job with no storage.
    EXPECT_FALSE(job_.Storage);
}
