// The engine facade as the window and the CLI use it: storage work on workers with results
// handed to a callback, the job busy meanwhile, catalogue changes in calls of their own.

#include "files_fixture.h"

#include "engine/engine.h"
#include "platform/elevation.h"
#include "platform/sleepinhibit.h"

#include <future>

namespace corvane::testing {
namespace {

// Always reports sleep as blocked and releases nothing, so the engine can take and drop its sleep
// guard in tests without any effect on the host machine.
class AwakeInhibitor final : public platform::SleepInhibitor {
public:
    bool BlockSleep() override { return true; }
    void AllowSleep() override {}
};

// Each test starts from an Engine built over a catalogue with one files job named Job that already
// holds two backups: the first of a.txt = "one", the second of a.txt = "two".
class EngineTest : public FilesTest {
protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        // The catalogue holds one files job with two backups.
        auto job = NewJob();
        // Runs before the first backup, so both backups use the job's options as they stand here.
        job->OptionsToJobOptions();
        Write(QStringLiteral("a.txt"), "one");
        Backup(*job);
        Write(QStringLiteral("a.txt"), "two");
        Backup(*job);
        // The job file has to be saved before the list file is written, so that the Engine finds
        // both when it loads the catalogue.
        ASSERT_TRUE(job->SaveLocalJobFile(job->LocalJobFilePath()));
        QFile list(Data() + QStringLiteral("/jobslist.qvl"));
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        // The job list is a UTF-8 byte-order mark and the single name Job with a CRLF line end, so
        // the engine's catalogue must hold exactly one job.
        list.write("\xEF\xBB\xBFJob\r\n");
        list.close();
        // The Engine keeps references to the inhibitor, the launcher and the host, so these
        // members must outlive it.
        engine = std::make_unique<Engine>(engine_, sleep_, *elevation_, host_);
        ASSERT_EQ(engine->Catalogue().Count(), 1);
    }
    void TearDown() override
    {
        // The Engine is destroyed first, while the members it references and the base fixture's
        // folders still exist.
        engine.reset();
        FilesTest::TearDown();
    }

    // Runs an operation and waits for its callback; also reports the thread it came on.
    template <typename T, typename Start>
    T Await(Start start, std::thread::id* thread = nullptr)
    {
        // The callback may run on any thread. The promise carries the value together with the id
        // of the thread that ran the callback, so tests can check which thread delivered it.
        std::promise<std::pair<T, std::thread::id>> promise;
        auto future = promise.get_future();
        // The lambda captures the promise by reference, which holds only because future.get below
        // blocks until the callback runs. A second call would make set_value throw
        // std::future_error, and no call at all would block the test forever.
        start([&promise](T value) { promise.set_value({std::move(value), std::this_thread::get_id()}); });
        auto [value, id] = future.get();
        if (thread)
            *thread = id;
        return std::move(value);
    }
    // Dereferences Find without a check, so it may only be called while the catalogue holds Job.
    TJob& Job() { return *engine->Find(QStringLiteral("Job")); }

