// Run-log lines, history trimming, saving run logs and pruning old ones, on a temporary log
// folder with a set clock.

#include "reporting/eventslog.h"
#include "core/logtext.h"
#include "support/fakejob.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <array>
#include <thread>

namespace corvane {
namespace {

using testing::FakeJob;

// One row: a byte count and the text SizeText must give for it.
struct SizeCase {
    qint64 bytes;
    const char* text;
    friend void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.bytes << " bytes"; }
};
class SizeTextTest : public ::testing::TestWithParam<SizeCase> {};
TEST_P(SizeTextTest, KeepsTheNumberAtMost1024WithKBAsTheSmallestUnit)
{
    EXPECT_EQ(SizeText(GetParam().bytes), QString::fromLatin1(GetParam().text));
}
// Worked: 500/1024 = 0.488 gives "0.49"; 1030/1024 = 1.0059 gives "1.01"; 1048576 is still 1024
// KB, one byte more is "1 MB"; 2^50 × 2048 = 2^61 is "2 EB"; a negative count gives "0 KB".
INSTANTIATE_TEST_SUITE_P(Sizes, SizeTextTest,
                         ::testing::Values(SizeCase{0, "0 KB"}, SizeCase{500, "0.49 KB"}, SizeCase{1024, "1 KB"},
                                           SizeCase{1536, "1.5 KB"}, SizeCase{1030, "1.01 KB"},
                                           SizeCase{1048576, "1024 KB"}, SizeCase{1048577, "1 MB"},
                                           SizeCase{5 * 1048576 + 1048576 / 4, "5.25 MB"},
                                           SizeCase{1073741824LL * 1024, "1024 GB"},
                                           SizeCase{1099511627776LL * 3, "3 TB"},
                                           SizeCase{1125899906842624LL * 2048, "2 EB"}, SizeCase{-5, "0 KB"}),
                         [](const auto& info) {
                             const qint64 b = info.param.bytes;
                             // A negative size is spelled "Minus" because gtest names cannot hold
                             // '-'.
                             return (b < 0 ? "Minus" + std::to_string(-b) : std::to_string(b)) + "_bytes";
                         });

TEST(LogTexts, StampsAndPaths)
{
    // File stamps put semicolons where colons would be; milliseconds are dropped, not rounded, so
    // 23:59:59.999 stays 59.
    EXPECT_EQ(FileStampText(QDateTime(QDate(2024, 3, 7), QTime(9, 5, 0))), QStringLiteral("2024-03-07 09;05;00"));
    EXPECT_EQ(FileStampText(QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59, 999))), QStringLiteral("2024-12-31 23;59;59"));
    EXPECT_FALSE(RunLogTimeStampText(QDateTime(QDate(2024, 3, 7), QTime(14, 5, 9))).contains(QStringLiteral("UTC")));
    EXPECT_EQ(GetLogFilePath(QStringLiteral("/logs"), QStringLiteral("Job"), QStringLiteral("a.txt")), QStringLiteral("/logs/Job/a.txt"));
    // A trailing slash on the log root is not doubled.
    EXPECT_EQ(GetLogFilePath(QStringLiteral("/logs/"), QStringLiteral("Job"), QStringLiteral("a.txt")), QStringLiteral("/logs/Job/a.txt"));
    // An empty file name gives the job's folder itself.
    EXPECT_EQ(GetLogFilePath(QStringLiteral("/logs"), QStringLiteral("Job"), QString()), QStringLiteral("/logs/Job"));
    EXPECT_EQ(HistoryViewFilePath(QStringLiteral("/logs"), QStringLiteral("Job")), QStringLiteral("/logs/history - Job.txt"));
    // Captions and entry names convert both ways by swapping ';' and ':'.
    EXPECT_EQ(LogEntryCaption(QStringLiteral("2024-03-07 09;05;00")), QStringLiteral("2024-03-07 09:05:00"));
    EXPECT_EQ(LogCaptionToEntry(QStringLiteral("2024-03-07 09:05:00")), QStringLiteral("2024-03-07 09;05;00"));
}

