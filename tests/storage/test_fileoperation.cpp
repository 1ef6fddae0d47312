// The storage operation algorithm: retries and their lines, the quiet internal files, read-only
// targets, the temporary-folder hop, cancel, missing sources and full or read-only disks.

#include "storage_fixture.h"

#include "core/translation.h"

#include <QFileInfo>
#include <QProcess>

#include <cctype>
#include <chrono>
#include <sys/stat.h>
#include <thread>

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;

// Fixture for the single-case tests; it adds nothing to StorageTest, so the job, the log helpers
// and the temporary tree all come from there.
class FileOperationTest : public StorageTest {};

// One row of the retry table: the inputs given to FileOperation and the backend, then the attempt
// count, log lines and result the run must produce.
struct RetryCase {
    int retryCount;
    // For example 2 means the first two calls are refused and the third succeeds.
    int failures;   // refusals before the backend accepts; -1 = always
    bool logError;
    // Expected return of FileOperation for this row.
    TOperationResult result;
    // Expected number of backend calls, which is one first try plus each retry actually made.
    int attempts;
    // Expected count of "Retry after" lines, one before each retry.
    int retryLines;
    // Expected count of refusal lines; it must also equal the job's ErrorsCount.
    int errorLines;
};

// Builds a test name from letters, digits and underscores only, as gtest requires. For example {3,
// 2, true} gives "Retries3_Refused2", and {3, -1, false} gives "Retries3_AlwaysRefused_Unlogged".
std::string CaseName(const RetryCase& c)
{
    return "Retries" + std::to_string(c.retryCount) +
           (c.failures < 0 ? std::string("_AlwaysRefused") : c.failures == 0 ? std::string("_NeverRefused") : "_Refused" + std::to_string(c.failures)) +
           (c.logError ? "" : "_Unlogged");
}
// Lets gtest print a failing row by its name instead of raw bytes.
void PrintTo(const RetryCase& c, std::ostream* os) { *os << CaseName(c); }

class RetryTest : public StorageTest, public ::testing::WithParamInterface<RetryCase> {};

// Creating a folder is the operation that probes the retry loop. The backend refuses it for as
// many calls as the row says, and the test counts the calls, the log lines and the folder left on
// disk.
TEST_P(RetryTest, AttemptsLinesAndResult)
{
    const RetryCase c = GetParam();
    FailingBackend& backend = attachFailing();
    backend.failures = c.failures;
    const QString dest = path("dest/Job/sub");

    EXPECT_EQ(FileOperation(*job, atCreateRemoteFolder, QString(), dest, c.retryCount, c.logError), c.result);
    EXPECT_EQ(backend.calls.load(), c.attempts);
    // The wait shown is 0 seconds here because these rows never set the wait option. The cancel
    // test below sets it to 30 and expects 30 in the line.
    EXPECT_EQ(linesStartingWith(QStringLiteral("Retry after 0 seconds.")), c.retryLines);
    EXPECT_EQ(linesStartingWith(QStringLiteral("ERROR: The device refused the request.")), c.errorLines);
    // The error count follows the logged lines, so the unlogged row counts no errors even though
    // every attempt failed.
    EXPECT_EQ(job->LastJobResult.ErrorsCount.load(), c.errorLines);
    // Each attempt logs its own "Creating the directory" line, so this count equals the attempts.
    EXPECT_EQ(linesStartingWith(QStringLiteral("Creating the directory: ") + dest), c.attempts);
    // The folder exists only when the backend finally accepted the request.
    EXPECT_EQ(QFileInfo(dest).isDir(), c.result == orSuccess);
}

// Row by row: with no retries there is one refused call. With 3 retries and constant refusal there
// are 4 calls, 3 waits and 4 errors, or no errors if unlogged. Two refusals then success give 3
// calls and 2 errors; each refusal is logged even when a later retry succeeds.
INSTANTIATE_TEST_SUITE_P(Table, RetryTest,
                         ::testing::Values(RetryCase{0, -1, true, orERROR_RemoteAccess, 1, 0, 1},
                                           RetryCase{3, -1, true, orERROR_RemoteAccess, 4, 3, 4},
                                           RetryCase{3, -1, false, orERROR_RemoteAccess, 4, 3, 0},
                                           RetryCase{3, 2, true, orSuccess, 3, 2, 2},
                                           RetryCase{0, 0, true, orSuccess, 1, 0, 0}),
                         [](const auto& info) { return CaseName(info.param); });