    AwakeInhibitor sleep_;
    std::unique_ptr<platform::ElevationLauncher> elevation_ = platform::CreateNoElevationLauncher();
    SchedulerHost host_;
    std::unique_ptr<Engine> engine;
};

TEST_F(EngineTest, RestorePointsArriveFromAWorkerAndTheJobStaysReservedForTheChoice)
{
    std::thread::id from;
    const TRestorePoints points = Await<TRestorePoints>(
        [&](auto done) { engine->ReadRestorePoints(QStringLiteral("job"), std::move(done)); }, &from);
    ASSERT_TRUE(points.ok) << points.error.toStdString();
    EXPECT_EQ(points.lines.size(), 2);
    EXPECT_NE(from, std::this_thread::get_id());
    // Reading the points leaves the job running as joReadRestorePoints. This reservation keeps the
    // job for the restore the user chooses next.
    EXPECT_EQ(Job().JobStatus.load(), jsRunning);
    EXPECT_EQ(Job().JobOperation.load(), joReadRestorePoints);
    EXPECT_FALSE(engine->StartBackup(QStringLiteral("Job"))) << "a reserved job starts nothing else";

    ASSERT_TRUE(QDir().mkpath(Out()));
    // StartRestore takes over the reserved job. Point 0 must restore the first backup's "one", not
    // the later "two".
    ASSERT_TRUE(engine->StartRestore(QStringLiteral("Job"), Out(), 0, nullptr));
    // Waits for the restore worker, then checks that finishing releases the reservation.
    Job().WaitForWorkerThread();
    EXPECT_EQ(Job().JobStatus.load(), jsNone);
    QFile restored(Out(QStringLiteral("src/a.txt"))); // below the output folder, by the source's last folder
    ASSERT_TRUE(restored.open(QIODevice::ReadOnly));
    EXPECT_EQ(restored.readAll(), QByteArray("one"));
}

TEST_F(EngineTest, ListedPointsReleaseTheJobWithoutATrace)
{
    const TJobResult before = Job().LastJobResult;
    ASSERT_TRUE(Await<TRestorePoints>([&](auto done) { engine->ReadRestorePoints(QStringLiteral("Job"), std::move(done)); }).ok);
    // Frees the reserved job with no restore. The checks below show the job idle, not marked
    // cancelled, and free to run a backup.
    engine->ReleaseRestoreChoice(QStringLiteral("Job"));
    EXPECT_EQ(Job().JobStatus.load(), jsNone);
    EXPECT_FALSE(Job().LastJobResult.Cancelled.load());
    EXPECT_TRUE(engine->StartBackup(QStringLiteral("Job")));
    // Joins the backup so it doesn't outlive the fixture.
    Job().WaitForWorkerThread();
}

TEST_F(EngineTest, RenameIsAStorageHalfOnAWorkerThenACatalogueHalf)
{
    // Only the destination folder is moved on the worker. The catalogue still knows the job as Job
    // until RenameJob runs.
    const Status storage = Await<Status>(
        [&](auto done) { engine->RenameOnStorage(QStringLiteral("Job"), QStringLiteral("Renamed"), std::move(done)); });
    ASSERT_TRUE(storage) << storage.message().toStdString();
    EXPECT_TRUE(QFileInfo(Dest(QStringLiteral("Renamed"))).isDir());
    EXPECT_FALSE(QFileInfo::exists(Dest(QStringLiteral("Job"))));
    ASSERT_TRUE(engine->RenameJob(QStringLiteral("Job"), QStringLiteral("Renamed"), true).ok);
    EXPECT_NE(engine->Find(QStringLiteral("Renamed")), nullptr);

    // A name the catalogue refuses never reaches the storage.
    const Status refused = Await<Status>(
        [&](auto done) { engine->RenameOnStorage(QStringLiteral("Renamed"), QStringLiteral("a/b"), std::move(done)); });
    EXPECT_EQ(refused.code(), StatusCode::Refused);
    EXPECT_TRUE(QFileInfo(Dest(QStringLiteral("Renamed"))).isDir());
}

TEST_F(EngineTest, RemovingBackupsThenTheJob)
{
    // Deletes the job's destination folder on a worker, and afterwards the job must be idle again.
    const Status removed = Await<Status>([&](auto done) { engine->RemoveBackups(QStringLiteral("Job"), std::move(done)); });
    ASSERT_TRUE(removed) << removed.message().toStdString();
    EXPECT_FALSE(QFileInfo::exists(Dest(QStringLiteral("Job"))));
    EXPECT_EQ(Job().JobStatus.load(), jsNone);
    ASSERT_TRUE(engine->RemoveJob(QStringLiteral("Job")).ok);
    EXPECT_EQ(engine->Catalogue().Count(), 0);

    // The job has left the catalogue, so the same call must report NotFound and not touch the
    // storage.
    const Status missing = Await<Status>([&](auto done) { engine->RemoveBackups(QStringLiteral("Job"), std::move(done)); });
    EXPECT_EQ(missing.code(), StatusCode::NotFound);
}

TEST_F(EngineTest, OpeningFromTheStorageFetchesOnAWorkerAndAddsOnTheOwnersCall)
{
    // Empties the catalogue first, so the count checks show that only AddOpenedJob adds the job.
    ASSERT_TRUE(engine->RemoveJob(QStringLiteral("Job")).ok);
    TOpenFromStorageRequest request;
    request.type = dtLocalOrExternalDrive;
    // Opens the job file that the fixture's backups left at the destination root.
    request.jobFilePath = Dest(QStringLiteral("Job.qvj"));
    auto fetched = Await<Result<std::unique_ptr<TJob>>>(
        [&](auto done) { engine->OpenFromStorage(request, {}, std::move(done)); });
    ASSERT_TRUE(fetched) << fetched.status().message().toStdString();
    EXPECT_EQ(engine->Catalogue().Count(), 0) << "nothing changes in the catalogue on the worker";
    // Ownership of the fetched job passes into the catalogue here, on the caller's thread.
    ASSERT_TRUE(engine->AddOpenedJob(std::move(fetched).value()).ok);
    ASSERT_EQ(engine->Catalogue().Count(), 1);
    EXPECT_EQ(engine->Catalogue().Job(0).stJobName, QStringLiteral("Job"));
}

// A job that joins the catalogue after the sink was set reports to it like the others, and the
// last snapshot of its run shows it idle again.
TEST_F(EngineTest, JobsAddedLaterReportToTheEnginesSink)
{
    // OnProgress may be called from the job's worker thread, so every access to seen, including
    // the test's read below, happens under lock.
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
    engine->SetProgressSink(recorder);
    auto proto = NewJob();
    ASSERT_TRUE(engine->Catalogue()
                    .Add(TJobKind::FilesAndFolders, QStringLiteral("Later"),
                         [&](TJob& job) {
                             // The cast holds because the job was added as
                             // TJobKind::FilesAndFolders. The prototype job from NewJob provides
                             // the destination and sources that a backup needs.
                             auto& files = static_cast<TJob_FilesAndFolders&>(job);
                             files.DestinationSettings = proto->DestinationSettings;
                             files.Settings.Sources = proto->Settings.Sources;
                         })
                    .ok);
    ASSERT_TRUE(engine->StartBackup(QStringLiteral("Later")));
    engine->Find(QStringLiteral("Later"))->WaitForWorkerThread();
    // The lock is taken only after the worker has been joined, so seen holds every snapshot of the
    // run.
    std::lock_guard g(recorder->lock);
    ASSERT_FALSE(recorder->seen.empty());
    EXPECT_EQ(recorder->seen.back().jobName, QStringLiteral("Later"));
    EXPECT_EQ(recorder->seen.back().state, jsNone);
}

} // namespace
} // namespace corvane::testing
