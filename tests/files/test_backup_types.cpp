// Which kind of backup each run makes, what it leaves on the storage, and what goes when.

#include <ostream>
#include "files_fixture.h"

#include "jobs/files/backupplan.h"
#include "jobs/files/runlock.h"
#include "jobs/files/statelists.h"

namespace corvane::testing {
namespace {

using BackupTypes = FilesTest;

// Keeps the text after the first "(". "2026-03-02 10;01;00 (Full)" becomes "Full)", and a ZIP
// point becomes "ZIP, Incremental)".
QStringList Labels(const QStringList& points)
{
    QStringList out;
    for (const QString& p : points)
        out << p.section(u'(', 1);
    return out;
}

// With a full copy every 3 copies, five runs give F I I I F. The fifth run is full because three
// incrementals have been made since the first full.
TEST_F(BackupTypes, FirstIncrementalIsFullThenEveryThreeCopiesGivesFullAgain)
{
    Write(QStringLiteral("a.txt"), "a");
    auto job = NewJob();
    job->Settings.Backup.BackupType = btIncremental;
    job->Settings.Backup.PerformFullBackup_Condition = bcEveryCopies;
    job->Settings.Backup.PerformFullBackup_EveryCopies = 3;
    for (int i = 0; i < 5; ++i) {
        // Both the content and the time change on every run, so every run has a.txt to copy.
        Write(QStringLiteral("a.txt"), QByteArray::number(i));
        Backup(*job);
        EXPECT_EQ(job->LastJobResult.ErrorsCount, 0) << Log(*job).toStdString();
    }
    // The first run is full without a reason; the fifth names the count.
    EXPECT_TRUE(LogHas(*job, QStringLiteral("The number of incremental copies (3) has reached the specified value (3).")));
    // Points are listed oldest first.
    EXPECT_EQ(Labels(Points(*job)), (QStringList{"Full)", "Incremental)", "Incremental)", "Incremental)", "Full)"}));
}

struct PercentCase {
    QList<int> incrementSizes;
    bool lastIsFull;
};

// gtest uses this to print the parameter, e.g. "30000_25000_full".
void PrintTo(const PercentCase& c, std::ostream* os)
{
    for (int size : c.incrementSizes)
        *os << size << "_";
    *os << (c.lastIsFull ? "full" : "incremental");
}

class PercentRule : public FilesTest, public ::testing::WithParamInterface<PercentCase> {};

TEST_P(PercentRule, IncrementsAgainstTheFullBackupSize)
{
    // A 100 kB full backup, then increments of the given sizes; the run after them is full once
    // their sum (with the few bytes of the run's own list files) reaches 50 % of the full backup.
    Write(QStringLiteral("big.bin"), QByteArray(100000, 'x'));
    auto job = NewJob();
    job->Settings.Backup.PerformFullBackup_Condition = bcSumExceedsPercentOfFullBackup;
    job->Settings.Backup.PerformFullBackup_SumExceedsPercentOfFullBackup = 50;
    Backup(*job);
    int n = 0;
    // Each increment is a new file of the given size, so each run copies exactly that many bytes
    // plus its list files.
    for (int size : GetParam().incrementSizes) {
        Write(QStringLiteral("inc%1.bin").arg(n++), QByteArray(size, 'y'));
        Backup(*job);
    }
    Write(QStringLiteral("last.bin"), "z");
    Backup(*job);
    const QStringList labels = Labels(Points(*job));
    // 30000 + 25000 = 55000 reaches 50 % of 100000, so that case ends with a full run. 30000 and
    // 49000 stay below even with the list bytes added, and 51000 is already over.
    EXPECT_EQ(labels.last() == QStringLiteral("Full)"), GetParam().lastIsFull) << labels.join(u',').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Sizes, PercentRule,
                         ::testing::Values(PercentCase{{30000, 25000}, true}, PercentCase{{30000}, false},
                                           PercentCase{{49000}, false}, PercentCase{{51000}, true}));

struct RatioCase {
    std::int64_t full;
    std::int64_t increments;
    int percent;
    bool full_expected;
};

void PrintTo(const RatioCase& c, std::ostream* os)
{
    *os << c.increments << " of " << c.full << " at " << c.percent << "%";
}

class RatioRule : public ::testing::TestWithParam<RatioCase> {};

TEST_P(RatioRule, ExactlyThePercentageIsFull)
{
    TBackupSettings b;
    b.PerformFullBackup_Condition = bcSumExceedsPercentOfFullBackup;
    b.PerformFullBackup_SumExceedsPercentOfFullBackup = GetParam().percent;
    const QStringList list{"Incremental)", "2026-01-01 10;00;00 (Full)", "2026-01-02 10;00;00 (Incremental)"};
    // ChooseRunType is called here directly, with the full backup's size and the sum of the
    // increments.
    const TRunTypeChoice c = ChooseRunType(b, list, GetParam().full, GetParam().increments);
    // Reaching the percentage exactly is enough: 50 of 100 at 50 % is full. 1 of 3 at 33 % is 33.3
    // %, so it is full too, while 499 of 1000 is not. A full size of 0 never asks for a full run.
    EXPECT_EQ(c.runType == TRunType::Full, GetParam().full_expected);
    // A reason is given exactly when a full run is chosen.
    EXPECT_EQ(c.reason.isEmpty(), !GetParam().full_expected);
}

INSTANTIATE_TEST_SUITE_P(Table, RatioRule,
                         ::testing::Values(RatioCase{100, 50, 50, true}, RatioCase{100, 55, 50, true},
                                           RatioCase{1000, 499, 50, false}, RatioCase{0, 500, 50, false},
                                           RatioCase{3, 1, 33, true}));

TEST_F(BackupTypes, ChangingTheTypeRemovesTheOldBackupsFirst)
{
    Write(QStringLiteral("a.txt"), "a");
    auto job = NewJob();
    Backup(*job);
    // Touch changes only the time, so the second run is an incremental that copies a.txt again.
    Touch(QStringLiteral("a.txt"));
    Backup(*job);
    ASSERT_EQ(Points(*job).size(), 2);
    // Switching from incremental to differential makes the next run remove both old points before
    // it starts. The run logs one warning and leaves one full point and one subfolder.
    job->Settings.Backup.BackupType = btDifferential;
    Backup(*job);
    EXPECT_TRUE(LogHas(*job, QStringLiteral("Backup type has been changed in the settings.")));
    EXPECT_EQ(job->LastJobResult.WarningsCount, 1);
    const QStringList points = Points(*job);
    ASSERT_EQ(points.size(), 1);
    EXPECT_TRUE(points.first().endsWith(QStringLiteral("(Full)")));
    EXPECT_EQ(QDir(Dest(QStringLiteral("Job"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
}

class KeptCopies : public FilesTest, public ::testing::WithParamInterface<bool> {};

// With a full copy after every incremental, the runs go F I F I F. Keeping two full copies leaves
// only the last three points, F I F, with the incremental between the two kept fulls.
TEST_P(KeptCopies, TwoFullCopiesKeepTheirPartialBackups)
{
    Write(QStringLiteral("a.txt"), "a");
    auto job = NewJob();
    job->Settings.Backup.PerformFullBackup_EveryCopies = 1;
    job->Settings.Backup.NumberFullCopiesToKeep = 2;
    job->Settings.Backup.RemoveOldBackupsBeforeStartingNewBackup = GetParam();
    for (int i = 0; i < 5; ++i) { // F I F I F
        Touch(QStringLiteral("a.txt"));
        Backup(*job);
        ASSERT_EQ(job->LastJobResult.ErrorsCount, 0) << Log(*job).toStdString();
    }
    const QString log = Log(*job);
    EXPECT_EQ(Labels(Points(*job)), (QStringList{"Full)", "Incremental)", "Full)"}));
    EXPECT_EQ(QDir(Dest(QStringLiteral("Job"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 3);
    // Before: the removal comes ahead of the copying; after: once the lists are stored.
    EXPECT_EQ(log.indexOf(QStringLiteral("Removing the old backups.")) < log.indexOf(QStringLiteral("Starting the directory backup:")),
              GetParam());
}

INSTANTIATE_TEST_SUITE_P(BeforeOrAfter, KeptCopies, ::testing::Bool());

TEST_F(BackupTypes, ANoChangeRunStillWritesItsFourLists)
{
    Write(QStringLiteral("d/a.txt"), "a");
    auto job = NewJob();
    Backup(*job);
    Backup(*job);
    const QString folder = Dest(QStringLiteral("Job/") + Points(*job).last());
    // Even when nothing changed, all four list files are written. Each holds only the three UTF-8
    // byte-order-mark bytes.
    for (const QString& name : {kCopiedFilesListName, kCreatedDirsListName, kRemovedFilesListName, kRemovedDirsListName}) {
        QFile f(folder + u'/' + name);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        EXPECT_EQ(f.readAll(), QByteArray("\xEF\xBB\xBF"));
    }
    // The start flag is gone after a run that finishes.
    EXPECT_FALSE(QFileInfo::exists(Dest(QStringLiteral("Job/_startflag.qvl"))));
    // Everything before the first ": " is dropped, so only the message text is compared.
    EXPECT_EQ(job->LastFinalLine.section(QStringLiteral(": "), 1),
              QStringLiteral("Backup job \"Job\" is finished. Files copied: 0."));
}

TEST_F(BackupTypes, ANoChangeRunWithOneArchiveStillStoresAnArchive)
{
    Write(QStringLiteral("a.txt"), "a");
    auto job = NewJob();
    job->Settings.Compression.Enabled = true;
    Backup(*job);
    Backup(*job);
    const QStringList points = Points(*job);
    ASSERT_EQ(points.size(), 2);
    // Even with nothing changed, the second ZIP run stores a data.zip, and restoring the latest
    // point gives back the source tree.
    EXPECT_TRUE(points.last().endsWith(QStringLiteral("(ZIP, Incremental)")));
    EXPECT_TRUE(QFileInfo::exists(Dest(QStringLiteral("Job/") + points.last() + QStringLiteral("/data.zip"))));
    ASSERT_TRUE(Restore(*job, 0, Out())) << Log(*job).toStdString();
    EXPECT_EQ(TreeDifference(Snapshot(Src()), Snapshot(Out(QStringLiteral("src")))), QString());
}

TEST_F(BackupTypes, IncrementalCreatesOnlyTheFoldersOfChangedFiles)
{
    Write(QStringLiteral("A/B/x.txt"), "x");
    Write(QStringLiteral("C/y.txt"), "y");
    auto job = NewJob();
    Backup(*job);
    Touch(QStringLiteral("A/B/x.txt"));
    Backup(*job);
    const QString folder = Dest(QStringLiteral("Job/") + Points(*job).last());
    Tree tree = Snapshot(folder);
    QStringList names = tree.keys();
    // The run's .qvl list files are dropped, and QMap keys come sorted. What remains are the
    // folders on the changed file's path and the file itself; C is not created.
    names.removeIf([](const QString& n) { return n.endsWith(QStringLiteral(".qvl")); });
    EXPECT_EQ(names, (QStringList{"src", "src/A", "src/A/B", "src/A/B/x.txt"}));
}

TEST_F(BackupTypes, InterruptedBackupIsRemovedOrKeptAsCanceled)
{
    // Both settings run in one test. Each pass empties the destination first, so the passes do not
    // see each other's points.
    for (bool remove : {true, false}) {
        SCOPED_TRACE(remove);
        QDir(Dest()).removeRecursively();
        QDir().mkpath(Dest());
        SetOptions([&](TOptions& o) { o.Processing.RemovePreviousBackupIfCancelled = remove; });
        Write(QStringLiteral("a.txt"), "a");
        auto job = NewJob();
        Backup(*job);
        // What a crash in the middle of a run leaves: a subfolder and the flag naming it.
        const QString stray = QStringLiteral("2026-03-02 09;00;00 (Incremental)");
        QDir().mkpath(Dest(QStringLiteral("Job/") + stray));
        ASSERT_TRUE(SaveListFile(Dest(QStringLiteral("Job/_startflag.qvl")), {stray}));
        Touch(QStringLiteral("a.txt"));
        Backup(*job);
        // The next run finds the flag and logs the cancelled run. It then removes the stray
        // subfolder or renames it with " CANCELED", as the option says, and the stray never shows
        // up as a point.
        EXPECT_TRUE(LogHas(*job, QStringLiteral("The previous backup has been cancelled")));
        EXPECT_FALSE(QFileInfo::exists(Dest(QStringLiteral("Job/") + stray)));
        EXPECT_EQ(QFileInfo::exists(Dest(QStringLiteral("Job/") + stray + QStringLiteral(" CANCELED"))), !remove);
        EXPECT_EQ(Points(*job).size(), 2);
        EXPECT_FALSE(Points(*job).contains(stray));
    }
}

// A damaged job file on the storage cancels the run. The file's bytes stay as written, and only
// the first run's subfolder remains.
TEST_F(BackupTypes, UnreadableStorageJobFileKeepsTheHistoryAndCancels)
{
    Write(QStringLiteral("a.txt"), "a");
    auto job = NewJob();
    Backup(*job);
    const QString jobFile = Dest(QStringLiteral("Job") + engine_.config.remoteJobFileExtension);
    QFile f(jobFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("damaged");
    f.close();
    Touch(QStringLiteral("a.txt"));
    Backup(*job);
    EXPECT_TRUE(job->LastJobResult.Cancelled);
    EXPECT_TRUE(LogHas(*job, QStringLiteral("Unable to read the job file from the storage: ") + Dest(QStringLiteral("Job"))));
    QFile again(jobFile);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), QByteArray("damaged"));
    EXPECT_EQ(QDir(Dest(QStringLiteral("Job"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
}

TEST_F(BackupTypes, ASecondStartOfARunningJobIsRefused)
{
    Write(QStringLiteral("a.txt"), "a");
    auto job = NewJob();
    QString refusal;
    {
        // Another program (or the scheduler of another CLI) is running this job.
        const std::shared_ptr<JobRunLock> other = JobRunLock::Acquire(Data(), QStringLiteral("JOB"), refusal);
        ASSERT_TRUE(other);
        EXPECT_FALSE(job->StartBackup(refusal));
        EXPECT_EQ(refusal, QStringLiteral("The job \"Job\" is already running in another window or program. Please wait "
                                          "until it ends."));
        EXPECT_EQ(job->JobStatus.load(), jsNone);
        // Reading the restore points also needs the lock, so it fails while the other holder keeps
        // it.
        EXPECT_FALSE(ReadRestorePoints(*job).ok);
        job->JobStatus = jsWaiting; // as the scheduler leaves a due job
        job->Backup();
        // The refused Backup() call must reset jsWaiting to jsNone and create nothing on the
        // storage.
        EXPECT_EQ(job->JobStatus.load(), jsNone) << "a refused scheduled start is dropped, not retried every second";
        EXPECT_FALSE(QFileInfo::exists(Dest(QStringLiteral("Job"))));
    }
    // Once the other lock is released at the end of the block, the same job backs up normally.
    Backup(*job);
    EXPECT_EQ(Points(*job).size(), 1);
}

} // namespace
} // namespace corvane::testing
