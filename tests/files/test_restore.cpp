// Restores compared file by file (content, relative path, last-write time) with the source as it
// was at each backup, in every storage mode.

#include <ostream>
#include "files_fixture.h"

#include "jobs/files/backupplan.h"

namespace corvane::testing {
namespace {

// Each case picks one storage mode. The name labels the generated test and must be unique and a
// valid identifier.
struct ModeCase {
    const char* name;
    bool zip;
    bool perFile;
    bool password;
    TZFCryptoAlgorithm method;
    TZFCompressionLevel level;
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class RestoreModes : public FilesTest, public ::testing::WithParamInterface<ModeCase> {
protected:
    void Configure(TJob_FilesAndFolders& job)
    {
        // Copies every field of the current case into the job's compression settings. When the
        // case has no password, the password is left empty.
        TCompression& c = job.Settings.Compression;
        c.Enabled = GetParam().zip;
        c.CreateIndividualZipForEachItem = GetParam().perFile;
        c.ProtectWithPassword = GetParam().password;
        // The non-ASCII ü still fits in 8 bits, so ArchivePasswordBytes keeps it; a character
        // outside the 8-bit page would become "?".
        c.Password = GetParam().password ? QStringLiteral("s3cret-ü") : QString();
        c.EncryptionMethod = GetParam().method;
        c.CompressionLevel = GetParam().level;
        // The empty piece between the two semicolons is dropped, as NoCompressionMasks shows,
        // which leaves the masks *.jpg and *.png.
        c.NoCompressionExtensions = QStringLiteral("jpg;;png");
    }
    // Four states of the source: the full backup, then three rounds of changes.
    QList<Tree> BuildHistory(TJob_FilesAndFolders& job)
    {
        // states[i] is the source tree after backup i+1, which the 1-based restore point i+1 must
        // reproduce.
        QList<Tree> states;
        Write(QStringLiteral("a.txt"), "alpha");
        Write(QStringLiteral("docs/b.txt"), QByteArray(70000, 'b'));
        Write(QStringLiteral("docs/old/c.jpg"), "c");
        Write(QStringLiteral("same/name.txt"), "one");
        Write(QStringLiteral("other/name.txt"), "two");
        // The full backup covers five files, two of them named name.txt in different folders, so
        // relative paths must be kept apart.
        Backup(job);
        states << Snapshot(Src());
        // Round two changes a.txt, adds a deeper folder, and deletes c.jpg together with its now
        // empty folder, so the restore must replay deletions as well as additions.
        Write(QStringLiteral("a.txt"), "alpha 2");
        Write(QStringLiteral("new/deep/d.txt"), "delta");
        QFile::remove(Src(QStringLiteral("docs/old/c.jpg")));
        QDir().rmdir(Src(QStringLiteral("docs/old")));
        Backup(job);
        states << Snapshot(Src());
        // Round three removes a.txt and shrinks b.txt from 70000 bytes to "b changed".
        QFile::remove(Src(QStringLiteral("a.txt")));
        Write(QStringLiteral("docs/b.txt"), "b changed");
        Backup(job);
        states << Snapshot(Src());
        // Round four brings a.txt back and deletes the whole new/deep tree.
        Write(QStringLiteral("a.txt"), "alpha again");
        QDir(Src(QStringLiteral("new"))).removeRecursively();
        Backup(job);
        states << Snapshot(Src());
        return states;
    }
    void ExpectRestores(TJob_FilesAndFolders& job, int point, const Tree& expected)
    {
        ASSERT_TRUE(Restore(job, point, Out())) << Log(job).toStdString();
        // The output holds the source under its last folder name, src. TreeDifference returns an
        // empty string only when content, relative paths and last-write times all match.
        EXPECT_EQ(TreeDifference(expected, Snapshot(Out(QStringLiteral("src")))), QString()) << Log(job).toStdString();
    }
};

TEST_P(RestoreModes, FullAndThirdIncrementalRestoreTheirSnapshots)
{
    auto job = NewJob();
    Configure(*job);
    const QList<Tree> states = BuildHistory(*job);
    ASSERT_EQ(job->LastJobResult.ErrorsCount, 0) << Log(*job).toStdString();
    ExpectRestores(*job, 4, states.at(3)); // full + three increments replayed in order
    ExpectRestores(*job, 1, states.at(0)); // the full backup alone
    // Point 2 is the full backup plus the first increment only, so the result must still hold
    // c.jpg's deletion and must not show round three's removal of a.txt.
    ExpectRestores(*job, 2, states.at(1));
}

TEST_P(RestoreModes, DifferentialRestoresTheFullBackupAndItself)
{
    auto job = NewJob();
    // With differential backups, each later point depends only on the full backup.
    job->Settings.Backup.BackupType = btDifferential;
    Configure(*job);
    const QList<Tree> states = BuildHistory(*job);
    const QStringList points = Points(*job);
    // The third point's label must end in "Differential)".
    ASSERT_TRUE(points.at(2).endsWith(QStringLiteral("Differential)")));
    ExpectRestores(*job, 3, states.at(2));
    // Exactly two directory restores are expected: the full backup and point 3. The differential
    // at point 2 is skipped.
    EXPECT_EQ(Log(*job).count(QStringLiteral("Restoring the directory:")), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, RestoreModes,
    ::testing::Values(ModeCase{"plain", false, false, false, caAES_256, clNone},
                      ModeCase{"zip_per_file", true, true, false, caAES_256, clFastest},
                      ModeCase{"zip_per_file_pkware", true, true, true, caPkzipClassic, clNormal},
                      ModeCase{"zip_single", true, false, false, caAES_256, clMax},
                      ModeCase{"zip_single_aes128", true, false, true, caAES_128, clNormal},
                      ModeCase{"zip_single_aes256", true, false, true, caAES_256, clNone}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

using RestoreRuns = FilesTest;

TEST_F(RestoreRuns, PasswordIsAskedOncePerRunAndUsedForTheWholeChain)
{
    Write(QStringLiteral("a.txt"), "a");
    auto job = NewJob();
    job->Settings.Compression.Enabled = true;
    job->Settings.Compression.ProtectWithPassword = true;
    job->Settings.Compression.Password = QStringLiteral("pw");
    // Three backups (a full one and two more), each adding a file f0.txt to f2.txt, so restoring
    // point 3 has to open archives from every link in the chain.
    for (int i = 0; i < 3; ++i) {
        Write(QStringLiteral("f%1.txt").arg(i), "x");
        Backup(*job);
    }
    const Tree expected = Snapshot(Src());
    job->Settings.Compression.Password.clear(); // a job opened from the storage knows none
    int asked = 0;
    QString prompt;
    // Counts the prompts and records the last title and text. It always answers the correct
    // password.
    auto ask = [&](const QString& title, const QString& text) -> std::optional<QString> {
        ++asked;
        prompt = title + u'|' + text;
        return QStringLiteral("pw");
    };
    ASSERT_TRUE(Restore(*job, 3, Out(), ask)) << Log(*job).toStdString();
    // One prompt serves the whole run, although three backups' archives are read.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(prompt, QStringLiteral("Enter the Password|Password for ZIP archives of backup Job:"));
    EXPECT_EQ(TreeDifference(expected, Snapshot(Out(QStringLiteral("src")))), QString());

    // A wrong answer fails the restore instead of writing garbage.
    auto wrong = [](const QString&, const QString&) -> std::optional<QString> { return QStringLiteral("nope"); };
    // The restore must fail and end cancelled. The check below requires that src/a.txt is not in
    // the output.
    EXPECT_FALSE(Restore(*job, 3, Out(), wrong));
    EXPECT_TRUE(job->LastJobResult.Cancelled);
    EXPECT_FALSE(QFileInfo::exists(Out(QStringLiteral("src/a.txt"))));
}

TEST_F(RestoreRuns, MirrorRestoresTheJobFolderAndRefusesAfterAnInterruptedRun)
{
    Write(QStringLiteral("a.txt"), "a");
    Write(QStringLiteral("d/b.txt"), "b");
    auto job = NewJob();
    // Synchronization keeps one mirror in the job folder. Its restore point is passed as -1.
    job->Settings.Backup.BackupType = btSynchronization;
    Backup(*job);
    ASSERT_TRUE(Restore(*job, -1, Out())) << Log(*job).toStdString();
    EXPECT_EQ(TreeDifference(Snapshot(Src()), Snapshot(Out(QStringLiteral("src")))), QString());

    // An empty start flag left in the job folder marks the last run as interrupted. Restoring the
    // mirror must then be refused before anything is written: the job ends cancelled and idle, and
    // the output stays empty.
    QFile flag(Dest(QStringLiteral("Job/_startflag.qvl")));
    ASSERT_TRUE(flag.open(QIODevice::WriteOnly));
    flag.close();
    QString error;
    EXPECT_FALSE(Restore(*job, -1, Out(), {}, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Last backup job was cancelled, so Corvane is not able to restore")));
    EXPECT_TRUE(job->LastJobResult.Cancelled);
    EXPECT_EQ(job->JobStatus.load(), jsNone);
    EXPECT_TRUE(QDir(Out()).isEmpty());
}

} // namespace
} // namespace corvane::testing