// The clock is fixed at 2024-03-07 09:05:00 and shared by engine and job, so stamps and file names
// are predictable.
class RunLogTest : public ::testing::Test {
protected:
    // clock is declared before engine and job, so it is built before they take it.
    RunLogTest() : clock(QDateTime(QDate(2024, 3, 7), QTime(9, 5, 0))), engine(clock), job(engine, QStringLiteral("Docs"))
    {
        job.SetClock(clock);
        // The job's log folder becomes <temporary folder>/Docs.
        job.JobOptions.Logging.PathForLogFiles = root.path();
    }
    QString Folder() const { return root.path() + QStringLiteral("/Docs"); }
    QString FileOf(const QString& entry) const { return Folder() + QLatin1Char('/') + entry + QStringLiteral(".txt"); }
    // One run: a line in the log and SaveRunLog with the run's start.
    void Run(const QString& line)
    {
        job.LastJobResult.Log = QStringList{line};
        job.SaveRunLog(clock.now());
    }

    QTemporaryDir root;
    ManualClock clock;
    EngineContext engine;
    FakeJob job;
};

TEST_F(RunLogTest, ErrorAndWarningLinesAreCounted)
{
    job.AddLogLine(QStringLiteral("Copying"));
    job.AddLogError(QStringLiteral("Access denied"));
    job.AddLogWarning(QStringLiteral("Skipped"));
    job.AddLogError(QStringLiteral("Again"));
    ASSERT_EQ(job.LastJobResult.Log.size(), 4);
    EXPECT_TRUE(job.LastJobResult.Log[0].endsWith(QStringLiteral(": Copying")));
    EXPECT_TRUE(job.LastJobResult.Log[1].endsWith(QStringLiteral(": ERROR: Access denied")));
    EXPECT_TRUE(job.LastJobResult.Log[2].endsWith(QStringLiteral(": WARNING: Skipped")));
    // Each line starts with the run-log stamp of the current clock.
    EXPECT_TRUE(job.LastJobResult.Log[0].startsWith(RunLogTimeStampText(clock.now())));
    // Only error and warning lines count: of four lines, two errors and one warning.
    EXPECT_EQ(job.LastJobResult.ErrorsCount, 2);
    EXPECT_EQ(job.LastJobResult.WarningsCount, 1);
}

TEST_F(RunLogTest, HistoryAppendsContinuesAndTrims)
{
    job.JobOptions.Logging.MaxNumberOfLinesInHistory = 2;
    job.AddEventtoBackupHistory(QStringLiteral("Starting the backup."), true); // empty: a new dated line
    ASSERT_EQ(job.BackupHistory.size(), 1);
    EXPECT_EQ(job.BackupHistory[0], DateTimeStampText(clock.now()) + QStringLiteral(": Starting the backup."));
    // true on a non-empty history joins the event to the last line with a space; false starts a
    // new dated line.
    job.AddEventtoBackupHistory(QStringLiteral("Full backup."), true);
    EXPECT_EQ(job.BackupHistory[0], DateTimeStampText(clock.now()) + QStringLiteral(": Starting the backup. Full backup."));
    job.AddEventtoBackupHistory(QStringLiteral("Backup job is finished."), false);
    // A third line with a limit of 2 pushes the oldest out.
    job.AddEventtoBackupHistory(QStringLiteral("Starting the restore."), false);
    ASSERT_EQ(job.BackupHistory.size(), 2);
    EXPECT_TRUE(job.BackupHistory[0].endsWith(QStringLiteral("Backup job is finished.")));
    EXPECT_TRUE(job.BackupHistory[1].endsWith(QStringLiteral("Starting the restore.")));

    job.JobOptions.Logging.MaxNumberOfLinesInHistory = 0;
    // A limit of zero clears the whole history.
    job.AddEventtoBackupHistory(QStringLiteral("Backup is cancelled."), false);
    EXPECT_TRUE(job.BackupHistory.isEmpty());
}

TEST_F(RunLogTest, NoLogFolderMeansNoFileAndNoEntry)
{
    // CreateRunLogFolder was never called here, so the job folder does not exist.
    Run(QStringLiteral("line"));
    EXPECT_TRUE(job.LogList.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(Folder()));
}

