// The CLI's backup, points, restore and scheduler commands, and a crash after every storage
// operation of a run (SIGKILL, in a child process) leaving a storage that the next run repairs.

#include <ostream>
#include "files_fixture.h"

#include "model/catalogue.h"
#include "core/options.h"
#include "jobs/jobkinds.h"

#include <QProcess>
#include <QThread>
#include <QTime>
#include <csignal>

namespace corvane::testing {
namespace {

// exitCode only means something when crashed is false. crashed is set when QProcess reports a
// crash exit, such as a kill.
struct CliRun {
    int exitCode = -1;
    bool crashed = false;
    QString out;
    QString err;
};

class CliRuns : public FilesTest {
protected:
    // The CLI is looked for in the directory given by the variable, or else in the directory of
    // the running test program. The fixture's options are then saved before any CLI run.
    void SetUp() override
    {
        FilesTest::SetUp();
        binary_ = qEnvironmentVariable("CORVANE_TEST_BINARY_DIR");
        if (binary_.isEmpty())
            binary_ = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget().section(u'/', 0, -2);
        ASSERT_TRUE(QFileInfo::exists(binary_ + QStringLiteral("/corvane-cli")));
        ASSERT_TRUE(SaveOptions(engine_));
    }

    // Registers a files job in the data folder as the desktop program would save it.
    void AddJob(const std::function<void(TJob_FilesAndFolders&)>& edit = {})
    {
        // The catalogue is loaded from the data folder, and the job is added as "Job". It takes
        // the destination and sources of a NewJob prototype, and the optional edit is applied
        // last.
        JobFactory factory(engine_);
        TJobCatalogue catalogue(engine_, factory.ForCatalogue());
        catalogue.LoadJobsListAndJobs();
        auto proto = NewJob();
        const TCatalogueResult r = catalogue.Add(TJobKind::FilesAndFolders, QStringLiteral("Job"), [&](TJob& job) {
            auto& files = static_cast<TJob_FilesAndFolders&>(job);
            files.DestinationSettings = proto->DestinationSettings;
            files.Settings.Sources = proto->Settings.Sources;
            if (edit)
                edit(files);
        });
        ASSERT_TRUE(r.ok) << r.message.toStdString();
    }