// With a 30-second wait and 5 retries, a cancel after 300 ms must end the call well within 2
// seconds. So the wait has to notice the request instead of sleeping it out, and no further retry
// may start.
TEST_F(FileOperationTest, RetryWaitEndsSoonAfterCancelAndClearsTheFlag)
{
    // Makes the wait long enough that only an interrupted wait can pass the 2-second check.
    job->JobOptions.Processing.IfDestinationNotAvailable_Wait_Sec = 30;
    attachFailing();
    std::thread canceller([this] {
        std::this_thread::sleep_for(300ms);
        job->Cancellation.Request();
    });
    const auto start = std::chrono::steady_clock::now();
    const TOperationResult r = FileOperation(*job, atCreateRemoteFolder, QString(), path("dest/x"), 5, true);
    const auto took = std::chrono::steady_clock::now() - start;
    // Joined before the checks, so the cancel has surely been requested when the flag is read.
    canceller.join();
    EXPECT_EQ(r, orERROR_RemoteAccess);
    EXPECT_LT(took, 2s);
    EXPECT_TRUE(job->Cancellation.Requested()) << "the request stays for the rest of the run";
    // Only one wait begins; the cancel during it stops the remaining four retries.
    EXPECT_EQ(linesStartingWith(QStringLiteral("Retry after 30 seconds.")), 1);
}

// Overwriting a read-only target succeeds. The "Copying" line is logged first and the attribute
// removal after it. Removing a read-only file logs the attribute removal before the removal line.
TEST_F(FileOperationTest, CopyOverReadOnlyTargetLogsTheAttributeRemovalFirst)
{
    ASSERT_EQ(connectJob(), path("dest/Job"));
    const QString src = writeFile(QStringLiteral("src/a.txt"), "new content");
    const QString target = writeFile(QStringLiteral("dest/Job/a.txt"), "old");
    // 0444 leaves the old target with no write permission.
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0444), 0);

    ASSERT_EQ(FileOperation(*job, atCopyFromLocalToRemoteFile, src, target, 0, true), orSuccess);
    EXPECT_EQ(readFile(target), "new content");
    const QStringList lines = logLines();
    const qsizetype copyLine = lines.indexOf(QStringLiteral("Copying the file: ") + src);
    const qsizetype attrLine = lines.indexOf(QStringLiteral("Removing the read-only attribute: ") + target);
    ASSERT_GE(copyLine, 0);
    ASSERT_GE(attrLine, 0);
    EXPECT_LT(copyLine, attrLine);
    // 11 is the length of "new content"; only the copied bytes are added to the backup size.
    EXPECT_EQ(job->CurrentBackupSize.load(), 11);

    // Removing a read-only file: the attribute line comes before the removal line.
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0444), 0);
    // The log is cleared so the next check can compare the whole log exactly.
    job->LastJobResult.Log.clear();
    ASSERT_EQ(FileOperation(*job, atRemoveRemoteFile, QString(), target, 0, true), orSuccess);
    EXPECT_EQ(logLines(), (QStringList{QStringLiteral("Removing the read-only attribute: ") + target,
                                       QStringLiteral("Removing the file: ") + target}));
    EXPECT_FALSE(QFileInfo::exists(target));
}

