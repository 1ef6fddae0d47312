// The file-system calls against a real temporary folder: times to the nanosecond, the copy
// with its cancel, renames that must not replace, and writes that must not follow a link.

#include "platform/filesystem.h"
#include "platform/tempfolder.h"

#include <ostream>
#include <vector>

namespace corvane::platform {
namespace {

TEST_F(TempFolderTest, TimesAndPermissionsRoundTripToTheNanosecond)
{
    // Before 1970, a plain second, and a stamp using all nine digits.
    for (const std::int64_t ns : {-86400LL * 1000000000LL + 5, 1700000000LL * 1000000000LL,
                                  1700000000LL * 1000000000LL + 123456789}) {
        // The same name is opened again on each pass, and opening over the previous pass's file
        // must succeed.
        OutputFile out(Path(QStringLiteral("f")));
        ASSERT_TRUE(out.isOpen()) << out.openError().message();
        // These calls return an error value that is empty on success, hence ASSERT_FALSE; the
        // times set before close must survive the close.
        ASSERT_FALSE(out.write("abc", 3));
        ASSERT_FALSE(out.setPermissions(0640));
        ASSERT_FALSE(out.setTimes(ns + 7, ns));
        ASSERT_FALSE(out.close());
        const FileStatus st = Status(Path(QStringLiteral("f")));
        EXPECT_EQ(st.modifiedNs, ns);
        EXPECT_EQ(st.accessedNs, ns + 7);
        EXPECT_EQ(st.permissions, 0640u);
        EXPECT_EQ(st.size, 3);
    }
    // 0444 clears owner write, which the check reads through the kOwnerWrite mask.
    ASSERT_FALSE(SetPermissions(Path(QStringLiteral("f")), 0444));
    EXPECT_EQ(Status(Path(QStringLiteral("f"))).permissions & kOwnerWrite, 0u);
}

TEST_F(TempFolderTest, OutputFileNeverWritesThroughALink)
{
    Write(QStringLiteral("victim"), "original");
    // planted is a symbolic link to victim.
    ASSERT_TRUE(QFile::link(Path(QStringLiteral("victim")), Path(QStringLiteral("planted"))));
    OutputFile out(Path(QStringLiteral("planted")));
    // Opening through the link fails instead of following it, and victim keeps its bytes.
    EXPECT_FALSE(out.isOpen());
    EXPECT_TRUE(out.openError());
    EXPECT_EQ(Read(QStringLiteral("victim")), "original");
    // Removing the name removes the link, never what it points to.
    EXPECT_FALSE(RemoveFile(Path(QStringLiteral("planted"))));
    EXPECT_EQ(Read(QStringLiteral("victim")), "original");
}

TEST_F(TempFolderTest, RenameNoReplaceLeavesBothSidesAsTheyWere)
{
    Write(QStringLiteral("a"), "A");
    Write(QStringLiteral("b"), "B");
    // Refused with file_exists, and neither file is changed.
    EXPECT_EQ(RenameNoReplace(Path(QStringLiteral("a")), Path(QStringLiteral("b"))), std::errc::file_exists);
    EXPECT_EQ(Read(QStringLiteral("a")), "A");
    EXPECT_EQ(Read(QStringLiteral("b")), "B");
    // Renaming a name onto itself succeeds.
    EXPECT_FALSE(RenameNoReplace(Path(QStringLiteral("a")), Path(QStringLiteral("a"))));
    // c does not exist yet, so this rename goes through.
    EXPECT_FALSE(RenameNoReplace(Path(QStringLiteral("a")), Path(QStringLiteral("c"))));
    EXPECT_EQ(Read(QStringLiteral("c")), "A");
    // The plain rename replaces.
    EXPECT_FALSE(Rename(Path(QStringLiteral("c")), Path(QStringLiteral("b"))));
    EXPECT_EQ(Read(QStringLiteral("b")), "A");
    // a went to c and c replaced b, so b is the only name left.
    EXPECT_EQ(Names(), QStringList{QStringLiteral("b")});
}

TEST_F(TempFolderTest, CopyKeepsBytesPermissionsAndTimes)
{
    // 3 MiB plus 17 bytes; i * 7 % 251 repeats every 251 bytes, a period that divides no
    // power-of-two block, so a shifted or repeated block changes the compared bytes.
    QByteArray content(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    for (qsizetype i = 0; i < content.size(); ++i)
        content[i] = char(i * 7 % 251);
    Write(QStringLiteral("src"), content);
    // 0751 must carry over to the copy.
    ASSERT_FALSE(SetPermissions(Path(QStringLiteral("src")), 0751));
    const FileStatus before = Status(Path(QStringLiteral("src")));

    std::vector<std::int64_t> progress;
    CopyOptions options;
    // Every progress call must report the source's full size as the total.
    options.progress = [&](std::int64_t done, std::int64_t total) {
        EXPECT_EQ(total, content.size());
        progress.push_back(done);
    };
    const CopyResult r = CopyFileContents(Path(QStringLiteral("src")), Path(QStringLiteral("dst")), options);
    ASSERT_TRUE(r.ok()) << r.error.message();
    EXPECT_EQ(r.copied, content.size());
    EXPECT_EQ(Read(QStringLiteral("dst")), content);
    const FileStatus after = Status(Path(QStringLiteral("dst")));
    EXPECT_EQ(after.permissions, 0751u);
    EXPECT_EQ(after.modifiedNs, before.modifiedNs);
    ASSERT_FALSE(progress.empty());
    // Progress starts at 0 and ends at the full size.
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress.back(), content.size());
}

// One refusal row: which files exist beforehand, and the status and step the copy must report.
struct CopyRefusal {
    const char* name;
    bool sourceExists;
    bool targetExists;
    CopyStatus status;
    CopyStep step;
    friend void PrintTo(const CopyRefusal& c, std::ostream* os) { *os << c.name; }
};

class CopyRefused : public TempFolderTest, public ::testing::WithParamInterface<CopyRefusal> {};

TEST_P(CopyRefused, LeavesAnExistingTargetUntouched)
{
    const CopyRefusal& c = GetParam();
    if (c.sourceExists)
        Write(QStringLiteral("src"), "new");
    if (c.targetExists)
        Write(QStringLiteral("dst"), "old");
    // Empty options: no progress callback and no cancel check.
    const CopyResult r = CopyFileContents(Path(QStringLiteral("src")), Path(QStringLiteral("dst")), {});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.step, c.step);
    EXPECT_TRUE(r.error);
    // A target that existed before must keep its "old" bytes.
    if (c.targetExists) {
        EXPECT_EQ(Read(QStringLiteral("dst")), "old");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CopyRefused,
    ::testing::Values(CopyRefusal{"missing_source", false, false, CopyStatus::SourceMissing, CopyStep::OpenSource},
                      CopyRefusal{"target_already_there", true, true, CopyStatus::TargetFailed, CopyStep::CreateTarget}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TempFolderTest, CopyOfAFolderIsRefused)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    // A folder is refused as NotAFile, and no target is created.
    const CopyResult r = CopyFileContents(Path(QStringLiteral("folder")), Path(QStringLiteral("dst")), {});
    EXPECT_EQ(r.status, CopyStatus::SourceFailed);
    EXPECT_EQ(r.step, CopyStep::NotAFile);
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("dst"))));
}

