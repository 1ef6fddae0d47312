// "history NAME" and "log NAME [--all]" through the real corvane-cli on a scratch data folder.

#include "model/catalogue.h"
#include "core/options.h"
#include "jobs/jobkinds.h"
#include "core/logtext.h"
#include "support/cli/cli_runner.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace corvane {
namespace {

using testing::CliRun;

class HistoryCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without the CLI binary folder, which the message ties to running through ctest, the test
        // is skipped.
        if (testing::CliBinaryFolder().isEmpty())
            GTEST_SKIP() << "run through ctest";
        ASSERT_TRUE(QDir().mkpath(data()));
        TOptions options;
        // Defaults take their folders from inside the scratch root, so nothing outside the
        // temporary folder is used.
        SetOptionsDefaults(options, TOptionsDefaultsSources{.tempFolder = root.filePath(QStringLiteral("tmp")),
                                                            .documentsFolder = root.filePath(QStringLiteral("docs"))});
        options.Logging.PathForLogFiles = logs();
        // The options are saved into the data folder, where the CLI run below is pointed.
        ASSERT_TRUE(SaveOptions(options, data()));

        EngineContext engine;
        engine.config.dataFolder = data();
        JobFactory factory(engine);
        TJobCatalogue catalogue(engine, factory.ForCatalogue());
        catalogue.LoadJobsListAndJobs();
        // Job "Docs" gets two history lines and two log entries; each entry names a file
        // "<entry>.txt" under logs/Docs.
        const TCatalogueResult added = catalogue.Add(TJobKind::FilesAndFolders, QStringLiteral("Docs"), [](TJob& job) {
            job.BackupHistory = QStringList{"07.03.24 09:05:00: Starting the backup.", "07.03.24 09:06:00: Backup job is finished."};
            job.LogList = QStringList{"2024-03-07 09;05;00", "2024-03-08 09;05;00"};
        });
        ASSERT_TRUE(added.ok) << added.message.toStdString();
        ASSERT_TRUE(QDir().mkpath(logs() + QStringLiteral("/Docs")));
        ASSERT_TRUE(WriteLogLinesFile(GetLogFilePath(logs(), QStringLiteral("Docs"), QStringLiteral("2024-03-07 09;05;00.txt")),
                                      {"09:05:00: first run"}));
        // The newer entry's file, the one "log" prints without --all, holds an error line.
        ASSERT_TRUE(WriteLogLinesFile(GetLogFilePath(logs(), QStringLiteral("Docs"), QStringLiteral("2024-03-08 09;05;00.txt")),
                                      {"09:05:00: second run", "09:05:01: ERROR: boom"}));
    }
    QString data() const { return root.filePath(QStringLiteral("data")); }
    QString logs() const { return root.filePath(QStringLiteral("logs")); }

    CliRun run(const QStringList& args)
    {
        // The CLI runs on the data folder with an environment whose home lies inside the scratch
        // root.
        return testing::RunCli(data(), args, testing::SandboxEnvironment(root.path(), root.filePath(QStringLiteral("home"))));
    }

    QTemporaryDir root;
};

TEST_F(HistoryCli, PrintsHistoryAndLogs)
{
    // Asked for as "docs" in lower case, the job "Docs" is still found.
    CliRun r = run({"history", "docs"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("07.03.24 09:05:00: Starting the backup.\n07.03.24 09:06:00: Backup job is finished.\n"));

    r = run({"log", "Docs"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    // Without --all only the last entry in LogList is printed.
    EXPECT_EQ(r.out, QStringLiteral("09:05:00: second run\n09:05:01: ERROR: boom\n"));

    r = run({"log", "Docs", "--all"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    // --all prints every entry in list order, each under a header whose caption has colons where
    // the entry name has semicolons.
    EXPECT_EQ(r.out, QStringLiteral("==> 2024-03-07 09:05:00 <==\n09:05:00: first run\n"
                                    "==> 2024-03-08 09:05:00 <==\n09:05:00: second run\n09:05:01: ERROR: boom\n"));
}

TEST_F(HistoryCli, RefusesUnknownJobsAndMissingLogFiles)
{
    CliRun r = run({"history", "Nope"});
    // An unknown job gives status 2 and a message on standard error.
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("Job \"Nope\" not found."))) << r.err.toStdString();

    // Removing the newest log file makes "log" fail with status 2 instead of printing the older
    // file.
    QFile::remove(GetLogFilePath(logs(), QStringLiteral("Docs"), QStringLiteral("2024-03-08 09;05;00.txt")));
    r = run({"log", "Docs"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("Log file does not exist: "))) << r.err.toStdString();

    // A missing name gives the usage text and status 2.
    r = run({"log"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("Usage: corvane-cli log NAME [--all]")));
}

} // namespace
} // namespace corvane
