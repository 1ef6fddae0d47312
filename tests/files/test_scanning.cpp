// What a backup takes from its sources: filters, skip rules, exclusions, hidden entries, the
// temporary folder, and what a mirror deletes.

#include <ostream>
#include "files_fixture.h"

#include "jobs/files/statelists.h"

#include <QSet>

namespace corvane::testing {
namespace {

// Reads back the stored file list so the tests check what a backup took, not what happens to lie
// in the destination folder.
class Scanning : public FilesTest {
protected:
    // The relative paths of the files stored by the newest backup.
    QStringList Copied(TJob_FilesAndFolders& job)
    {
        QStringList lines;
        // The newest point is the last name Points gives, and its lists sit in that point's folder
        // under the destination's Job folder.
        const QString folder = Dest(QStringLiteral("Job/") + Points(job).last());
        // EXPECT rather than ASSERT because gtest's fatal assertions only compile in functions
        // returning void. A missing list then gives an empty result, and the caller's comparison
        // also fails.
        EXPECT_TRUE(LoadListFile(folder + QStringLiteral("/_rf.qvl"), lines));
        // Sorting keeps the expectations independent of the order in which the scan met the
        // entries.
        lines.sort();
        return lines;
    }
};

// One row of the filter table: the filter mode, the semicolon-separated extensions and the sorted
// relative paths the backup must store.
struct FilterCase {
    TFilterType type;
    const char* extensions;
    QStringList expected;
};

// gtest finds this overload by argument lookup and prints a case as its mode number and expected
// count, instead of dumping raw bytes.
void PrintTo(const FilterCase& c, std::ostream* os) { *os << static_cast<int>(c.type) << "_" << c.expected.size(); }

class ExtensionFilter : public Scanning, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(ExtensionFilter, AppliesToFilesInsideSourceFolders)
{
    // The five names cover a listed extension, one in other letter case, one that only begins with
    // a listed one, an unlisted one and none at all.
    for (const char* name : {"a.tmp", "b.BAK", "c.tmp2", "d.txt", "noext"})
        Write(QString::fromLatin1(name), "x");
    auto job = NewJob();
    job->Settings.Sources.FilterType = GetParam().type;
    job->Settings.Sources.Extensions = QString::fromLatin1(GetParam().extensions);
    Backup(*job);
    EXPECT_EQ(Copied(*job), GetParam().expected);
}

// The rows show that matching ignores letter case (b.BAK matches bak) and compares whole
// extensions (c.tmp2 is not tmp). They also show that with no filter the extension text has no
// effect. Every path starts with src/ because files are stored under the source folder's own name.
INSTANTIATE_TEST_SUITE_P(
    Filters, ExtensionFilter,
    ::testing::Values(FilterCase{ftExclude, "tmp;bak", {"src/c.tmp2", "src/d.txt", "src/noext"}},
                      FilterCase{ftIncludeOnly, "tmp;bak", {"src/a.tmp", "src/b.BAK"}},
                      FilterCase{ftNoFilters, "tmp", {"src/a.tmp", "src/b.BAK", "src/c.tmp2", "src/d.txt", "src/noext"}}));

TEST_F(Scanning, SkipListExclusionsAndTheTemporaryFolder)
{
    // pagefile.sys and NTUSER.DAT are skip-list names when found while scanning a folder. ok.txt
    // shows the rest of their folder still goes.
    Write(QStringLiteral("pagefile.sys"), "p");
    Write(QStringLiteral("keep/NTUSER.DAT"), "n");
    Write(QStringLiteral("keep/ok.txt"), "ok");
    // %anypath% lets one exclusion catch node_modules at any depth, here at one level and at two.
    Write(QStringLiteral("a/node_modules/x.js"), "x");
    Write(QStringLiteral("a/b/node_modules/y.js"), "y");
    Write(QStringLiteral("excluded/z.txt"), "z");
    Write(QStringLiteral("tmp/t.txt"), "t");
    auto job = NewJob();
    SetOptions([&](TOptions& o) { o.ExcludedDirs = {QStringLiteral("%anypath%/node_modules"), Src(QStringLiteral("Excluded")).toLower()}; });
    // The temporary-files folder lies inside the source, and its contents must not be copied.
    SetOptions([&](TOptions& o) { o.General.PathForTempFiles = Src(QStringLiteral("tmp")); });
    // The same skip-listed file named directly as a source is copied.
    job->Settings.Sources.List << Src(QStringLiteral("pagefile.sys"));
    Backup(*job);
    // The skip-listed file named directly is stored by its own name, without src/. Of all the
    // other entries only keep/ok.txt remains.
    EXPECT_EQ(Copied(*job), (QStringList{"pagefile.sys", "src/keep/ok.txt"}));
    // Skipped and excluded entries do not count as errors.
    EXPECT_EQ(job->LastJobResult.ErrorsCount, 0) << Log(*job).toStdString();
}

TEST_F(Scanning, HiddenEntriesAreSkippedUnlessNamedAsASource)
{
    Write(QStringLiteral(".hidden/in.txt"), "h");
    Write(QStringLiteral(".dotfile"), "d");
    Write(QStringLiteral("visible.txt"), "v");
    auto job = NewJob();
    SetOptions([&](TOptions& o) { o.Processing.SkipHiddenSystemFiles = true; });
    job->Settings.Sources.List << Src(QStringLiteral(".hidden")) + QStringLiteral("/*");
    Backup(*job);
    EXPECT_EQ(Copied(*job), (QStringList{".hidden/in.txt", "src/visible.txt"}));
}

TEST_F(Scanning, MissingSourceIsAnErrorAndTheRestGoesOn)
{
    Write(QStringLiteral("a.txt"), "a");
    auto job = NewJob();
    // Prepending puts the missing source first, so the check also proves that the sources after a
    // failing one are still scanned.
    job->Settings.Sources.List.prepend(root_ + QStringLiteral("/nowhere/*"));
    Backup(*job);
    EXPECT_EQ(job->LastJobResult.ErrorsCount, 1);
    EXPECT_TRUE(LogHas(*job, QStringLiteral("ERROR: The source does not exist: ") + root_ + QStringLiteral("/nowhere")));
    EXPECT_EQ(Copied(*job), (QStringList{"src/a.txt"}));
}

// After a rename, the second backup's lists hold the new names in _rf and _rd and the old names in
// _rrf and _rrd.
TEST_F(Scanning, RenamedFolderIsRemovedAndCreatedInTheLists)
{
    Write(QStringLiteral("old/a.txt"), "a");
    auto job = NewJob();
    Backup(*job);
    ASSERT_TRUE(QDir().rename(Src(QStringLiteral("old")), Src(QStringLiteral("new"))));
    Backup(*job);
    const QString folder = Dest(QStringLiteral("Job/") + Points(*job).last());
    QStringList rf, rd, rrf, rrd;
    LoadListFile(folder + QStringLiteral("/_rf.qvl"), rf);
    LoadListFile(folder + QStringLiteral("/_rd.qvl"), rd);
    LoadListFile(folder + QStringLiteral("/_rrf.qvl"), rrf);
    LoadListFile(folder + QStringLiteral("/_rrd.qvl"), rrd);
    EXPECT_EQ(rf, QStringList{"src/new/a.txt"});
    EXPECT_EQ(rd, QStringList{"src/new"});
    EXPECT_EQ(rrf, QStringList{"src/old/a.txt"});
    EXPECT_EQ(rrd, QStringList{"src/old"});
    ASSERT_TRUE(Restore(*job, 0, Out()));
    // An empty difference means the restored src tree matches the live source as it is after the
    // rename.
    EXPECT_EQ(TreeDifference(Snapshot(Src()), Snapshot(Out(QStringLiteral("src")))), QString());
}

TEST_F(Scanning, MirrorDeletesGoneFilesThenFoldersButNotBelowAMissingSource)
{
    Write(QStringLiteral("keep.txt"), "k");
    Write(QStringLiteral("gone/deep/x.txt"), "x");
    Write(QStringLiteral("gone/y.txt"), "y");
    const QString second = root_ + QStringLiteral("/second");
    QDir().mkpath(second);
    QFile s(second + QStringLiteral("/s.txt"));
    ASSERT_TRUE(s.open(QIODevice::WriteOnly));
    s.write("s");
    s.close();
    auto job = NewJob();
    // Synchronization makes the destination a mirror, so files gone from the source are deleted
    // there.
    job->Settings.Backup.BackupType = btSynchronization;
    job->Settings.Sources.List << second + QStringLiteral("/*");
    Backup(*job);
    ASSERT_TRUE(QFileInfo::exists(Dest(QStringLiteral("Job/src/gone/deep/x.txt"))));
    ASSERT_TRUE(QFileInfo::exists(Dest(QStringLiteral("Job/second/s.txt"))));

    QDir(Src(QStringLiteral("gone"))).removeRecursively();
    // An unplugged source drive is not a deletion: its only copy stays.
    ASSERT_TRUE(QDir().rename(second, root_ + QStringLiteral("/unplugged")));
    Backup(*job);
    const QString log = Log(*job);
    // Files are removed before the empty folders that held them, so gone/y.txt appears in the log
    // ahead of the first folder removal.
    EXPECT_LT(log.indexOf(QStringLiteral("gone/y.txt")), log.indexOf(QStringLiteral("Removing the empty directory:")));
    EXPECT_FALSE(QFileInfo::exists(Dest(QStringLiteral("Job/src/gone"))));
    EXPECT_TRUE(QFileInfo::exists(Dest(QStringLiteral("Job/src/keep.txt"))));
    EXPECT_TRUE(QFileInfo::exists(Dest(QStringLiteral("Job/second/s.txt"))));
    EXPECT_EQ(job->LastJobResult.ErrorsCount, 1); // the missing source
    // The Job folder holds only the mirrored tree, with no list files at its top.
    EXPECT_EQ(QDir(Dest(QStringLiteral("Job"))).entryList(QDir::Files).size(), 0) << "no lists in a mirror";
}

} // namespace
} // namespace corvane::testing