TEST_F(TempFolderTest, ACancelledCopyStopsBetweenChunksAndCanBeCleanedUp)
{
    // Large enough for several chunks.
    {
        QFile f(Path(QStringLiteral("big")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 40 blocks of 1 MiB, 40 MiB in all.
        const QByteArray block(1024 * 1024, 'x');
        for (int i = 0; i < 40; ++i)
            ASSERT_EQ(f.write(block), block.size());
    }
    int chunks = 0;
    CopyOptions options;
    // Counts only calls past zero, so the first call reporting 0 done, as the copy test shows,
    // does not count.
    options.progress = [&](std::int64_t done, std::int64_t) { chunks += done > 0; };
    // Cancel answers true once one non-zero chunk is reported; stopping between chunks leaves
    // exactly one chunk counted.
    options.cancelled = [&] { return chunks >= 1; };
    const CopyResult r = CopyFileContents(Path(QStringLiteral("big")), Path(QStringLiteral("part")), options);
    EXPECT_EQ(r.status, CopyStatus::Cancelled);
    EXPECT_EQ(chunks, 1);
    // Some bytes were copied, but fewer than r.expected.
    EXPECT_GT(r.copied, 0);
    EXPECT_LT(r.copied, r.expected);
    // The partial target is the caller's to remove, and nothing else was left behind.
    EXPECT_FALSE(RemoveFile(Path(QStringLiteral("part"))));
    EXPECT_EQ(Names(), QStringList{QStringLiteral("big")});
}

TEST_F(TempFolderTest, RemoveFolderOnlyRemovesEmptyOnes)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("full/inner")));
    // A folder that still holds another is refused with directory_not_empty.
    EXPECT_EQ(RemoveFolder(Path(QStringLiteral("full"))), std::errc::directory_not_empty);
    EXPECT_FALSE(RemoveFolder(Path(QStringLiteral("full/inner"))));
    EXPECT_FALSE(RemoveFolder(Path(QStringLiteral("full"))));
    // Removing it a second time reports it missing.
    EXPECT_EQ(RemoveFolder(Path(QStringLiteral("full"))), std::errc::no_such_file_or_directory);
}

} // namespace
} // namespace corvane::platform
