// Whatever a list file or an archive on the storage says, a restore writes, creates and deletes
// only inside the chosen output folder.

#include <cctype>
#include <ostream>
#include "files_fixture.h"

#include "jobs/files/safepath.h"
#include "jobs/files/statelists.h"
#include "jobs/files/zipper.h"

#include <QProcess>
#include <QStandardPaths>
#include <zip.h>

namespace corvane::testing {
namespace {

// One table row: a path as a list file or archive might give it, and whether SafeRestorePath must
// accept it.
struct PathCase {
    const char* relative;
    bool safe;
};

// Test names must be plain and unique: spell every other character as its code.
void PrintTo(const PathCase& c, std::ostream* os)
{
    // Letters and digits pass through; any other byte becomes _ and its code. For example,
    // "../a.txt" prints as _46_46_47a_46txt. An empty path prints as nothing.
    for (const char* p = c.relative; *p; ++p) {
        const auto ch = static_cast<unsigned char>(*p);
        if (std::isalnum(ch))
            *os << *p;
        else
            *os << '_' << static_cast<int>(ch);
    }
}

class SafePaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(SafePaths, OnlyPlainRelativePathsPass)
{
    QString out, reason;
    EXPECT_EQ(SafeRestorePath(QStringLiteral("/restore/here"), QString::fromUtf8(GetParam().relative), out, reason),
              GetParam().safe)
        << GetParam().relative;
    // An accepted path must resolve under the root plus a separator. A refused path must come with
    // a reason.
    if (GetParam().safe)
        EXPECT_TRUE(out.startsWith(QStringLiteral("/restore/here/")));
    else
        EXPECT_FALSE(reason.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Table, SafePaths,
                         ::testing::Values(PathCase{"docs/a.txt", true}, PathCase{"a..b/c", true},
                                           PathCase{"../a.txt", false}, PathCase{"docs/../../a", false},
                                           PathCase{"docs\\..\\..\\a", false}, PathCase{"/etc/passwd", false},
                                           PathCase{"\\\\server\\share", false}, PathCase{"C:\\Windows", false},
                                           PathCase{"c:x", false}, PathCase{"", false}, PathCase{"./a", false}));

class RestoreSafety : public FilesTest {
protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        // The victim file sits in the fixture root, outside the output folder, and must survive
        // every hostile restore unchanged.
        victim_ = root_ + QStringLiteral("/victim.txt");
        QFile v(victim_);
        ASSERT_TRUE(v.open(QIODevice::WriteOnly));
        v.write("keep me");
    }
    // The folder of the newest restore point, whose list files and archives the tests overwrite.
    QString BackupFolder(TJob_FilesAndFolders& job) { return Dest(QStringLiteral("Job/") + Points(job).last()); }
    // Checks that nothing outside the output changed: the victim keeps its content, and neither
    // evil.txt nor evil was created in the fixture root.
    void ExpectOutsideUntouched()
    {
        QFile v(victim_);
        ASSERT_TRUE(v.open(QIODevice::ReadOnly));
        EXPECT_EQ(v.readAll(), QByteArray("keep me"));
        EXPECT_FALSE(QFileInfo::exists(root_ + QStringLiteral("/evil.txt")));
        EXPECT_FALSE(QFileInfo::exists(root_ + QStringLiteral("/evil")));
    }
    QString victim_;
};

TEST_F(RestoreSafety, HostileListEntriesAreRefusedOneByOne)
{
    Write(QStringLiteral("ok.txt"), "ok");
    auto job = NewJob();
    Backup(*job);
    const QString folder = BackupFolder(*job);
    // Storage files the hostile names point at, so only the output check can stop them.
    QFile planted(Dest(QStringLiteral("Job/evil.txt")));
    ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
    planted.write("evil");
    planted.close();
    ASSERT_TRUE(SaveListFile(folder + QStringLiteral("/_rf.qvl"),
                             {QStringLiteral("../evil.txt"), QStringLiteral("src/ok.txt"), root_ + QStringLiteral("/evil.txt")}));
    ASSERT_TRUE(SaveListFile(folder + QStringLiteral("/_rd.qvl"), {QStringLiteral("../evil"), QStringLiteral("src")}));
    ASSERT_TRUE(SaveListFile(folder + QStringLiteral("/_rrf.qvl"), {QStringLiteral("../victim.txt")}));
    ASSERT_TRUE(SaveListFile(folder + QStringLiteral("/_rrd.qvl"), {QStringLiteral("..")}));
    EXPECT_FALSE(Restore(*job, 0, Out()));
    EXPECT_EQ(job->LastJobResult.ErrorsCount, 5) << Log(*job).toStdString();
    // Refused entries count as errors but don't cancel the run, which goes on with the entries
    // that remain.
    EXPECT_FALSE(job->LastJobResult.Cancelled);
    EXPECT_TRUE(LogHas(*job, QStringLiteral("ERROR: The path leads outside the output folder. ../evil.txt")));
    EXPECT_TRUE(QFileInfo::exists(Out(QStringLiteral("src/ok.txt"))));
    ExpectOutsideUntouched();
}

TEST_F(RestoreSafety, ALinkInsideTheOutputFolderIsNotFollowed)
{
    Write(QStringLiteral("sub/a.txt"), "a");
    auto job = NewJob();
    Backup(*job);
    // The output already holds src/sub as a link that leads outside.
    QDir(Out()).removeRecursively();
    // Reading the points reserves the job. This lets the link be planted in the emptied output
    // before StartRestore picks up that reservation.
    const TRestorePoints points = ReadRestorePoints(*job);
    ASSERT_TRUE(points.ok);
    QDir().mkpath(Out(QStringLiteral("src")));
    const QString outside = root_ + QStringLiteral("/evil");
    QDir().mkpath(outside);
    ASSERT_TRUE(QFile::link(outside, Out(QStringLiteral("src/sub"))));
    StartRestore(*job, Out(), 0, {});
    job->WaitForWorkerThread();
    EXPECT_TRUE(LogHas(*job, QStringLiteral("The path passes through a symbolic link. src/sub/a.txt")));
    EXPECT_TRUE(QDir(outside).isEmpty());
    // The link target is removed, so the check of root_/evil in ExpectOutsideUntouched tests only
    // what the restore could have left there.
    QDir(outside).removeRecursively();
    ExpectOutsideUntouched();
}

// An archive with the entries given, written by libzip as any other tool would.
void WriteZip(const QString& path, const QList<QPair<QByteArray, QByteArray>>& entries)
{
    int error = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(z, nullptr);
    for (const auto& e : entries) {
        // With freep 0, libzip neither copies nor frees the buffer. The caller's entries must
        // therefore stay alive until zip_close, which is where the archive is written.
        zip_source_t* s = zip_source_buffer(z, e.second.constData(), static_cast<zip_uint64_t>(e.second.size()), 0);
        // ZIP_FL_OVERWRITE lets a later entry replace an earlier one of the same name.
        ASSERT_GE(zip_file_add(z, e.first.constData(), s, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE), 0);
    }
    ASSERT_EQ(zip_close(z), 0);
}

TEST_F(RestoreSafety, HostileArchiveEntriesAreRefusedInBothArchiveModes)
{
    for (bool perFile : {false, true}) {
        SCOPED_TRACE(perFile);
        // Each mode starts from an empty destination, so the newest point is that mode's single
        // backup.
        QDir(Dest()).removeRecursively();
        QDir().mkpath(Dest());
        Write(QStringLiteral("ok.txt"), "ok");
        auto job = NewJob();
        job->Settings.Compression.Enabled = true;
        job->Settings.Compression.CreateIndividualZipForEachItem = perFile;
        Backup(*job);
        const QString folder = BackupFolder(*job);
        if (perFile) {
            // The per-file archive for ok.txt also carries an entry that climbs two levels.
            WriteZip(folder + QStringLiteral("/src/ok.txt.zip"), {{"ok.txt", "ok"}, {"../../evil.txt", "evil"}});
        } else {
            // In single-archive mode the files list names the hostile entry as well, so that the
            // restore asks the archive for it.
            WriteZip(folder + QStringLiteral("/data.zip"), {{"src/ok.txt", "ok"}, {"../evil.txt", "evil"}});
            ASSERT_TRUE(SaveListFile(folder + QStringLiteral("/_rf.qvl"), {QStringLiteral("src/ok.txt"), QStringLiteral("../evil.txt")}));
        }
        EXPECT_FALSE(Restore(*job, 0, Out()));
        // Only the one hostile entry is an error. ok.txt must still come out with its content.
        EXPECT_EQ(job->LastJobResult.ErrorsCount, 1) << Log(*job).toStdString();
        EXPECT_TRUE(LogHas(*job, QStringLiteral("evil.txt")));
        QFile ok(Out(QStringLiteral("src/ok.txt")));
        ASSERT_TRUE(ok.open(QIODevice::ReadOnly));
        EXPECT_EQ(ok.readAll(), QByteArray("ok"));
        ExpectOutsideUntouched();
    }
}

TEST(Archives, TraditionalEncryptionIsReadByUnzip)
{
    // The test needs the external unzip tool and is skipped without it.
    if (QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty())
        GTEST_SKIP() << "unzip is not installed";
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("plain.txt"));
    QFile f(source);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(5000, 'q'));
    f.close();
    ZipSettings settings;
    settings.encrypt = true;
    // The same conversion is used for unzip below: fromLatin1 turns the 8-bit password bytes back
    // into the characters given on unzip's command line.
    settings.password = ArchivePasswordBytes(QStringLiteral("pass word"));
    settings.method = caPkzipClassic;
    settings.level = clNormal;
    ZipWriter writer(settings);
    QString error;
    const QString zipPath = dir.filePath(QStringLiteral("a.zip"));
    ASSERT_TRUE(writer.create(zipPath, error)) << error.toStdString();
    ASSERT_TRUE(writer.addFolder(QStringLiteral("dir")));
    ASSERT_TRUE(writer.addFile(source, QStringLiteral("dir/plain.txt")));
    ASSERT_TRUE(writer.close(error)) << error.toStdString();