// A copy of a large file must keep its contents, modification time and permission bits in both
// buffering modes. It must also leave only the target in the folder, with no temporary file beside
// it.
TEST_F(FileOperationTest, CopyKeepsTimeAndPermissionsAndLeavesNoTemporaryFile)
{
    ASSERT_FALSE(connectJob().isEmpty());
    // 17 MiB plus 17 bytes is not a multiple of any power-of-two chunk size, so the copy must also
    // handle a short last chunk.
    QByteArray bytes(17 * 1024 * 1024 + 17, Qt::Uninitialized);
    // The bytes follow the index and do not repeat every 4 KiB, so a chunk written at the wrong
    // place changes the content.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 31 + i / 4099);
    const QString src = writeFile(QStringLiteral("src/b.bin"), bytes);
    ASSERT_EQ(::chmod(QFile::encodeName(src).constData(), 0640), 0);
    QFile(src).setFileTime(QDateTime(QDate(2020, 5, 6), QTime(7, 8, 9)), QFileDevice::FileModificationTime);
    QDir().mkpath(path("dest/Job"));
    const QString target = path("dest/Job/b.bin");

    for (bool noBuffering : {false, true}) {
        job->JobOptions.Processing.DontUseBufferingForCopyOperations = noBuffering;
        // Removed before each pass so the second mode writes a new file rather than passing on the
        // first mode's result.
        QFile::remove(target);
        ASSERT_EQ(FileOperation(*job, atCopyFromLocalToRemoteFile, src, target, 0, true), orSuccess);
        EXPECT_EQ(readFile(target), bytes);
        EXPECT_EQ(QFileInfo(target).lastModified(), QFileInfo(src).lastModified());
        EXPECT_EQ(QFileInfo(target).permissions(), QFileInfo(src).permissions());
        EXPECT_EQ(EntriesOf(path("dest/Job")), QStringList{QStringLiteral("b.bin")});
    }
}

// One row of the logging table: whether quiet mode is on, which operation runs, on which file
// name, and whether its action line must appear.
struct QuietCase {
    bool quiet;
    TFileOperationType op;
    const char* file;
    bool logged;
};

