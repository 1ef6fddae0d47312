// The storage halves of renaming and removing a job, and adding a job back from its storage copy
// (in the engine and through corvane-cli open).

#include "storage_fixture.h"

#include "model/catalogue.h"
#include "jobs/jobkinds.h"
#include "storage/jobstorage.h"

#include <QProcess>

namespace corvane::testing {
namespace {

// Each test lays out files under the fixture's dest folder, calls one storage operation on the
// fixture's job or on a catalogue, then checks which files moved, stayed or vanished and what
// status or message came back. The helpers build the storage side a finished job leaves behind, a
// Full backup folder plus its job file, and a catalogue whose jobs come from MakeJob, so opening,
// duplicate checks and removal go through the engine's FilesAndFolders kind.
class JobStorageTest : public StorageTest {
protected:
    // Lays down dest/<name> holding one Full backup with a.txt, then saves dest/<name><extension>
    // from a fresh job that copies the fixture job's destination, so the job file names the
    // storage it sits in; a failed save ends only this helper, not the calling test.
    void makeBackupOnStorage(const QString& name)
    {
        QDir().mkpath(path("dest/") + name + QStringLiteral("/2024-01-01 10;00;00 (Full)"));
        writeFile(QStringLiteral("dest/") + name + QStringLiteral("/2024-01-01 10;00;00 (Full)/a.txt"), "a");
        std::unique_ptr<TJob> saved = MakeJob(engine, TJobKind::FilesAndFolders, name);
        saved->DestinationSettings = job->DestinationSettings;
        ASSERT_TRUE(saved->SaveRemoteJobFile(path("dest/") + name + engine.config.remoteJobFileExtension));
    }
    TJobCatalogue makeCatalogue()
    {
        // The factory captures this so every job the catalogue creates is bound to the fixture's
        // engine.
        return TJobCatalogue(engine, [this](TJobKind kind, const QString& name) { return MakeJob(engine, kind, name); });
    }
};

TEST_F(JobStorageTest, RenameMovesTheStorageFolderAndJobFile)
{
    // Job is the fixture job's name, so dest/Job and dest/Job.qvj are what the rename has to carry
    // over to the new name.
    writeFile(QStringLiteral("dest/Job/2024/x.txt"), "x");
    writeFile(QStringLiteral("dest/Job.qvj"), "job file");
    ASSERT_TRUE(RenameJobOnStorage(*job, QStringLiteral("Renamed")));
    EXPECT_EQ(readFile(path("dest/Renamed/2024/x.txt")), "x");
    EXPECT_EQ(readFile(path("dest/Renamed.qvj")), "job file");
    EXPECT_FALSE(QFileInfo::exists(path("dest/Job")));
    EXPECT_FALSE(QFileInfo::exists(path("dest/Job.qvj")));
    // After a successful rename the job is idle and holds no storage connection.
    EXPECT_EQ(job->JobStatus.load(), jsNone);
    EXPECT_FALSE(job->Storage);
}

TEST_F(JobStorageTest, RenameRefusesToReplaceAnotherFolderAndNeedsNothingWhenNothingIsThere)
{
    writeFile(QStringLiteral("dest/Job/x.txt"), "mine");
    writeFile(QStringLiteral("dest/Other/y.txt"), "someone else's");
    // An existing folder under the target name makes the rename fail, and both folders keep their
    // contents.
    EXPECT_FALSE(RenameJobOnStorage(*job, QStringLiteral("Other")));
    EXPECT_EQ(readFile(path("dest/Job/x.txt")), "mine");
    EXPECT_EQ(readFile(path("dest/Other/y.txt")), "someone else's");

    QDir(path("dest/Job")).removeRecursively();
    // With no folder under the old name there is nothing to move, and the rename still succeeds.
    EXPECT_TRUE(RenameJobOnStorage(*job, QStringLiteral("Fresh")));

    // A subfolder that does not exist makes the storage unreachable, so the rename fails and the
    // job is left idle.
    job->DestinationSettings.LocalOrExternalDrive.Subfolder = QStringLiteral("/unplugged");
    EXPECT_FALSE(RenameJobOnStorage(*job, QStringLiteral("Fresh")));
    EXPECT_EQ(job->JobStatus.load(), jsNone);
}

TEST_F(JobStorageTest, RemoveTakesTheJobFileThenTheFolder)
{
    writeFile(QStringLiteral("dest/Job/2024/x.txt"), "x");
    EXPECT_FALSE(RemoveJobFromStorage(*job)); // no job file: the folder stays
    EXPECT_TRUE(QFileInfo::exists(path("dest/Job/2024/x.txt")));
    writeFile(QStringLiteral("dest/Job.qvj"), "job file");
    // Once the job file exists, both it and the folder are removed, leaving dest empty.
    EXPECT_TRUE(RemoveJobFromStorage(*job));
    EXPECT_EQ(EntriesOf(path("dest")), QStringList{});
}

TEST_F(JobStorageTest, OpenFromStorageAddsTheJobOnceAndRemoveTakesItsBackupsAlong)
{
    makeBackupOnStorage(QStringLiteral("Docs"));
    TJobCatalogue catalogue = makeCatalogue();
    TOpenFromStorageRequest request;
    request.jobFilePath = path("dest/Docs.qvj");

    // Opening reads the job file, adds a job named after the file's base name, writes its local
    // data file data/Docs.qvd and leaves nothing behind in temp.
    const TCatalogueResult opened = AddJobFromStorage(catalogue, request);
    ASSERT_TRUE(opened.ok) << opened.message.toStdString();
    ASSERT_EQ(catalogue.Count(), 1);
    EXPECT_EQ(catalogue.Job(0).stJobName, QStringLiteral("Docs"));
    EXPECT_TRUE(QFileInfo::exists(path("data/Docs.qvd")));
    EXPECT_TRUE(EntriesOf(path("temp")).isEmpty());

    // The same file again would give a second job called Docs, which the catalogue refuses by
    // name.
    const TCatalogueResult again = AddJobFromStorage(catalogue, request);
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.message, QStringLiteral("Job \"Docs\" already exists. Please specify another name."));

