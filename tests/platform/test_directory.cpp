// The directory reader against a real folder holding every kind of entry a backup scan meets.

#include "platform/directory.h"
#include "platform/tempfolder.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <ostream>

namespace corvane::platform {
namespace {

// A folder holding one entry of every kind the scan meets.
class KindsTest : public TempFolderTest {
protected:
    // Builds one entry of each kind: a 5-byte file, a folder, a link to each, a link to a name
    // never created, a named pipe and a dot-file; seven in all.
    void SetUp() override
    {
        Write(QStringLiteral("file"), "12345");
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
        ASSERT_TRUE(QFile::link(Path(QStringLiteral("file")), Path(QStringLiteral("link-to-file"))));
        ASSERT_TRUE(QFile::link(Path(QStringLiteral("folder")), Path(QStringLiteral("link-to-folder"))));
        ASSERT_TRUE(QFile::link(Path(QStringLiteral("nowhere")), Path(QStringLiteral("dangling"))));
        // Mode 0600 gives the pipe owner read and write only; it is the one entry that is neither
        // file, folder nor link.
        ASSERT_EQ(::mkfifo(QFile::encodeName(Path(QStringLiteral("fifo"))).constData(), 0600), 0);
        Write(QStringLiteral(".hidden"), "h");
    }

    // Reads the whole folder with the given options into a map keyed by name; the single entry
    // object is reused by next and copied into the map at each step.
    std::map<QString, DirectoryEntry> Read(DirectoryReader::Options options) const
    {
        DirectoryReader reader(dir.path(), options);
        // An open error is recorded but reading still goes on, so the test reports every failure
        // it meets.
        EXPECT_FALSE(reader.openError());
        std::map<QString, DirectoryEntry> seen;
        DirectoryEntry entry;
        while (reader.next(entry))
            seen[entry.name] = entry;
        return seen;
    }
};

// One row: the entry name, whether links are looked through, and the kind both the reader and
// Status must report.
struct KindCase {
    const char* name;
    Links links;
    FileKind expected;
    // Lets gtest print the entry name for a failing row instead of the raw struct bytes.
    friend void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }
};

class EntryKinds : public KindsTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(EntryKinds, ReaderAndStatusAgree)
{
    const KindCase& c = GetParam();
    // The second option false keeps dot entries in the listing.
    const auto seen = Read({c.links, false});
    ASSERT_TRUE(seen.count(QString::fromLatin1(c.name))) << c.name;
    const DirectoryEntry& entry = seen.at(QString::fromLatin1(c.name));
    EXPECT_EQ(entry.kind, c.expected);
    const FileStatus status = Status(Path(QString::fromLatin1(c.name)), c.links);
    EXPECT_EQ(status.kind, c.expected);
    // Reader and Status must give the same modification time for the same link mode, so both
    // describe the same object, the link or its target.
    EXPECT_EQ(status.modifiedNs, entry.modifiedNs);
    if (c.expected == FileKind::File) {
        // Only file kinds check size: the 5 bytes of "12345", also through link-to-file when it is
        // followed.
        EXPECT_EQ(entry.size, 5);
    }
    // A dangling link looked through is an entry that cannot be described, not an end.
    EXPECT_EQ(bool(entry.error), c.expected == FileKind::Missing);
}

// Each link is listed twice, described itself and followed; only the followed dangling link gives
// Missing.
INSTANTIATE_TEST_SUITE_P(
    Cases, EntryKinds,
    ::testing::Values(KindCase{"file", Links::Follow, FileKind::File}, KindCase{"folder", Links::Follow, FileKind::Folder},
                      KindCase{"fifo", Links::Follow, FileKind::Other},
                      KindCase{"link-to-file", Links::DontFollow, FileKind::SymbolicLink},
                      KindCase{"link-to-folder", Links::DontFollow, FileKind::SymbolicLink},
                      KindCase{"dangling", Links::DontFollow, FileKind::SymbolicLink},
                      KindCase{"link-to-file", Links::Follow, FileKind::File},
                      KindCase{"link-to-folder", Links::Follow, FileKind::Folder},
                      KindCase{"dangling", Links::Follow, FileKind::Missing}),
    [](const auto& info) {
        // Names such as link_to_file_followed: the suffix gives the link mode, and hyphens become
        // underscores because gtest names allow only letters, digits and underscores.
        std::string name = std::string(info.param.name) + (info.param.links == Links::Follow ? "_followed" : "_itself");
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

TEST_F(KindsTest, EveryEntryOnceWithoutDotsAndHiddenOnesOnRequest)
{
    const auto all = Read({Links::DontFollow, false});
    // Seven: file, folder, three links, the pipe and .hidden.
    EXPECT_EQ(all.size(), 7u);
    EXPECT_FALSE(all.count(QStringLiteral(".")) || all.count(QStringLiteral("..")));
    const auto visible = Read({Links::DontFollow, true});
    // With the second option true, .hidden is dropped, leaving six.
    EXPECT_EQ(visible.size(), 6u);
    EXPECT_FALSE(visible.count(QStringLiteral(".hidden")));
}

TEST_F(KindsTest, AFollowedFolderLinkCarriesTheFolderIdentity)
{
    // What the scan compares to notice a link back to a folder it is walking.
    const auto seen = Read({Links::Follow, false});
    // A reader opened on the folder itself gives its id; the followed link must carry that id
    // while the plain file's differs.
    const FileId folder = DirectoryReader(Path(QStringLiteral("folder")), {}).id();
    EXPECT_EQ(seen.at(QStringLiteral("link-to-folder")).id, folder);
    EXPECT_EQ(seen.at(QStringLiteral("folder")).id, folder);
    EXPECT_NE(seen.at(QStringLiteral("file")).id, folder);
}

TEST_F(TempFolderTest, AFolderThatCannotBeOpenedSaysWhy)
{
    DirectoryReader reader(Path(QStringLiteral("missing")), {});
    EXPECT_EQ(reader.openError(), std::errc::no_such_file_or_directory);
    DirectoryEntry entry;
    // After an open error next returns false at once, so a reading loop simply does not run.
    EXPECT_FALSE(reader.next(entry));
    EXPECT_EQ(Status(Path(QStringLiteral("missing"))).error, std::errc::no_such_file_or_directory);
    EXPECT_FALSE(Status(Path(QStringLiteral("missing"))).exists());
}

} // namespace
} // namespace corvane::platform
