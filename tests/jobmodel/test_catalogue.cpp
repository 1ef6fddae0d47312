// The job's small operations and the catalogue: name rules and their messages, the list file,
// loading with missing and damaged job files, and every catalogue operation.

#include "fixture.h"

#include "model/catalogue.h"
#include "core/clock.h"
#include "core/datetime.h"
#include "core/envelope.h"
#include "jobs/driveimage/job_driveimage.h"
#include "jobs/files/job_files.h"
#include "jobs/jobkinds.h"

#include <string_view>
#include <QDir>
#include <QFile>

namespace corvane::testing {
namespace {

// Compared whole, so every listed symbol and both line breaks must match the catalogue's text.
const QString kForbiddenMessage =
    QStringLiteral("The following symbols are not allowed in the title:\n\n<>:\"/\\|?*");

// The message repeats the name exactly as entered, e.g. "DOCUMENTS" even when the stored job is
// "Documents".
QString Exists(const QString& name)
{
    return QStringLiteral("Job \"%1\" already exists. Please specify another name.").arg(name);
}

// Each test gets a fresh catalogue on its own data folder. The factory builds a job of whatever
// kind the catalogue asks for.
class CatalogueTest : public DataFolderTest {
protected:
    void SetUp() override
    {
        DataFolderTest::SetUp();
        catalogue = std::make_unique<TJobCatalogue>(
            engine_, [this](TJobKind kind, const QString& name) { return MakeJob(engine_, kind, name); });
    }
    // Raw bytes, so the byte-order mark and CRLF endings can be checked. A missing file reads as
    // empty bytes.
    QByteArray listBytes() const
    {
        QFile f(path(QStringLiteral("jobslist.qvl")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void addFiles(const QString& name)
    {
        ASSERT_TRUE(catalogue->Add(TJobKind::FilesAndFolders, name, {}).ok);
    }
    // A second catalogue loads the list and job files from disk, proving that a change was saved
    // and not just held in memory.
    std::unique_ptr<TJobCatalogue> reloaded()
    {
        auto c = std::make_unique<TJobCatalogue>(
            engine_, [this](TJobKind kind, const QString& name) { return MakeJob(engine_, kind, name); });
        c->LoadJobsListAndJobs();
        return c;
    }

    std::unique_ptr<TJobCatalogue> catalogue;
};

// ---- the job's own small operations -------------------------------------------------------

TEST_F(CatalogueTest, CancelAndPauseFollowTheStateTable)
{
    TJob_FilesAndFolders files(engine_, QStringLiteral("F"));
    // A set clock makes the stamped start and end times equal clock.now(), so they can be compared
    // exactly.
    files.SetClock(clock);
    files.JobStatus = jsWaiting;
    files.LastJobResult.Log = {QStringLiteral("old line")};
    // Cancelling a waiting job sets it idle, dates its result now and clears the old log.
    files.Cancel();
    EXPECT_EQ(files.JobStatus.load(), jsNone);
    // Dated now, so the card shows a result and the start that made it wait is in the past.
    EXPECT_EQ(files.LastJobResult.StartTime.load(), ToTDateTime(clock.now()));
    EXPECT_EQ(files.LastJobResult.EndTime.load(), ToTDateTime(clock.now()));
    EXPECT_TRUE(files.LastJobResult.Log.isEmpty());

    files.JobStatus = jsRunning;
    files.Pause();
    EXPECT_EQ(files.JobStatus.load(), jsPaused);
    // Drains earlier events, so the next check sees only the cancel's line.
    events();
    // A paused job goes to cancelling, raises the cancellation request and logs one event. A
    // second Cancel changes nothing.
    files.Cancel();
    EXPECT_EQ(files.JobStatus.load(), jsCancelling);
    EXPECT_TRUE(files.Cancellation.Requested());
    EXPECT_EQ(events(), QStringList{QStringLiteral("Cancelling (F)")});
    files.Cancel(); // nothing more while cancelling
    EXPECT_EQ(files.JobStatus.load(), jsCancelling);

    TJob_DriveImage image(engine_, QStringLiteral("I"));
    image.JobStatus = jsRunning;
    // A drive-image job stays running on Pause, and an idle files job stays idle.
    image.Pause();
    EXPECT_EQ(image.JobStatus.load(), jsRunning);
    files.JobStatus = jsNone;
    files.Pause();
    EXPECT_EQ(files.JobStatus.load(), jsNone);
}

TEST_F(CatalogueTest, CurrentPathIsCutToTheCardBufferAndProgressIsRounded)
{
    TJob_FilesAndFolders job(engine_, QStringLiteral("F"));
    // 300 characters are cut to the 256 the card buffer holds.
    job.SetCurrentFileOperationPath(QString(300, QLatin1Char('x')));
    EXPECT_EQ(job.CurrentFileOperationPath().size(), 256);
    // Percent rounds to the nearest whole number: 1/3 is 33.3, giving 33, and 2/3 is 66.7, giving
    // 67. 0/0 gives 0, and counts beyond 32 bits still reach 100.
    EXPECT_EQ(TJob::Percent(0, 0), 0);
    EXPECT_EQ(TJob::Percent(1, 3), 33);
    EXPECT_EQ(TJob::Percent(2, 3), 67);
    EXPECT_EQ(TJob::Percent(5'000'000'000LL, 5'000'000'000LL), 100);
}

// A run over 100,000 files notifies after every one; the sink sees about ten snapshots a
// second from the worker, and the last one shows the finished run in full.
TEST_F(CatalogueTest, ProgressSnapshotsAreThrottledAndTheLastIsComplete)
{
    // OnProgress runs on the worker thread, so each snapshot is stored under the lock.
    struct Recorder : ProgressSink {
        std::mutex lock;
        std::vector<ProgressSnapshot> seen;
        void OnProgress(const ProgressSnapshot& s) override
        {
            std::lock_guard g(lock);
            seen.push_back(s);
        }
    };
    auto recorder = std::make_shared<Recorder>();
    TJob_FilesAndFolders job(engine_, QStringLiteral("F"));
    job.SetProgressSink(recorder);
    constexpr int kFiles = 100000;
    const auto started = std::chrono::steady_clock::now();
    // The worker notifies after every file. The final notify follows a change to idle, which the
    // throttle always lets through, so the last snapshot is complete.
    job.StartWorkerThread([&] {
        job.JobStatus = jsRunning;
        for (int i = 1; i <= kFiles; ++i) {
            job.CurrentBackupFilesProcessed = i;
            job.SetCurrentFileOperationPath(QStringLiteral("/src/file %1").arg(i));
            job.NotifyProgress();
        }
        job.JobStatus = jsNone;
        job.NotifyProgress();
    });
    job.WaitForWorkerThread();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_FALSE(recorder->seen.empty());
    // Ten snapshots per second of wall time plus three spare; a run of 0.5 s may deliver at most
    // 8.
    EXPECT_LE(recorder->seen.size(), static_cast<size_t>(seconds * 10) + 3) << seconds << " s";
    const ProgressSnapshot& last = recorder->seen.back();
    EXPECT_EQ(last.state, jsNone);
    EXPECT_EQ(last.filesDone, kFiles);
    EXPECT_EQ(last.currentPath, QStringLiteral("/src/file %1").arg(kFiles));
    EXPECT_EQ(last.jobName, QStringLiteral("F"));
}

TEST(ProgressThrottle, AdmitsOnceAnIntervalAndEveryChangeOfState)
{
    ProgressThrottle throttle(std::chrono::milliseconds(100));
    // t0 sits an hour after the clock's zero, away from a default time point.
    const auto t0 = ProgressThrottle::Clock::time_point{} + std::chrono::hours(1);
    using std::chrono::milliseconds;
    EXPECT_TRUE(throttle.Admit(jsRunning, t0));
    // Trace: t0 is admitted. At +99 ms the same state is refused, but a change to paused is
    // admitted. At +150 ms it is refused, only 51 ms after the last admission. At +199 ms, 100 ms
    // have passed, so it is admitted.
    EXPECT_FALSE(throttle.Admit(jsRunning, t0 + milliseconds(99)));
    EXPECT_TRUE(throttle.Admit(jsPaused, t0 + milliseconds(99))) << "a change of state always goes out";
    EXPECT_FALSE(throttle.Admit(jsPaused, t0 + milliseconds(150)));
    EXPECT_TRUE(throttle.Admit(jsPaused, t0 + milliseconds(199)));
    EXPECT_TRUE(throttle.Admit(jsNone, t0 + milliseconds(200)));
}

TEST_F(CatalogueTest, ChangeNameOfANewJobRenamesOnlyItsFileAndReplacesAnExistingOne)
{
    TJob_FilesAndFolders job(engine_, QStringLiteral("Old"));
    // Default result times mean the job has no backups, so only its settings file needs to move.
    ASSERT_TRUE(job.SaveLocalJobFile(path("Old.qvd")));
    QFile stale(path("New.qvd"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("stale");
    stale.close();
    bool storageAsked = false;
    // The callback would record that it ran and agree. The later check proves a job without
    // backups never consults storage.
    ASSERT_TRUE(job.ChangeName(QStringLiteral("New"), [&](TJob&, const QString&) { return storageAsked = true; }));
    EXPECT_FALSE(storageAsked); // never ran: nothing on the storage to rename
    EXPECT_EQ(job.stJobName, QStringLiteral("New"));
    // New.qvd is replaced, and loading it back proves it now holds the job, not the stale bytes.
    EXPECT_FALSE(QFile::exists(path("Old.qvd")));
    TJob_FilesAndFolders check(engine_, QStringLiteral("New"));
    EXPECT_TRUE(check.LoadLocalJobFile(path("New.qvd")));
}

TEST_F(CatalogueTest, ChangeNameOfAJobWithBackupsNeedsTheStorageToFollow)
{
    TJob_FilesAndFolders job(engine_, QStringLiteral("Old"));
    // A nonzero end time marks a job with backups, so renaming needs the storage callback's
    // consent.
    job.LastJobResult.EndTime = 45000.0;
    ASSERT_TRUE(job.SaveLocalJobFile(path("Old.qvd")));
    // With no callback or a refusing one, the name and the settings file stay as they were.
    EXPECT_FALSE(job.ChangeName(QStringLiteral("New"))); // no storage layer to ask
    EXPECT_FALSE(job.ChangeName(QStringLiteral("New"), [](TJob&, const QString&) { return false; }));
    EXPECT_EQ(job.stJobName, QStringLiteral("Old"));
    EXPECT_TRUE(QFile::exists(path("Old.qvd")));

    QTemporaryDir logs;
    job.JobOptions.Logging.PathForLogFiles = logs.path();
    ASSERT_TRUE(QDir(logs.path()).mkdir(QStringLiteral("Old")));
    QString askedFor;
    // The callback sees the job still under its old name and the new name as its argument, e.g.
    // Old->New.
    EXPECT_TRUE(job.ChangeName(QStringLiteral("New"), [&](TJob& j, const QString& n) {
        askedFor = j.stJobName + QStringLiteral("->") + n;
        return true;
    }));
    EXPECT_EQ(askedFor, QStringLiteral("Old->New"));
    EXPECT_TRUE(QFile::exists(path("New.qvd")));
    EXPECT_TRUE(QDir(logs.filePath(QStringLiteral("New"))).exists()); // the run logs follow
}

TEST_F(CatalogueTest, DeleteTempFilesRemovesTheJobsFolderAndStorageCopy)
{
    QTemporaryDir temp;
    TJob_FilesAndFolders job(engine_, QStringLiteral("J"));
    job.JobOptions.General.PathForTempFiles = temp.path();
    ASSERT_TRUE(QDir(temp.path()).mkpath(QStringLiteral("J/sub")));
    QFile copy(temp.filePath(QStringLiteral("J") + engine_.config.remoteJobFileExtension));
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.close();
    // Jx.qvj shares the prefix J but must survive, so removal matches the job's name exactly.
    QFile other(temp.filePath(QStringLiteral("Jx.qvj")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    job.DeleteTempFiles();
    EXPECT_FALSE(QDir(temp.filePath(QStringLiteral("J"))).exists());
    EXPECT_FALSE(copy.exists());
    EXPECT_TRUE(other.exists());
}

// ---- name rules -----------------------------------------------------------------------------

struct NameCase {
    const char* entered;
    bool ok;
    const char* message; // "%E" = the exists message with the entered name, "%F" = forbidden
    friend void PrintTo(const NameCase& c, std::ostream* os) { *os << '"' << c.entered << '"'; }
};

class NameRules : public CatalogueTest, public ::testing::WithParamInterface<NameCase> {};

// Documents exists before each row, so duplicate rows have something to clash with.
TEST_P(NameRules, AddChecksTheEnteredName)
{
    addFiles(QStringLiteral("Documents"));
    const NameCase& c = GetParam();
    const QString entered = QString::fromUtf8(c.entered);
    const TCatalogueResult r = catalogue->Add(TJobKind::FilesAndFolders, entered, {});
    EXPECT_EQ(r.ok, c.ok);
    QString expected = QString::fromUtf8(c.message);
    if (expected == QStringLiteral("%E"))
        expected = Exists(entered);
    else if (expected == QStringLiteral("%F"))
        expected = kForbiddenMessage;
    EXPECT_EQ(r.message, expected);
    if (c.ok) {
        // Looked up trimmed, since accepted names are stored without surrounding blanks.
        EXPECT_NE(catalogue->Find(entered.trimmed()), nullptr);
    }
    EXPECT_EQ(catalogue->Count(), c.ok ? 2 : 1);
}

// Blanks around a name are trimmed, and empty or blank names fail with no message. Duplicates are
// found regardless of case and surrounding blanks. "../etc" fails on its slash, while non-Latin
// letters and parentheses pass.
INSTANTIATE_TEST_SUITE_P(Names, NameRules,
                         ::testing::Values(NameCase{"Photos", true, ""}, NameCase{"  Photos  ", true, ""},
                                           NameCase{"", false, ""}, NameCase{"   ", false, ""},
                                           NameCase{"DOCUMENTS", false, "%E"}, NameCase{" documents ", false, "%E"},
                                           NameCase{"a<b", false, "%F"}, NameCase{"a>b", false, "%F"},
                                           NameCase{"a:b", false, "%F"}, NameCase{"a\"b", false, "%F"},
                                           NameCase{"../etc", false, "%F"}, NameCase{"a\\b", false, "%F"},
                                           NameCase{"a|b", false, "%F"}, NameCase{"a?b", false, "%F"},
                                           NameCase{"a*b", false, "%F"}, NameCase{"Ärger (2)", true, ""}),
                         [](const auto& info) {
                             // gtest needs alphanumeric case names, so each is a verdict plus its
                             // row index; "a<b" at index 6 becomes Forbidden6.
                             const NameCase& c = info.param;
                             const char* verdict = c.ok ? "Accepted" : c.message[0] == '\0' ? "Empty"
                                                   : std::string_view(c.message) == "%E" ? "Duplicate"
                                                                                         : "Forbidden";
                             return verdict + std::to_string(info.index);
                         });

// ---- the list file and loading -------------------------------------------------------------

TEST_F(CatalogueTest, ListFileIsUtf8WithBomAndCrLfAndLoadsBackInOrder)
{
    addFiles(QStringLiteral("Zeta"));
    ASSERT_TRUE(catalogue->Add(TJobKind::DriveImage, QStringLiteral("Système"), {}).ok);
    ASSERT_TRUE(catalogue->Add(TJobKind::AppsData, QStringLiteral("Apps"), {}).ok);
    // The list starts with the UTF-8 byte-order mark, holds names as UTF-8 (è as C3 A8) and ends
    // each line with CRLF, in the order the jobs were added.
    EXPECT_EQ(listBytes(), QByteArray("\xEF\xBB\xBFZeta\r\nSyst\xC3\xA8me\r\nApps\r\n"));
    EXPECT_EQ(events(), (QStringList{QStringLiteral("Created new job: \"Zeta\"."),
                                     QStringLiteral("Created new job: \"Système\"."),
                                     QStringLiteral("Created new job: \"Apps\".")}));
    auto again = reloaded();
    ASSERT_EQ(again->Count(), 3);
    // Each job's kind is read back from its own file, since the list holds names only.
    EXPECT_EQ(again->Job(0).Kind(), TJobKind::FilesAndFolders);
    EXPECT_EQ(again->Job(1).Kind(), TJobKind::DriveImage);
    EXPECT_EQ(again->Job(1).stJobName, QStringLiteral("Système"));
    EXPECT_EQ(again->Job(2).Kind(), TJobKind::AppsData);
    EXPECT_EQ(again->Visibility(0), QStringLiteral("visible"));
}

TEST_F(CatalogueTest, MissingDamagedAndUnsafeListLinesAreDroppedAtTheNextSave)
{
    addFiles(QStringLiteral("Good"));
    addFiles(QStringLiteral("Damaged"));
    writeSealed(QStringLiteral("Damaged.qvd"), QByteArray("\x05\x00\x00\x00\x01\x00\x00\x00", 8)); // header only
    QFile list(path("jobslist.qvl"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    // Missing has no file, and Damaged's file holds too little. ../outside fails the name rules.
    // good repeats Good in other letter case, and the last line is empty.
    list.write("\xEF\xBB\xBFGood\r\nMissing\r\nDamaged\r\n../outside\r\ngood\r\n\r\n");
    list.close();
    events();

    auto again = reloaded();
    ASSERT_EQ(again->Count(), 1);
    EXPECT_EQ(again->Job(0).stJobName, QStringLiteral("Good"));
    // Only the damaged file logs an error; the other dropped lines pass silently.
    EXPECT_EQ(events(), QStringList{QStringLiteral("Error loading job \"Damaged\". Code: 1")});
    ASSERT_TRUE(again->SaveJobsList());
    // Saving writes only the jobs that loaded, so the dropped lines vanish from the list.
    EXPECT_EQ(listBytes(), QByteArray("\xEF\xBB\xBFGood\r\n"));
    EXPECT_TRUE(QFile::exists(path("Damaged.qvd"))); // its file is left for the user
}

TEST_F(CatalogueTest, ReadJobFileKindTable)
{
    struct Case {
        QByteArray plain;
        int kind;
    };
    // Each record is a version and, if given, a kind, both as int32.
    auto header = [](std::int32_t version, std::optional<std::int32_t> kind) {
        RecordWriter w;
        w.writeInt32(version);
        if (kind)
            w.writeInt32(*kind);
        return w.take();
    };
    // Versions 1 and 3 carry no kind field and read as 1. From version 4 the second int32 is the
    // kind. A missing field, an unknown kind such as 9, or a one-byte record gives 0.
    const Case cases[] = {{header(1, {}), 1}, {header(3, {}), 1},     {header(4, 2), 2},
                          {header(5, 1), 1},  {header(4, 3), 3},      {header(4, {}), 0},
                          {header(4, 9), 0},  {QByteArray("\x01"), 0}};
    for (const Case& c : cases) {
        // Each row overwrites the same file, and the events are drained first, so an error line
        // belongs to that row alone.
        writeSealed(QStringLiteral("k.qvd"), c.plain);
        events();
        EXPECT_EQ(catalogue->ReadJobFileKind(path("k.qvd")), c.kind) << c.plain.toHex().toStdString();
        if (c.kind == 0) {
            // The error names the file's full path, not a job name.
            EXPECT_EQ(events(), QStringList{QStringLiteral("Error loading job \"%1\". Code: 1").arg(path("k.qvd"))});
        }
    }
    // A missing file reads as 0 and logs nothing.
    EXPECT_EQ(catalogue->ReadJobFileKind(path("none.qvd")), 0);
    EXPECT_TRUE(events().isEmpty());
}

TEST_F(CatalogueTest, MissingListFileGivesAnEmptyCatalogue)
{
    // Loading without a list file reports false and leaves the catalogue empty, not failed.
    EXPECT_FALSE(catalogue->LoadJobsListAndJobs());
    EXPECT_EQ(catalogue->Count(), 0);
}

// ---- operations -----------------------------------------------------------------------------

TEST_F(CatalogueTest, DuplicateCopiesSettingsButNotStateOrHistory)
{
    ASSERT_TRUE(catalogue
                    ->Add(TJobKind::FilesAndFolders, QStringLiteral("Docs"),
                          [](TJob& j) {
                              auto& f = static_cast<TJob_FilesAndFolders&>(j);
                              f.Settings.Sources.List = {QStringLiteral("/home/*")};
                              f.Settings.Backup.BackupType = btSynchronization;
                              f.DestinationSettings.LocalOrExternalDrive.Disk = QStringLiteral("/mnt");
                              f.SchedulingSettings.SchedulingType = stDaysOfWeek;
                          })
                    .ok);
    TJob& source = catalogue->Job(0);
    source.LastJobResult.EndTime = 45000.0;
    source.BackupHistory = {QStringLiteral("h")};
    // The proposal appends " (Duplicated)" to the source's name.
    EXPECT_EQ(catalogue->DuplicateNameProposal(source.stJobName), QStringLiteral("Docs (Duplicated)"));

    // Differing only in case from Docs, the name is refused.
    EXPECT_EQ(catalogue->Duplicate(0, QStringLiteral("docs")).message, Exists(QStringLiteral("docs")));
    // Blanks around the chosen name are trimmed before it is stored.
    ASSERT_TRUE(catalogue->Duplicate(0, QStringLiteral(" Docs (Duplicated) ")).ok);
    auto& copy = static_cast<TJob_FilesAndFolders&>(catalogue->Job(1));
    EXPECT_EQ(copy.stJobName, QStringLiteral("Docs (Duplicated)"));
    // Sources, backup type, destination and schedule match the source job. Its end time and
    // history start empty.
    EXPECT_EQ(copy.Settings, static_cast<TJob_FilesAndFolders&>(source).Settings);
    EXPECT_EQ(copy.DestinationSettings, source.DestinationSettings);
    EXPECT_EQ(copy.SchedulingSettings, source.SchedulingSettings);
    EXPECT_FALSE(copy.NewSubfolderIsCreatedForEachBackup);
    EXPECT_EQ(copy.LastJobResult.EndTime.load(), 0.0);
    EXPECT_TRUE(copy.BackupHistory.isEmpty());
    EXPECT_TRUE(QFile::exists(path("Docs (Duplicated).qvd")));
}

TEST_F(CatalogueTest, RenameRules)
{
    addFiles(QStringLiteral("Alpha"));
    addFiles(QStringLiteral("Beta"));
    events();
    // Its own name plus a blank: nothing happens.
    EXPECT_TRUE(catalogue->Rename(0, QStringLiteral("Alpha ")).ok);
    EXPECT_TRUE(events().isEmpty());
    // Only the letter case differs: refused as a duplicate of itself.
    EXPECT_EQ(catalogue->Rename(0, QStringLiteral("ALPHA")).message, Exists(QStringLiteral("ALPHA")));
    EXPECT_EQ(catalogue->Rename(0, QStringLiteral("beta")).message, Exists(QStringLiteral("beta")));
    EXPECT_EQ(catalogue->Rename(0, QStringLiteral("a/b")).message, kForbiddenMessage);
    EXPECT_FALSE(catalogue->Rename(0, QStringLiteral("  ")).ok);

    catalogue->Job(0).JobStatus = jsRunning;
    // A busy job can be flagged by its own status or by the tick probe reporting a scheduler tick
    // in progress.
    EXPECT_EQ(catalogue->Rename(0, QStringLiteral("Gamma")).message, catalogue->BusyMessage());
    catalogue->Job(0).JobStatus = jsNone;
    bool tick = true;
    catalogue->SetTickRunningProbe([&] { return tick; });
    EXPECT_EQ(catalogue->Rename(0, QStringLiteral("Gamma")).message, catalogue->BusyMessage());
    tick = false;

    ASSERT_TRUE(catalogue->Rename(0, QStringLiteral(" Gamma")).ok);
    EXPECT_EQ(events(), QStringList{QStringLiteral("Job \"Alpha\" is renamed to \"Gamma\".")});
    // The list is rewritten with the new name in place, keeping the order.
    EXPECT_EQ(listBytes(), QByteArray("\xEF\xBB\xBFGamma\r\nBeta\r\n"));
    EXPECT_TRUE(QFile::exists(path("Gamma.qvd")));

    // A job with backups and a storage that refuses keeps its name.
    catalogue->Job(1).LastJobResult.EndTime = 45000.0;
    // A refused storage rename returns this message and keeps the old name.
    EXPECT_EQ(catalogue->Rename(1, QStringLiteral("Delta"), [](TJob&, const QString&) { return false; }).message,
              QStringLiteral("Unable to rename the job. Please learn last error messages in the Events log."));
    EXPECT_EQ(catalogue->Job(1).stJobName, QStringLiteral("Beta"));
}

TEST_F(CatalogueTest, RemoveDeletesTheSettingsFileAndTheEntry)
{
    addFiles(QStringLiteral("A"));
    addFiles(QStringLiteral("B"));
    events();
    catalogue->Job(0).JobStatus = jsWaiting;
    // A waiting job counts as busy for removal, just as a running one does.
    EXPECT_EQ(catalogue->Remove(0).message, catalogue->BusyMessage());
    catalogue->Job(0).JobStatus = jsNone;
    ASSERT_TRUE(catalogue->Remove(0).ok);
    EXPECT_EQ(events(), QStringList{QStringLiteral("Job is removed.")});
    EXPECT_FALSE(QFile::exists(path("A.qvd")));
    EXPECT_EQ(listBytes(), QByteArray("\xEF\xBB\xBF" "B\r\n"));

    // A settings file that cannot be deleted keeps the entry.
    QFile::remove(path("B.qvd"));
    // A folder named B.qvd cannot be removed as a file. Removal then reports the path glued to the
    // message and keeps the entry.
    ASSERT_TRUE(QDir().mkpath(path("B.qvd/inside")));
    const TCatalogueResult r = catalogue->Remove(0);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, QStringLiteral("Error: unable to remove the file:") + path("B.qvd"));
    EXPECT_EQ(catalogue->Count(), 1);
}

TEST_F(CatalogueTest, MoveUpAndDownStopAtTheEnds)
{
    for (const char* n : {"A", "B", "C"})
        addFiles(QString::fromLatin1(n));
    // Moves at the ends return false. Trace: A B C, then MoveDown(0) gives B A C, then MoveUp(2)
    // gives B C A, each saved at once.
    EXPECT_FALSE(catalogue->MoveUp(0));
    EXPECT_FALSE(catalogue->MoveDown(2));
    EXPECT_TRUE(catalogue->MoveDown(0));
    EXPECT_EQ(listBytes(), QByteArray("\xEF\xBB\xBF" "B\r\nA\r\nC\r\n"));
    EXPECT_TRUE(catalogue->MoveUp(2));
    EXPECT_EQ(listBytes(), QByteArray("\xEF\xBB\xBF" "B\r\nC\r\nA\r\n"));
}

TEST_F(CatalogueTest, EditSavesAnIdleJobAndRefusesARunningOne)
{
    addFiles(QStringLiteral("A"));
    auto setType = [](TJob& j) { static_cast<TJob_FilesAndFolders&>(j).Settings.Backup.BackupType = btFull; };
    catalogue->Job(0).JobStatus = jsRunning;
    // A running job refuses edits with a first line ahead of the shared busy text.
    EXPECT_EQ(catalogue->Edit(0, setType).message,
              QStringLiteral("Job is currently running.\n") + catalogue->BusyMessage());
    catalogue->Job(0).JobStatus = jsNone;
    // With the third argument set, the edited job is left waiting after the save.
    ASSERT_TRUE(catalogue->Edit(0, setType, true).ok);
    EXPECT_EQ(catalogue->Job(0).JobStatus.load(), jsWaiting);
    catalogue->Job(0).JobStatus = jsNone;
    auto again = reloaded();
    EXPECT_EQ(static_cast<TJob_FilesAndFolders&>(again->Job(0)).Settings.Backup.BackupType, btFull);
}

TEST_F(CatalogueTest, AnOpenedJobNeedsAFreeSafeName)
{
    addFiles(QStringLiteral("Docs"));
    events();
    // An opened job passes the same duplicate and name checks as Add. An accepted one gets its
    // settings file and list entry, so a reload counts two jobs.
    EXPECT_EQ(catalogue->AppendOpenedJob(MakeJob(engine_, TJobKind::DriveImage, QStringLiteral("DOCS"))).message,
              Exists(QStringLiteral("DOCS")));
    EXPECT_FALSE(catalogue->AppendOpenedJob(MakeJob(engine_, TJobKind::DriveImage, QStringLiteral("../x"))).ok);
    ASSERT_TRUE(catalogue->AppendOpenedJob(MakeJob(engine_, TJobKind::DriveImage, QStringLiteral("Sys"))).ok);
    EXPECT_EQ(events(), QStringList{QStringLiteral("Job is open: \"Sys\".")});
    EXPECT_TRUE(QFile::exists(path("Sys.qvd")));
    EXPECT_EQ(reloaded()->Count(), 2);
}

} // namespace
} // namespace corvane::testing