    QProcess unzip;
    // -P supplies the password and -p writes the entry to standard output, so the output can be
    // compared byte for byte with the 5000 q's.
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-P"), QString::fromLatin1(settings.password),
                                          QStringLiteral("-p"), zipPath, QStringLiteral("dir/plain.txt")});
    ASSERT_TRUE(unzip.waitForFinished(10000));
    EXPECT_EQ(unzip.exitCode(), 0) << unzip.readAllStandardError().toStdString();
    EXPECT_EQ(unzip.readAllStandardOutput(), QByteArray(5000, 'q'));

    ZipReader wrong;
    // Opening with the wrong password succeeds. Only the extraction must fail, and it must leave
    // no file behind.
    ASSERT_TRUE(wrong.open(zipPath, "other", error));
    EXPECT_FALSE(wrong.extractEntry(QStringLiteral("dir/plain.txt"), dir.filePath(QStringLiteral("out")), error));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("out/dir/plain.txt"))));
}

TEST(Archives, NoCompressionMasksKeepPiecesAsTheyAre)
{
    // Empty pieces are dropped and spaces are kept, so " gz" becomes "*. gz". An empty list gives
    // no masks.
    EXPECT_EQ(NoCompressionMasks(QStringLiteral("zip;;jpg; gz")), (QStringList{"*.zip", "*.jpg", "*. gz"}));
    EXPECT_EQ(NoCompressionMasks(QString()), QStringList{});
    // Outside the 8-bit page a character becomes "?", the same way at backup and at restore.
    EXPECT_EQ(ArchivePasswordBytes(QStringLiteral("a€b")), QByteArray("a?b"));
}

} // namespace
} // namespace corvane::testing