TEST_F(RunLogTest, SavesUtf8WithBomAndCrLfAndNamesItByTheStart)
{
    ASSERT_TRUE(job.CreateRunLogFolder(false));
    // An empty line and the separator line are written too.
    job.LastJobResult.Log = QStringList{QStringLiteral("09:05:00: Grüße"), QString(), kRunSeparator};
    const QDateTime started = clock.now();
    clock.advanceSeconds(90); // saved at the end; named by the start
    ASSERT_TRUE(job.SaveRunLog(started));
    EXPECT_EQ(job.LogList, QStringList{"2024-03-07 09;05;00"});
    QFile f(FileOf(QStringLiteral("2024-03-07 09;05;00")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Expected: the UTF-8 byte order mark, the line in UTF-8, then CR LF after each of the three
    // lines, the empty one giving a bare CR LF.
    EXPECT_EQ(f.readAll(), QByteArray("\xEF\xBB\xBF") + QStringLiteral("09:05:00: Grüße").toUtf8() +
                               "\r\n\r\n-----------------------------\r\n");
}

TEST_F(RunLogTest, PrunesTheOldestBeyondTheLimitAndDropsVanishedEntries)
{
    job.JobOptions.Logging.MaxNumberOfLogsForEachJob = 2;
    ASSERT_TRUE(job.CreateRunLogFolder(false));
    // Three runs a minute apart, at 09:05, 09:06 and 09:07; with a limit of 2 the 09:05 entry and
    // its file go.
    for (int i = 0; i < 3; ++i) {
        Run(QStringLiteral("run %1").arg(i));
        clock.advanceSeconds(60);
    }
    EXPECT_EQ(job.LogList, (QStringList{"2024-03-07 09;06;00", "2024-03-07 09;07;00"}));
    EXPECT_FALSE(QFileInfo::exists(FileOf(QStringLiteral("2024-03-07 09;05;00"))));
    EXPECT_TRUE(QFileInfo::exists(FileOf(QStringLiteral("2024-03-07 09;06;00"))));

    // Deleted outside the program: dropped silently, and nothing more is removed.
    QFile::remove(FileOf(QStringLiteral("2024-03-07 09;06;00")));
    // Run 3 at 09:08 gives three entries; the missing 09:06 is dropped with no error, leaving two,
    // so 09:07 stays.
    Run(QStringLiteral("run 3"));
    EXPECT_EQ(job.LogList, (QStringList{"2024-03-07 09;07;00", "2024-03-07 09;08;00"}));
    EXPECT_EQ(job.LastJobResult.ErrorsCount, 0);
}

TEST_F(RunLogTest, LimitZeroRemovesEvenTheLogJustWritten)
{
    job.JobOptions.Logging.MaxNumberOfLogsForEachJob = 0;
    ASSERT_TRUE(job.CreateRunLogFolder(false));
    // With a limit of 0 the log just saved is pruned at once.
    Run(QStringLiteral("run"));
    EXPECT_TRUE(job.LogList.isEmpty());
    EXPECT_TRUE(QDir(Folder()).entryList(QDir::Files).isEmpty());
}

TEST_F(RunLogTest, TwoRunsInOneSecondShareAFile)
{
    job.JobOptions.Logging.MaxNumberOfLogsForEachJob = 2;
    ASSERT_TRUE(job.CreateRunLogFolder(false));
    // Both runs fall in the same second, so both entries name the same file.
    Run(QStringLiteral("first"));
    Run(QStringLiteral("second"));
    EXPECT_EQ(job.LogList, (QStringList{"2024-03-07 09;05;00", "2024-03-07 09;05;00"}));
    clock.advanceSeconds(1);
    Run(QStringLiteral("third")); // removes the older entry and with it the shared file
    EXPECT_EQ(job.LogList, (QStringList{"2024-03-07 09;05;00", "2024-03-07 09;05;01"}));
    EXPECT_FALSE(QFileInfo::exists(FileOf(QStringLiteral("2024-03-07 09;05;00"))));
    clock.advanceSeconds(1);
    // The remaining 09;05;00 entry, whose file is gone, is dropped without an error.
    Run(QStringLiteral("fourth")); // the orphaned twin is dropped
    EXPECT_EQ(job.LogList, (QStringList{"2024-03-07 09;05;01", "2024-03-07 09;05;02"}));
    EXPECT_EQ(job.LastJobResult.ErrorsCount, 0);
}

TEST_F(RunLogTest, AnUndeletableOldLogIsAnErrorLineInMemory)
{
    job.JobOptions.Logging.MaxNumberOfLogsForEachJob = 1;
    ASSERT_TRUE(job.CreateRunLogFolder(false));
    // A folder where the oldest log file should be cannot be removed as a file.
    ASSERT_TRUE(QDir().mkpath(FileOf(QStringLiteral("2024-03-07 09;00;00")) + QStringLiteral("/keep")));
    // The list names that entry as older than the run about to be saved.
    job.LogList = QStringList{"2024-03-07 09;00;00"};
    Run(QStringLiteral("run"));
    // The entry that could not be removed stays listed beside the new one, over the limit of one.
    EXPECT_EQ(job.LogList, (QStringList{"2024-03-07 09;00;00", "2024-03-07 09;05;00"}));
    EXPECT_EQ(job.LastJobResult.ErrorsCount, 1);
    EXPECT_TRUE(job.LastJobResult.Log.last().contains(QStringLiteral(": ERROR: Unable to remove the old log files. ")));
    // The saved file was written before the error line.
    QFile f(FileOf(QStringLiteral("2024-03-07 09;05;00")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_FALSE(f.readAll().contains("ERROR"));
}

TEST_F(RunLogTest, AnUncreatableLogFolderIsReportedAndTheRunGoesOn)
{
    // A file where the job's folder should be.
    QFile blocker(Folder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Earlier events are drained so the count below sees only these two.
    engine.events.Flush();
    EXPECT_FALSE(job.CreateRunLogFolder(false));
    // Both calls fail, each reporting with its own wording depending on the flag.
    EXPECT_FALSE(job.CreateRunLogFolder(true));
    const QStringList events = engine.events.Flush();
    ASSERT_EQ(events.size(), 2);
    EXPECT_TRUE(events[0].endsWith(QStringLiteral(": Unable to create a folder for the log files: ") + Folder()));
    EXPECT_TRUE(events[1].endsWith(QStringLiteral(": Unable to create folder for log files: ") + Folder()));
    // A later run saves nothing and lists nothing, and does not stop.
    Run(QStringLiteral("run"));
    EXPECT_TRUE(job.LogList.isEmpty());
}

TEST_F(RunLogTest, AnUnwritableRunLogIsReportedAndNotListed)
{
    ASSERT_TRUE(job.CreateRunLogFolder(false));
    // A folder under the run log's name: the file cannot be written.
    ASSERT_TRUE(QDir().mkpath(FileOf(QStringLiteral("2024-03-07 09;05;00"))));
    engine.events.Flush();
    job.LastJobResult.Log = QStringList{QStringLiteral("line")};
    EXPECT_FALSE(job.SaveRunLog(clock.now()));
    EXPECT_TRUE(job.LogList.isEmpty());
    const QStringList events = engine.events.Flush();
    ASSERT_EQ(events.size(), 1);
    // The failed save adds one event and no list entry.
    EXPECT_TRUE(events[0].contains(QStringLiteral(": Unable to save the log file: ")));
}

TEST_F(RunLogTest, HistoryViewFileIsRewrittenEachTime)
{
    // The returned path is the one written, named by the history view rule.
    const QString path = WriteHistoryViewFile(root.path(), QStringLiteral("Docs"), {"a", "b"});
    ASSERT_EQ(path, root.path() + QStringLiteral("/history - Docs.txt"));
    // Writing no lines gives the same path and leaves only the byte order mark, so the file is
    // replaced, not appended to.
    EXPECT_EQ(WriteHistoryViewFile(root.path(), QStringLiteral("Docs"), {}), path);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("\xEF\xBB\xBF"));
}

TEST(EventsLog, LinesFromManyThreadsArriveWholeAndInEachThreadsOrder)
{
    EngineContext engine;
    std::vector<std::thread> threads;
    // Four threads of 200 lines each, 800 lines in all.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &engine] {
            for (int i = 0; i < 200; ++i)
                engine.AddToEventsLog(QStringLiteral("t%1 #%2").arg(t).arg(i));
        });
    for (auto& th : threads)
        th.join();
    // The pane keeps at most 50 lines.
    EventsLogPane pane(50);
    // 750 is the 800 lines written less the 50 the pane keeps.
    EXPECT_EQ(pane.flush(engine.events), 750);
    EXPECT_EQ(pane.lines().size(), 50);
    std::array<int, 4> last{-1, -1, -1, -1};
    for (const QString& line : pane.lines()) {
        // Each kept line holds ": t<thread> #<index>"; the thread digit sits three characters past
        // the match.
        const qsizetype at = line.indexOf(QStringLiteral(": t"));
        ASSERT_GE(at, 0) << line.toStdString();
        const int t = line.mid(at + 3, 1).toInt();
        const int i = line.mid(line.indexOf(QLatin1Char('#')) + 1).toInt();
        // Indices from one thread must rise, so each thread's lines arrived whole and in order.
        EXPECT_GT(i, last[static_cast<size_t>(t)]);
        last[static_cast<size_t>(t)] = i;
    }
    // A negative maximum empties the pane.
    pane.setMaxLines(-1);
    EXPECT_TRUE(pane.lines().isEmpty());
}

} // namespace
} // namespace corvane