    QString storageMessage;
    // With the third argument true, removal also deletes the storage folder and job file; an empty
    // storageMessage means that step reported nothing.
    ASSERT_TRUE(RemoveJobWithBackups(catalogue, 0, true, &storageMessage).ok);
    EXPECT_TRUE(storageMessage.isEmpty());
    EXPECT_EQ(catalogue.Count(), 0);
    EXPECT_FALSE(QFileInfo::exists(path("dest/Docs")));
    EXPECT_FALSE(QFileInfo::exists(path("dest/Docs.qvj")));
}

TEST_F(JobStorageTest, OpenFromStorageFailures)
{
    TJobCatalogue catalogue = makeCatalogue();
    TOpenFromStorageRequest request;
    request.jobFilePath = path("dest/Missing.qvj");
    // A missing job file fails at opening, while its folder is reachable.
    TCatalogueResult r = AddJobFromStorage(catalogue, request);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, QStringLiteral("Unable to open the job file from the backup storage."));

    // A job file below a folder that does not exist fails earlier, at connecting, and the message
    // names the missing directory after its fixed prefix.
    request.jobFilePath = path("unplugged/Docs.qvj");
    r = AddJobFromStorage(catalogue, request);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.message.startsWith(QStringLiteral("Unable to connect to the backup storage.\nERROR: The directory does not exist:")))
        << r.message.toStdString();

    // A file that cannot be read as a job fails too, and nothing is added.
    writeFile(QStringLiteral("dest/Broken.qvj"), "not a job file");
    request.jobFilePath = path("dest/Broken.qvj");
    EXPECT_FALSE(AddJobFromStorage(catalogue, request).ok);
    EXPECT_EQ(catalogue.Count(), 0);
}

// The base name without the given extension becomes the job name and the directory part becomes
// the FTP subfolder or share path; /backup/daily/PC.qvj gives PC and /backup/daily.
TEST(OpenTarget, DestinationsFromTheJobFilePath)
{
    TOpenFromStorageRequest ftp;
    ftp.type = dtFTP;
    ftp.jobFilePath = QStringLiteral("/backup/daily/PC.qvj");
    ftp.ftpAccountID = 7;
    TOpenTarget t = DestinationForJobFile(ftp, QStringLiteral(".qvj"));
    EXPECT_EQ(t.jobName, QStringLiteral("PC"));
    EXPECT_EQ(t.destination.FTP.Subfolder, QStringLiteral("/backup/daily"));
    EXPECT_EQ(t.destination.FTP.AccountID, 7);

    ftp.jobFilePath = QStringLiteral("PC.qvj");
    // A bare file name has no directory, so the subfolder falls back to /.
    EXPECT_EQ(DestinationForJobFile(ftp, QStringLiteral(".qvj")).destination.FTP.Subfolder, QStringLiteral("/"));

    TOpenFromStorageRequest share;
    share.type = dtNetwork;
    share.jobFilePath = QStringLiteral("/mnt/nas/backups/Laptop.qvj");
    share.networkUsername = QStringLiteral("me");
    t = DestinationForJobFile(share, QStringLiteral(".qvj"));
    EXPECT_EQ(t.jobName, QStringLiteral("Laptop"));
    EXPECT_EQ(t.destination.Network.UNCPath, QStringLiteral("/mnt/nas/backups"));
    EXPECT_EQ(t.destination.Network.Username, QStringLiteral("me"));
}

TEST_F(JobStorageTest, CliOpenAddsTheJob)
{
    // The folder comes from the environment; without the program the test is skipped, not failed.
    const QString binary = qEnvironmentVariable("CORVANE_TEST_BINARY_DIR") + QStringLiteral("/corvane-cli");
    if (!QFileInfo(binary).isExecutable())
        GTEST_SKIP() << "corvane-cli is not built";
    // The storage copy was written by a job that named the destination differently (the folder
    // itself as the drive) from what open derives (the mount root and the path below it).
    makeBackupOnStorage(QStringLiteral("Docs"));
    QProcess cli;
    cli.start(binary, {QStringLiteral("--data-dir"), path("data"), QStringLiteral("open"), path("dest/Docs.qvj")});
    ASSERT_TRUE(cli.waitForFinished(30000));
    const QString errors = QString::fromUtf8(cli.readAllStandardError());
    EXPECT_EQ(cli.exitCode(), 0) << errors.toStdString();
    EXPECT_TRUE(QString::fromUtf8(cli.readAllStandardOutput()).contains(QStringLiteral("Job is open: \"Docs\".")));
    // Open repoints the job at where its job file was found, reports that on standard error and
    // still exits 0.
    EXPECT_TRUE(errors.contains(QStringLiteral("Destination settings of backup has been changed to actual location.")))
        << errors.toStdString();
    EXPECT_TRUE(QFileInfo::exists(path("data/Docs.qvd")));

    // A path without the job file extension is refused with exit code 2.
    cli.start(binary, {QStringLiteral("--data-dir"), path("data"), QStringLiteral("open"), path("dest/Docs.txt")});
    ASSERT_TRUE(cli.waitForFinished(30000));
    EXPECT_EQ(cli.exitCode(), 2);
}

} // namespace
} // namespace corvane::testing
