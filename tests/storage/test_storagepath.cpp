// The storage path type: which texts become places below the destination root and which are
// refused, and the one conversion from the job kinds' path texts.

#include "storage/storagepath.h"

#include <QSet>

#include <gtest/gtest.h>

namespace corvane {
namespace {

// One row of the parse table: the input, whether parse must accept it, and the segments it must
// split into when accepted.
struct ParseCase {
    const char* name;
    QString text;
    bool accepted;
    QStringList segments;
};
// Lets gtest name a failing row by its name instead of dumping its fields.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class StoragePathParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(StoragePathParseTest, AcceptsCheckedNamesOnly)
{
    const ParseCase& c = GetParam();
    const Result<StoragePath> p = StoragePath::parse(c.text);
    // On an unexpected verdict the status message is printed to show why.
    ASSERT_EQ(p.ok(), c.accepted) << p.status().message().toStdString();
    if (c.accepted) {
        EXPECT_EQ(p->segments(), c.segments);
        // An accepted text comes back from text() unchanged.
        EXPECT_EQ(p->text(), c.text);
    } else {
        EXPECT_EQ(p.status().code(), StatusCode::InvalidArgument);
        // Every refusal is an InvalidArgument status whose message fits on one line.
        EXPECT_FALSE(p.status().message().contains(QLatin1Char('\n'))) << "a refusal is one log line";
    }
}

// Empty text is the root with no segments; dots inside a name are fine, but a . or .. segment, an
// empty segment from a leading, doubled or trailing /, a backslash, and control characters such as
// CR, LF, NUL and DEL are refused.
INSTANTIATE_TEST_SUITE_P(
    Table, StoragePathParseTest,
    ::testing::Values(ParseCase{"Root", QString(), true, {}},
                      ParseCase{"Nested", QStringLiteral("Job/2024-01-01 10;00;00 (Full)/a b.txt"), true,
                                {QStringLiteral("Job"), QStringLiteral("2024-01-01 10;00;00 (Full)"), QStringLiteral("a b.txt")}},
                      ParseCase{"DotsInsideNames", QStringLiteral("...a/b..c/.hidden"), true,
                                {QStringLiteral("...a"), QStringLiteral("b..c"), QStringLiteral(".hidden")}},
                      ParseCase{"Unicode", QStringLiteral("Küche/日本"), true, {QStringLiteral("Küche"), QStringLiteral("日本")}},
                      ParseCase{"Absolute", QStringLiteral("/etc/passwd"), false, {}},
                      ParseCase{"Parent", QStringLiteral(".."), false, {}},
                      ParseCase{"ParentInside", QStringLiteral("Job/../../x"), false, {}},
                      ParseCase{"Current", QStringLiteral("Job/./x"), false, {}},
                      ParseCase{"DoubledSeparator", QStringLiteral("Job//x"), false, {}},
                      ParseCase{"TrailingSeparator", QStringLiteral("Job/"), false, {}},
                      ParseCase{"Backslash", QStringLiteral("Job\\..\\x"), false, {}},
                      ParseCase{"LineBreak", QStringLiteral("a\r\nDELE x"), false, {}},
                      ParseCase{"Nul", QString(QStringLiteral("a")) + QChar(u'\0') + QStringLiteral("b"), false, {}},
                      ParseCase{"Delete", QString(QStringLiteral("a")) + QChar(0x7f), false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// child appends one checked name, parent drops the last segment, and contains compares whole
// segments.
TEST(StoragePath, ChildParentAndNameWalkTheSegments)
{
    const StoragePath job = *StoragePath::parse(QStringLiteral("Job"));
    const Result<StoragePath> file = job.child(QStringLiteral("a.txt"));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->text(), QStringLiteral("Job/a.txt"));
    EXPECT_EQ(file->name(), QStringLiteral("a.txt"));
    EXPECT_EQ(file->parent(), job);
    EXPECT_TRUE(job.parent().isRoot());
    // The root's parent is the root again, so walking up never fails.
    EXPECT_TRUE(StoragePath().parent().isRoot());
    EXPECT_TRUE(job.contains(*file));
    EXPECT_FALSE(file->contains(job));
    // Jobs does not contain Job/a.txt even though Job is a prefix of the text Jobs.
    EXPECT_FALSE(StoragePath::parse(QStringLiteral("Jobs/a.txt"))->parent().contains(*file)) << "no prefix match on text";

    // child takes exactly one name: empty, .., either separator and a tab are refused.
    for (const QString& bad : {QString(), QStringLiteral(".."), QStringLiteral("a/b"), QStringLiteral("a\\b"), QStringLiteral("a\tb")})
        EXPECT_FALSE(job.child(bad)) << bad.toStdString();

    // Paths work as hash keys; the two parses of Job/a.txt are equal and collapse into one entry,
    // leaving 2.
    const QSet<StoragePath> set{*file, *StoragePath::parse(QStringLiteral("Job/a.txt")), job};
    EXPECT_EQ(set.size(), 2);
}

// One row of the below-root table: a destination root, a full path, whether it lies under the
// root, and the relative text expected.
struct BelowCase {
    const char* name;
    QString root;
    QString text;
    bool accepted;
    QString relative;
};
void PrintTo(const BelowCase& c, std::ostream* os) { *os << c.name; }

class StoragePathBelowTest : public ::testing::TestWithParam<BelowCase> {};

TEST_P(StoragePathBelowTest, OnlyPlacesBelowTheRootPass)
{
    const BelowCase& c = GetParam();
    const Result<StoragePath> p = StoragePathBelow(c.root, c.text);
    ASSERT_EQ(p.ok(), c.accepted) << p.status().message().toStdString();
    if (c.accepted) {
        EXPECT_EQ(p->text(), c.relative);
    }
}

// Trailing slashes are ignored, the root itself gives the empty root path and an empty root passes
// relative text through; /backups2 is refused for root /backups because only whole segments match,
// as are .. climbing out and absolute text under an empty root.
INSTANTIATE_TEST_SUITE_P(
    Table, StoragePathBelowTest,
    ::testing::Values(BelowCase{"JobFolder", QStringLiteral("/mnt/usb/backups"), QStringLiteral("/mnt/usb/backups/Job"), true, QStringLiteral("Job")},
                      BelowCase{"TheRootItself", QStringLiteral("/mnt/usb/backups"), QStringLiteral("/mnt/usb/backups"), true, QString()},
                      BelowCase{"TrailingSlashes", QStringLiteral("/backups/"), QStringLiteral("/backups/Job/"), true, QStringLiteral("Job")},
                      BelowCase{"SlashRoot", QStringLiteral("/"), QStringLiteral("/Job/a"), true, QStringLiteral("Job/a")},
                      BelowCase{"RelativeRoot", QStringLiteral("backups"), QStringLiteral("backups/Job"), true, QStringLiteral("Job")},
                      BelowCase{"EmptyRoot", QString(), QStringLiteral("Job/a"), true, QStringLiteral("Job/a")},
                      BelowCase{"Sibling", QStringLiteral("/backups"), QStringLiteral("/backups2/Job"), false, {}},
                      BelowCase{"Outside", QStringLiteral("/backups"), QStringLiteral("/etc/passwd"), false, {}},
                      BelowCase{"ClimbsOut", QStringLiteral("/backups"), QStringLiteral("/backups/Job/../../etc"), false, {}},
                      BelowCase{"AbsoluteBelowEmptyRoot", QString(), QStringLiteral("/etc"), false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Names for half-written files: two calls differ, each starts with a dot so it is hidden, ends in
// kPartialSuffix, stays under 40 characters and passes the ordinary storage name check.
TEST(StoragePath, PartialNamesAreHiddenUniqueAndShort)
{
    const QString a = PartialFileName();
    const QString b = PartialFileName();
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.startsWith(QLatin1Char('.')));
    EXPECT_TRUE(a.endsWith(kPartialSuffix));
    EXPECT_LT(a.size(), 40);
    EXPECT_TRUE(CheckStorageName(a));
}

} // namespace
} // namespace corvane
