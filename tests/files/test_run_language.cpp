// A run speaks the language it started in: switching the interface language while a backup
// connects to a slow server changes nothing in its log, and the connect failure stays an error.

#include "files_fixture.h"

#include "core/translation.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <atomic>
#include <thread>

namespace corvane::testing {
namespace {

// A server that takes its time before it refuses: the run is still connecting when the test
// changes the language.
class SlowRefusingServer {
public:
    SlowRefusingServer()
    {
        thread_ = std::thread([this] {
            QTcpServer server;
            if (!server.listen(QHostAddress::LocalHost, 0))
                return;
            port_ = server.serverPort();
            while (!stop_) {
                if (!server.waitForNewConnection(100))
                    continue;
                std::unique_ptr<QTcpSocket> client(server.nextPendingConnection());
                accepted_ = true;
                for (int i = 0; i < 8 && !stop_; ++i)
                    QThread::msleep(100);
                client->write("421 Service not available, closing control connection.\r\n");
                client->waitForBytesWritten(1000);
                client->disconnectFromHost();
            }
        });
        while (port_ == 0)
            QThread::msleep(10);
    }
    ~SlowRefusingServer()
    {
        stop_ = true;
        thread_.join();
    }
    int port() const { return port_; }
    bool accepted() const { return accepted_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> port_{0};
    std::atomic<bool> accepted_{false};
    std::thread thread_;
};

TEST_F(FilesTest, ALanguageSwitchWhileConnectingLeavesTheRunInItsLanguage)
{
    const QString binary = qEnvironmentVariable("CORVANE_TEST_BINARY_DIR");
    if (binary.isEmpty())
        GTEST_SKIP() << "run through ctest";
    SetOptions([](TOptions& o) { o.Language.LanguageOfInterface = QStringLiteral("de"); });
    ASSERT_TRUE(LoadTranslations(engine_, binary + QStringLiteral("/transl.dt")));
    const TLanguageOptions deutsch = engine_.options.Snapshot()->Language;
    const auto german = [&deutsch](const char* english) { return TranslateForJob(deutsch, QString::fromUtf8(english)); };
    ASSERT_EQ(german("ERROR:"), QStringLiteral("FEHLER:"));

    SlowRefusingServer server;
    SetOptions([&](TOptions& o) {
        TFTPAccount a;
        a.ID = 1;
        a.AccName = QStringLiteral("slow");
        a.Host = QStringLiteral("127.0.0.1");
        a.Port = server.port();
        o.FTPAccounts = {a};
    });
    Write(QStringLiteral("a.txt"), "a");
    auto job = NewJob();
    job->DestinationSettings.DestinationType = dtFTP;
    job->DestinationSettings.FTP.AccountID = 1;

    QString refusal;
    ASSERT_TRUE(job->StartBackup(refusal)) << refusal.toStdString();
    while (!server.accepted())
        QThread::msleep(10);
    ASSERT_TRUE(SetLanguage(engine_, 0)); // English, while the run waits for the server
    job->WaitForWorkerThread();

    const QString log = Log(*job);
    EXPECT_GT(job->LastJobResult.ErrorsCount.load(), 0) << log.toStdString();
    EXPECT_TRUE(job->LastJobResult.Cancelled.load());
    EXPECT_TRUE(log.contains(german("Connecting to the FTP:"))) << log.toStdString();
    EXPECT_TRUE(log.contains(german("ERROR:") + u' ')) << log.toStdString();
    EXPECT_TRUE(log.contains(german("Backup is cancelled."))) << log.toStdString();
    for (const char* english : {"ERROR:", "Connecting to the FTP:", "Backup is cancelled."})
        EXPECT_FALSE(log.contains(QString::fromUtf8(english))) << english << " in\n" << log.toStdString();
    // The error text was never taken for the job's folder.
    EXPECT_TRUE(QDir(Temp()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).filter(QStringLiteral("421")).isEmpty());
    EXPECT_TRUE(QDir(Data()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).filter(QStringLiteral("421")).isEmpty());
}

} // namespace
} // namespace corvane::testing