    // HOME and XDG_CONFIG_HOME point into the test's root. --data-dir always comes first, stdin is
    // closed at once, and the call waits up to timeoutMs for the CLI to end.
    CliRun Run(const QStringList& args, const QMap<QString, QString>& env = {}, int timeoutMs = 60000)
    {
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("HOME"), root_);
        e.insert(QStringLiteral("XDG_CONFIG_HOME"), root_ + QStringLiteral("/config"));
        // Variables given by the test are added over the system environment, so a name in both
        // takes the test's value.
        for (auto it = env.begin(); it != env.end(); ++it)
            e.insert(it.key(), it.value());
        p.setProcessEnvironment(e);
        p.start(binary_ + QStringLiteral("/corvane-cli"), QStringList{QStringLiteral("--data-dir"), data_} + args);
        EXPECT_TRUE(p.waitForStarted());
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(timeoutMs));
        CliRun r;
        r.crashed = p.exitStatus() == QProcess::CrashExit;
        r.exitCode = p.exitCode();
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    QString binary_;
};

TEST_F(CliRuns, BackupPointsAndRestore)
{
    Write(QStringLiteral("a.txt"), "a");
    Write(QStringLiteral("d/b.txt"), "b");
    AddJob();
    CliRun r = Run({QStringLiteral("backup"), QStringLiteral("Job")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("Backup job \"Job\" is finished. Files copied: 2.")));
    const Tree first = Snapshot(Src());
    Write(QStringLiteral("a.txt"), "a2");
    QThread::msleep(1100); // subfolders are named by the second a run starts
    r = Run({QStringLiteral("backup"), QStringLiteral("Job")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();

    // points prints one line per restore point, numbered from 1, with the oldest first.
    r = Run({QStringLiteral("points"), QStringLiteral("Job")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.at(0).startsWith(QStringLiteral("1 ")) && lines.at(0).endsWith(QStringLiteral("(Full)")));
    EXPECT_FALSE(lines.at(0).contains(u';')) << "the restore list shows times with colons";
    EXPECT_TRUE(lines.at(1).endsWith(QStringLiteral("(Incremental)")));

    r = Run({QStringLiteral("restore"), QStringLiteral("Job"), QStringLiteral("--to"), Out(), QStringLiteral("--point"),
             QStringLiteral("1")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("Restore job \"Job\" is finished.")));
    EXPECT_EQ(TreeDifference(first, Snapshot(Out(QStringLiteral("src")))), QString());

    r = Run({QStringLiteral("restore"), QStringLiteral("Job"), QStringLiteral("--to"), Out(), QStringLiteral("--point"),
             QStringLiteral("9")});
    // There is no point 9, and the CLI answers with exit code 2.
    EXPECT_EQ(r.exitCode, 2);

    // --with-backup deletes both the job's folder and its job file on the storage.
    r = Run({QStringLiteral("remove"), QStringLiteral("Job"), QStringLiteral("--with-backup")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Dest(QStringLiteral("Job"))));
    EXPECT_FALSE(QFileInfo::exists(Dest(QStringLiteral("Job") + engine_.config.remoteJobFileExtension)));
}

TEST_F(CliRuns, PasswordComesFromTheNamedVariable)
{
    Write(QStringLiteral("a.txt"), "a");
    AddJob([](TJob_FilesAndFolders& job) {
        job.Settings.Compression.Enabled = true;
        job.Settings.Compression.ProtectWithPassword = true;
        job.Settings.Compression.EncryptionMethod = caAES_256;
        job.Settings.Compression.Password = QStringLiteral("topsecret");
    });
    ASSERT_EQ(Run({QStringLiteral("backup"), QStringLiteral("Job")}).exitCode, 0);
    // The job forgets its password, as one opened from the storage would.
    JobFactory factory(engine_);
        TJobCatalogue catalogue(engine_, factory.ForCatalogue());
    catalogue.LoadJobsListAndJobs();
    // The stored job's password is cleared. The restore can then only succeed with the password
    // taken from ZIP_PW.
    ASSERT_TRUE(catalogue.Edit(catalogue.IndexOf(QStringLiteral("Job")), [](TJob& job) {
        static_cast<TJob_FilesAndFolders&>(job).Settings.Compression.Password.clear();
    }).ok);
    const CliRun r = Run({QStringLiteral("restore"), QStringLiteral("Job"), QStringLiteral("--to"), Out(),
                          QStringLiteral("--password-env"), QStringLiteral("ZIP_PW")},
                         {{QStringLiteral("ZIP_PW"), QStringLiteral("topsecret")}});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString() << r.out.toStdString();
    EXPECT_TRUE(QFileInfo::exists(Out(QStringLiteral("src/a.txt"))));
    // The password must not show up in either output stream.
    EXPECT_FALSE(r.out.contains(QStringLiteral("topsecret")) || r.err.contains(QStringLiteral("topsecret")));
}

// The loop itself; when it starts jobs is tested in process on a set clock.
TEST_F(CliRuns, SchedulerRunsUntilInterruptedAndEndsCleanly)
{
    AddJob();
    QProcess p;
    p.start(binary_ + QStringLiteral("/corvane-cli"), {QStringLiteral("--data-dir"), data_, QStringLiteral("scheduler")});
    ASSERT_TRUE(p.waitForStarted());
    p.setReadChannel(QProcess::StandardError);
    // The first output on stderr is taken as the sign that the loop is running, and only then is
    // SIGINT sent.
    ASSERT_TRUE(p.waitForReadyRead(15000)); // the loop has started when it says so
    ::kill(static_cast<pid_t>(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(15000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 0) << err.toStdString();
    // A clean end means exit code 0 and the start message with the job count.
    EXPECT_TRUE(err.contains(QStringLiteral("The scheduler is running with 1 jobs."))) << err.toStdString();
}

// One storage setup: backup type, full copies to keep, whether old backups are removed before the
// run, and ZIP or plain files.
struct CrashCase {
    const char* name;
    TBackupType type;
    int keep;
    bool removeBefore;
    bool zip;
};

void PrintTo(const CrashCase& c, std::ostream* os) { *os << c.name; }

class CrashAtEveryStep : public CliRuns, public ::testing::WithParamInterface<CrashCase> {};

TEST_P(CrashAtEveryStep, NextRunRepairsAndEveryPointStillRestores)
{
    const CrashCase c = GetParam();
    Write(QStringLiteral("a.txt"), "a");
    Write(QStringLiteral("d/b.txt"), "b");
    Write(QStringLiteral("d/e/c.txt"), "c");
    AddJob([&](TJob_FilesAndFolders& job) {
        job.Settings.Backup.BackupType = c.type;
        job.Settings.Backup.NumberFullCopiesToKeep = c.keep;
        job.Settings.Backup.RemoveOldBackupsBeforeStartingNewBackup = c.removeBefore;
        job.Settings.Compression.Enabled = c.zip;
    });
    // The first backup is taken, and then the destination is copied with cp -a, which keeps the
    // file times. Every attempt below starts again from this copy.
    ASSERT_EQ(Run({QStringLiteral("backup"), QStringLiteral("Job")}).exitCode, 0);
    const Tree before = Snapshot(Src());
    const QString baseline = root_ + QStringLiteral("/baseline");
    ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), Dest(), baseline}), 0);
    // The source is changed in three ways: one file changed, one deleted, one added. A restored
    // tree must then match either before or after.
    Write(QStringLiteral("a.txt"), "a changed");
    QFile::remove(Src(QStringLiteral("d/e/c.txt")));
    Write(QStringLiteral("d/new.txt"), "new");
    const Tree after = Snapshot(Src());

    bool completed = false;
    // Attempt n kills the CLI after n storage operations. The loop ends at the first run that is
    // not killed, or after 199 attempts.
    for (int n = 1; n < 200 && !completed; ++n) {
        SCOPED_TRACE(n);
        QDir(Dest()).removeRecursively();
        ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), baseline, Dest()}), 0);
        // Subfolders are named by the second a run starts, so each wait gives the killed run and
        // the repair run names of their own.
        QThread::msleep(1000); // a new second names a new subfolder
        const CliRun killed = Run({QStringLiteral("backup"), QStringLiteral("Job")},
                                  {{QStringLiteral("CORVANE_TEST_KILL_AFTER_STORAGE_OPERATIONS"), QString::number(n)}});
        completed = !killed.crashed;
        if (completed) {
            ASSERT_EQ(killed.exitCode, 0) << killed.err.toStdString();
        }
        QThread::msleep(1000);
        const CliRun repair = Run({QStringLiteral("backup"), QStringLiteral("Job")});
        // Only exit code 2 fails the repair run here; other codes are let through.
        ASSERT_EQ(repair.exitCode == 2, false) << repair.err.toStdString() << repair.out.toStdString();

        // A new job object with the same destination and sources reads the storage as the CLI left
        // it.
        auto job = NewJob();
        const QStringList points = Points(*job);
        ASSERT_FALSE(points.isEmpty());
        for (int i = 1; i <= points.size(); ++i) {
            ASSERT_TRUE(Restore(*job, i, Out())) << points.at(i - 1).toStdString() << Log(*job).toStdString();
            const Tree restored = Snapshot(Out(QStringLiteral("src")));
            const bool isBefore = TreeDifference(before, restored).isEmpty();
            const bool isAfter = TreeDifference(after, restored).isEmpty();
            EXPECT_TRUE(isBefore || isAfter) << points.at(i - 1).toStdString();
            // The newest point must hold the changed tree.
            if (i == points.size()) {
                EXPECT_TRUE(isAfter) << TreeDifference(after, restored).toStdString();
            }
            // With keep set to 0, the first point must still be the baseline's full backup.
            if (i == 1 && c.keep == 0) {
                EXPECT_TRUE(isBefore) << TreeDifference(before, restored).toStdString();
            }
        }
    }
    EXPECT_TRUE(completed);
}

// Each case is named by its name field, so the test names read, e.g.,
// "Configurations/CrashAtEveryStep.NextRunRepairsAndEveryPointStillRestores/incremental".
INSTANTIATE_TEST_SUITE_P(Configurations, CrashAtEveryStep,
                         ::testing::Values(CrashCase{"incremental", btIncremental, 0, false, false},
                                           CrashCase{"full_keep1_before", btFull, 1, true, false},
                                           CrashCase{"full_keep1_after_zip", btFull, 1, false, true}),
                         [](const ::testing::TestParamInfo<CrashCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace corvane::testing