// Turns each character of the file name that is not a letter or digit into '_'. For example {true,
// upload, "_rf.qvl"} gives "QuietUpload__rf_qvl". Any operation other than remove or download is
// named Upload.
std::string CaseName(const QuietCase& c)
{
    std::string name = c.quiet ? "Quiet" : "Verbose";
    name += c.op == atRemoveRemoteFile ? "Remove_" : c.op == atCopyFromRemoteToLocalFile ? "Download_" : "Upload_";
    for (const char* p = c.file; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}
void PrintTo(const QuietCase& c, std::ostream* os) { *os << CaseName(c); }

class QuietFilesTest : public StorageTest, public ::testing::WithParamInterface<QuietCase> {};

// The file exists on both sides, so an upload, a download or a removal each finds its source and
// target.
TEST_P(QuietFilesTest, InternalFilesAreSilentOnlyWhenAsked)
{
    const QuietCase c = GetParam();
    job->JobOptions.Logging.DontLogCopyingInternalFiles = c.quiet;
    ASSERT_FALSE(connectJob().isEmpty());
    const QString name = QString::fromUtf8(c.file);
    const QString local = writeFile(QStringLiteral("src/") + name, "1");
    const QString remote = writeFile(QStringLiteral("dest/Job/") + name, "2");
    const QString message = c.op == atRemoveRemoteFile ? QStringLiteral("Removing the file: ") : QStringLiteral("Copying the file: ");

    // A removal takes no source, so an empty string is passed for it.
    ASSERT_EQ(FileOperation(*job, c.op, c.op == atRemoveRemoteFile ? QString() : local, remote, 0, true), orSuccess);
    EXPECT_EQ(linesStartingWith(message), c.logged ? 1 : 0);
}

// With quiet mode on, the names _rf.qvl, Job.qvj, _rd.qvl and _startflag.qvl log nothing, while
// data.zip and photo.jpg still log. With quiet mode off, _rf.qvl is logged.
INSTANTIATE_TEST_SUITE_P(Table, QuietFilesTest,
                         ::testing::Values(QuietCase{true, atCopyFromLocalToRemoteFile, "_rf.qvl", false},
                                           QuietCase{true, atCopyFromLocalToRemoteFile, "data.zip", true},
                                           QuietCase{true, atCopyFromLocalToRemoteFile, "Job.qvj", false},
                                           QuietCase{false, atCopyFromLocalToRemoteFile, "_rf.qvl", true},
                                           QuietCase{true, atCopyFromRemoteToLocalFile, "_rd.qvl", false},
                                           QuietCase{true, atRemoveRemoteFile, "_startflag.qvl", false},
                                           QuietCase{true, atRemoveRemoteFile, "photo.jpg", true}),
                         [](const auto& info) { return CaseName(info.param); });

TEST_F(FileOperationTest, CopyThroughTheTemporaryFolderWritesOneCopyLine)
{
    // A destination that is not a local folder takes the hop through the temporary folder.
    FailingBackend& backend = attachFailing(true);
    // Zero refusals: the backend accepts from the first call, so only the temporary-folder path is
    // tested.
    backend.failures = 0;
    const QString src = writeFile(QStringLiteral("src/doc.txt"), "hello");
    const QString target = path("dest/doc.txt");

    ASSERT_EQ(FileOperation(*job, atCopyFromLocalToRemoteFileThroughTempFolder, src, target, 0, true), orSuccess);
    EXPECT_EQ(readFile(target), "hello");
    // The hop counts as one copy: one "Copying" line, and no separate "Uploading" line for the
    // second step.
    EXPECT_EQ(linesStartingWith(QStringLiteral("Copying the file: ")), 1);
    EXPECT_EQ(linesStartingWith(QStringLiteral("Uploading the file: ")), 0);
    // The intermediate copy is gone from the job's temporary folder after the call.
    EXPECT_TRUE(EntriesOf(path("temp/Job")).isEmpty());
}

// A missing local source fails as a local error for both copy kinds. It gets one "does not exist"
// line and no retries even with 3 allowed, and the backend is never called.
TEST_F(FileOperationTest, MissingSourceIsALocalErrorWithoutRetries)
{
    FailingBackend& backend = attachFailing();
    backend.failures = 0;
    const QString src = path("src/gone.txt");
    for (TFileOperationType op : {atCopyFromLocalToRemoteFile, atCopyFromLocalToRemoteFileThroughTempFolder}) {
        job->LastJobResult.Log.clear();
        EXPECT_EQ(FileOperation(*job, op, src, path("dest/gone.txt"), 3, true), orERROR_LocalAccess);
        EXPECT_EQ(linesStartingWith(QStringLiteral("Retry after")), 0);
        EXPECT_EQ(linesStartingWith(QStringLiteral("ERROR: The file does not exist.")), 1);
    }
    EXPECT_EQ(backend.calls.load(), 0);
    job->LastJobResult.Log.clear();
    // With logging of errors off, the same failure returns the same result but writes no ERROR
    // line.
    EXPECT_EQ(FileOperation(*job, atCopyFromLocalToRemoteFile, src, path("dest/gone.txt"), 3, false), orERROR_LocalAccess);
    EXPECT_TRUE(logLines().filter(QStringLiteral("ERROR")).isEmpty());
}

// Three targets are refused before any backend call: a path that climbs out with "..", a path
// outside the destination, and a name containing a newline.
TEST_F(FileOperationTest, PathsLeavingTheDestinationAreLeftOutBeforeTheBackendIsAsked)
{
    FailingBackend& backend = attachFailing();
    backend.failures = 0;
    writeFile(QStringLiteral("outside.txt"), "outside");
    const QString src = writeFile(QStringLiteral("src/a.txt"), "a");
    // Climbs two levels above Job, which lands beside dest.
    const QString climbing = path("dest") + QStringLiteral("/Job/../../outside.txt");

    EXPECT_EQ(FileOperation(*job, atCopyFromLocalToRemoteFile, src, climbing, 3, true), orERROR_LocalAccess);
    EXPECT_EQ(FileOperation(*job, atRemoveRemoteFile, QString(), path("outside.txt"), 3, true), orERROR_LocalAccess);
    // logError is false for this case, so it adds no line to the exact log checked below.
    EXPECT_EQ(FileOperation(*job, atRemoveRemoteFile, QString(), path("dest/a\nb"), 3, false), orERROR_LocalAccess);
    EXPECT_EQ(backend.calls.load(), 0);
    EXPECT_EQ(logLines(), (QStringList{QStringLiteral("ERROR: Invalid path: ") + climbing,
                                       QStringLiteral("ERROR: The path is outside the destination: ") + path("outside.txt")}));
    // The file outside the destination is left untouched.
    EXPECT_EQ(readFile(path("outside.txt")), "outside");
}

// One row of the unreadable-source table: the status the backend reports for the source, the
// skip-locked option, and the expected error count.
struct SourceFaultCase {
    StatusCode fault;   // of the local source, as a backend reports it
    bool skipLocked;
    int errorLines;
};

std::string CaseName(const SourceFaultCase& c)
{
    return std::string(c.fault == StatusCode::Busy ? "Locked" : "Failed") + (c.skipLocked ? "_SkipLockedFiles" : "_Reported");
}
void PrintTo(const SourceFaultCase& c, std::ostream* os) { *os << CaseName(c); }

class SourceFaultTest : public StorageTest, public ::testing::WithParamInterface<SourceFaultCase> {};

// A source we may not read (the locked file here) or that fails while read is left out of the
// backup without retries; only the locked one may stay silent.
TEST_P(SourceFaultTest, UnreadableSourceIsALocalErrorWithoutRetries)
{
    // Each row must make exactly one write attempt, log no retry and return a local error,
    // whatever the retry count.
    const SourceFaultCase c = GetParam();
    job->JobOptions.Processing.SkipLockedFiles = c.skipLocked;
    FailingBackend& backend = attachFailing();
    backend.failWith = c.fault;
    const QString src = writeFile(QStringLiteral("src/locked.txt"), "x");
    EXPECT_EQ(FileOperation(*job, atCopyFromLocalToRemoteFile, src, path("dest/locked.txt"), 3, true), orERROR_LocalAccess);
    EXPECT_EQ(backend.writes.load(), 1);
    EXPECT_EQ(linesStartingWith(QStringLiteral("Retry after")), 0);
    EXPECT_EQ(linesStartingWith(QStringLiteral("ERROR:")), c.errorLines);
    EXPECT_EQ(job->LastJobResult.ErrorsCount.load(), c.errorLines);
}

// Only the Busy status with SkipLockedFiles on stays silent. Busy without the option, or Damaged
// even with it, logs one error and counts it.
INSTANTIATE_TEST_SUITE_P(Table, SourceFaultTest,
                         ::testing::Values(SourceFaultCase{StatusCode::Busy, true, 0},
                                           SourceFaultCase{StatusCode::Busy, false, 1},
                                           SourceFaultCase{StatusCode::Damaged, true, 1}),
                         [](const auto& info) { return CaseName(info.param); });

// Cancelling partway through an 80 MiB copy must leave the earlier target untouched and no
// temporary file in the folder. It must also add nothing to the backup size and start no retry,
// though 2 are allowed.
TEST_F(FileOperationTest, CancelDuringALongCopyLeavesNoPartialTarget)
{
    ASSERT_FALSE(connectJob().isEmpty());
    QDir().mkpath(path("dest/Job"));
    const QString src = writeFile(QStringLiteral("src/big.bin"), QByteArray(80 * 1024 * 1024, 'b'));
    const QString target = path("dest/Job/big.bin");
    writeFile(QStringLiteral("dest/Job/big.bin"), "previous backup");

    // The first progress report past the start asks to cancel, as the window's button would.
    struct Canceller : ProgressSink {
        explicit Canceller(TJob& j) : job(j) {}
        void OnProgress(const ProgressSnapshot& s) override
        {
            // Percentages 0 and 100 are skipped so that the cancel lands mid-transfer, not before
            // it starts or after it ends.
            if (s.filePercent > 0 && s.filePercent < 100)
                job.Cancellation.Request();
        }
        TJob& job;
    };
    // A zero interval delivers every progress report, so the cancel comes at the first chunk that
    // reports between 0 and 100.
    job->SetProgressSink(std::make_shared<Canceller>(*job), std::chrono::milliseconds(0));

    EXPECT_EQ(FileOperation(*job, atCopyFromLocalToRemoteFile, src, target, 2, true), orERROR_RemoteAccess);
    EXPECT_TRUE(job->Cancellation.Requested());
    EXPECT_EQ(readFile(target), "previous backup");
    EXPECT_EQ(EntriesOf(path("dest/Job")), QStringList{QStringLiteral("big.bin")});
    EXPECT_EQ(linesStartingWith(QStringLiteral("Retry after")), 0);
    EXPECT_EQ(job->CurrentBackupSize.load(), 0);
}

// A cancel that lands between two operations (the user presses the button while the run is
// between files) stops the next transfer at its first chunk; the request is not forgotten.
TEST_F(FileOperationTest, ACancelBetweenOperationsStopsTheNextTransferAtOnce)
{
    // A small copy succeeds first. A cancel made before the next call must then stop that transfer
    // before any chunk is reported past 0%.
    ASSERT_FALSE(connectJob().isEmpty());
    QDir().mkpath(path("dest/Job"));
    const QString small = writeFile(QStringLiteral("src/small.bin"), "small");
    const QString big = writeFile(QStringLiteral("src/big.bin"), QByteArray(64 * 1024 * 1024, 'b'));
    // The job is marked as running before the first copy.
    job->JobStatus = jsRunning;
    ASSERT_EQ(FileOperation(*job, atCopyFromLocalToRemoteFile, small, path("dest/Job/small.bin"), 0, true), orSuccess);

    job->Cancel();
    std::int64_t moved = 0;
    struct Bytes : ProgressSink {
        explicit Bytes(std::int64_t& n) : n(n) {}
        // Keeps the highest filePercent seen, so any chunk reported after the cancel makes it
        // nonzero.
        void OnProgress(const ProgressSnapshot& s) override { n = std::max<std::int64_t>(n, s.filePercent); }
        std::int64_t& n;
    };
    job->SetProgressSink(std::make_shared<Bytes>(moved), std::chrono::milliseconds(0));
    EXPECT_EQ(FileOperation(*job, atCopyFromLocalToRemoteFile, big, path("dest/Job/big.bin"), 2, true), orERROR_RemoteAccess);
    EXPECT_EQ(moved, 0) << "not a chunk was moved after the request";
    // The cancelled copy leaves no target at all, not even an empty file.
    EXPECT_FALSE(QFileInfo::exists(path("dest/Job/big.bin")));
    EXPECT_EQ(EntriesOf(path("dest/Job")), QStringList{QStringLiteral("small.bin")});
    EXPECT_TRUE(job->Cancellation.Requested());
}

// After a call on a backslash path, the current operation path is shown with slashes and its
// progress is zero.
TEST_F(FileOperationTest, TransformedPathsAndProgressFieldsAfterTheCall)
{
    FailingBackend& backend = attachFailing(true);
    backend.failures = 0;
    // The result is not checked; only the fields the call leaves on the job are tested.
    FileOperation(*job, atRemoveRemoteEmptyFolder, QString(), QStringLiteral("\\Job\\2024"), 0, false);
    // FTP and cloud paths are shown with "/".
    EXPECT_EQ(job->CurrentFileOperationPath(), QStringLiteral("/Job/2024"));
    EXPECT_EQ(job->CurrentFileOperationProgress.load(), 0);
}

// A small tmpfs gives a real disk that fills up or turns read-only; the machine may not allow
// mounting, in which case these cases are skipped.
class SmallDiskTest : public StorageTest {
protected:
    // Mounts a 1 MiB tmpfs at the disk folder and points the job's local destination there. If the
    // mount fails, the skip here skips the test body as well.
    void SetUp() override
    {
        StorageTest::SetUp();
        mountPoint_ = path("disk");
        QDir().mkpath(mountPoint_);
        const int rc = QProcess::execute(QStringLiteral("mount"),
                                         {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                          QStringLiteral("size=1m"), QStringLiteral("tmpfs"), mountPoint_});
        if (rc != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here";
        // Set only after a successful mount, so TearDown unmounts only what this fixture mounted.
        mounted_ = true;
        job->DestinationSettings.LocalOrExternalDrive.Disk = mountPoint_;
    }
    void TearDown() override
    {
        // Unmounts before the base teardown so the mount point is free when the fixture's own
        // cleanup runs.
        if (mounted_)
            QProcess::execute(QStringLiteral("umount"), {mountPoint_});
        StorageTest::TearDown();
    }
    // Returns true only if the mount command exits with 0; callers skip when it fails.
    bool remountReadOnly()
    {
        return QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,ro"), mountPoint_}) == 0;
    }

    QString mountPoint_;
    bool mounted_ = false;
};

// A 2 MiB file cannot fit on the 1 MiB disk. With 2 retries, that is 3 attempts, 2 "Retry after"
// lines and 3 counted errors, and the Job folder must be empty afterwards.
TEST_F(SmallDiskTest, FullDiskRetriesThenFailsWithoutLeavingAPartialFile)
{
    ASSERT_EQ(connectJob(), mountPoint_ + QStringLiteral("/Job"));
    ASSERT_EQ(FileOperation(*job, atCreateRemoteFolder, QString(), mountPoint_ + QStringLiteral("/Job"), 0, true), orSuccess);
    const QString src = writeFile(QStringLiteral("src/large.bin"), QByteArray(2 * 1024 * 1024, 'z'));
    EXPECT_EQ(FileOperation(*job, atCopyFromLocalToRemoteFile, src, mountPoint_ + QStringLiteral("/Job/large.bin"), 2, true),
              orERROR_RemoteAccess);
    EXPECT_EQ(linesStartingWith(QStringLiteral("Retry after")), 2);
    EXPECT_EQ(job->LastJobResult.ErrorsCount.load(), 3);
    EXPECT_TRUE(EntriesOf(mountPoint_ + QStringLiteral("/Job")).isEmpty());
}

TEST_F(SmallDiskTest, RenamesAcrossVolumesCopyAndDelete)
{
    writeFile(QStringLiteral("disk/file.txt"), "moved file");
    writeFile(QStringLiteral("disk/folder/inner/a.txt"), "moved folder");
    // Rooted at the test's top folder, so the paths below are relative to it and span the tmpfs
    // and the ordinary folder.
    Storage storage(std::make_unique<LocalBackend>(path(QString())));
    // Dereferences the parse result directly; the literals below are expected to parse.
    auto at = [](const char* text) { return *StoragePath::parse(QString::fromUtf8(text)); };
    // A file and then a folder tree are renamed from the tmpfs to another volume. Both arrive with
    // their contents and the tmpfs is left empty, so the source side is deleted after the copy.
    ASSERT_TRUE(storage.rename(at("disk/file.txt"), at("dest/file.txt")));
    ASSERT_TRUE(storage.rename(at("disk/folder"), at("dest/folder")));
    EXPECT_EQ(readFile(path("dest/file.txt")), "moved file");
    EXPECT_EQ(readFile(path("dest/folder/inner/a.txt")), "moved folder");
    EXPECT_TRUE(EntriesOf(mountPoint_).isEmpty());
}

// On a disk remounted read-only, a copy, a folder creation, a removal and a rename each fail as
// remote errors. Each counts exactly one error, since no retries are allowed.
TEST_F(SmallDiskTest, ReadOnlyDiskRefusesEveryKindOfWrite)
{
    ASSERT_FALSE(connectJob().isEmpty());
    // Written before the remount, since nothing can be created afterwards.
    writeFile(QStringLiteral("disk/Job/old.txt"), "x");
    if (!remountReadOnly())
        GTEST_SKIP() << "cannot remount read-only";
    const QString src = writeFile(QStringLiteral("src/n.txt"), "n");
    const QString base = mountPoint_ + QStringLiteral("/Job/");
    EXPECT_EQ(FileOperation(*job, atCopyFromLocalToRemoteFile, src, base + QStringLiteral("n.txt"), 0, true), orERROR_RemoteAccess);
    EXPECT_EQ(FileOperation(*job, atCreateRemoteFolder, QString(), base + QStringLiteral("new"), 0, true), orERROR_RemoteAccess);
    EXPECT_EQ(FileOperation(*job, atRemoveRemoteFile, QString(), base + QStringLiteral("old.txt"), 0, true), orERROR_RemoteAccess);
    EXPECT_EQ(FileOperation(*job, atRenameRemoteFile, base + QStringLiteral("o.txt"), base + QStringLiteral("old.txt"), 0, true),
              orERROR_RemoteAccess);
    EXPECT_EQ(job->LastJobResult.ErrorsCount.load(), 4);
}

} // namespace
} // namespace corvane::testing
