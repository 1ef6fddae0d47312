/*
 * Table-driven tests for the path helpers: the length thresholds and prefixes of ToLongPath for
 * drive and UNC paths, how Combine joins parts and which characters it rejects for each separator,
 * RemoteParentPath, the format of TimeStampText and LocalFileSize. Each parameter struct carries a
 * name that both PrintTo and the test-name generator use.
 */
#include "core/datetime.h"
#include "core/paths.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace corvane;

namespace {

// Pads with 'a' until the total length is reached, so the lengths in the cases count the leading
// drive or share as well. A start that is already long enough is returned as it is.
QString pathOfLength(const QString& start, qsizetype length)
{
    QString p = start;
    while (p.size() < length)
        p += QLatin1Char('a');
    return p;
}

struct LongPathCase {
    const char* name;
    QString path;
    bool isDirectory;
    QString expected;
    friend void PrintTo(const LongPathCase& c, std::ostream* os) { *os << c.name; }
};

class LongPath : public ::testing::TestWithParam<LongPathCase> {};

const QString kDrive = QStringLiteral("C:\\");
const QString kUnc = QStringLiteral("\\\\server\\share\\");

} // namespace

TEST_P(LongPath, ThresholdsAndPrefixes)
{
    EXPECT_EQ(ToLongPath(GetParam().path, GetParam().isDirectory), GetParam().expected);
}

// Directory paths stay unchanged up to 246 characters and get "\\?\" from 247; file paths stay
// unchanged up to 259 and get it from 260, so a 247-character file path stays plain. A UNC path
// drops its two leading backslashes (mid(2)) and gets "\\?\UNC\" instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, LongPath,
    ::testing::Values(
        LongPathCase{"Dir246Unchanged", pathOfLength(kDrive, 246), true, pathOfLength(kDrive, 246)},
        LongPathCase{"Dir247Prefixed", pathOfLength(kDrive, 247), true, QStringLiteral("\\\\?\\") + pathOfLength(kDrive, 247)},
        LongPathCase{"File259Unchanged", pathOfLength(kDrive, 259), false, pathOfLength(kDrive, 259)},
        LongPathCase{"File260Prefixed", pathOfLength(kDrive, 260), false, QStringLiteral("\\\\?\\") + pathOfLength(kDrive, 260)},
        LongPathCase{"File247Unchanged", pathOfLength(kDrive, 247), false, pathOfLength(kDrive, 247)},
        LongPathCase{"Unc246Unchanged", pathOfLength(kUnc, 246), true, pathOfLength(kUnc, 246)},
        LongPathCase{"Unc247", pathOfLength(kUnc, 247), true,
                     QStringLiteral("\\\\?\\UNC\\") + pathOfLength(kUnc, 247).mid(2)},
        LongPathCase{"Empty", QString(), true, QString()}),
    [](const auto& info) { return std::string(info.param.name); });

struct CombineCase {
    const char* name;
    QString a;
    QString b;
    QChar separator;
    std::optional<QString> expected;
    friend void PrintTo(const CombineCase& c, std::ostream* os) { *os << c.name; }
};

class CombineParts : public ::testing::TestWithParam<CombineCase> {};

TEST_P(CombineParts, JoinsWithOneSeparator)
{
    const CombineCase& c = GetParam();
    EXPECT_EQ(Combine(c.a, c.b, c.separator), c.expected);
}

// Combine returns no value for a NUL in either separator form, and for "|" only in the backslash
// form. A second part that is absolute or drive-rooted replaces the first, an empty part yields
// the other one, and a trailing separator is not doubled.
INSTANTIATE_TEST_SUITE_P(
    Cases, CombineParts,
    ::testing::Values(
        CombineCase{"Plain", QStringLiteral("/mnt/b"), QStringLiteral("Job"), u'/', QStringLiteral("/mnt/b/Job")},
        CombineCase{"TrailingSeparator", QStringLiteral("/mnt/b/"), QStringLiteral("Job"), u'/', QStringLiteral("/mnt/b/Job")},
        CombineCase{"EmptyFirst", QString(), QStringLiteral("Job"), u'/', QStringLiteral("Job")},
        CombineCase{"EmptySecond", QStringLiteral("/mnt"), QString(), u'/', QStringLiteral("/mnt")},
        CombineCase{"AbsoluteSecond", QStringLiteral("/mnt"), QStringLiteral("/etc/x"), u'/', QStringLiteral("/etc/x")},
        CombineCase{"RootFirst", QStringLiteral("/"), QStringLiteral("Job"), u'/', QStringLiteral("/Job")},
        CombineCase{"NulFails", QStringLiteral("/mnt"), QStringLiteral("a") + QChar(0) + QStringLiteral("b"), u'/', std::nullopt},
        CombineCase{"BackslashForm", QStringLiteral("D:\\Backups"), QStringLiteral("Job"), u'\\', QStringLiteral("D:\\Backups\\Job")},
        CombineCase{"DriveRootedSecond", QStringLiteral("D:\\B"), QStringLiteral("E:\\x"), u'\\', QStringLiteral("E:\\x")},
        CombineCase{"BackslashFormPipeFails", QStringLiteral("D:\\B"), QStringLiteral("a|b"), u'\\', std::nullopt},
        CombineCase{"PipeIsFineHere", QStringLiteral("/b"), QStringLiteral("a|b"), u'/', QStringLiteral("/b/a|b")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RemoteParentPath, PartBeforeTheLastSlash)
{
    // The result is the text before the last slash, except that a lone leading slash stays "/". A
    // path with no slash comes back unchanged, and "a/b/" only loses its trailing slash.
    const std::pair<const char*, const char*> cases[] = {
        {"/a/b/c.txt", "/a/b"}, {"/a", "/"}, {"/", "/"}, {"name", "name"}, {"", ""}, {"a/b/", "a/b"}, {"a/", "a"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(RemoteParentPath(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST(TimeStampText, MillisecondsAfterAColon)
{
    const QDateTime t(QDate(2024, 2, 29), QTime(7, 5, 9, 42));
    // The milliseconds follow a colon rather than a dot and are padded to three digits, so 42 ms
    // is written as "042".
    EXPECT_EQ(TimeStampText(ToTDateTime(t)), QStringLiteral("2024-02-29 07:05:09:042"));
}

TEST(LocalFileSize, SizeOrMinusOne)
{
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("f.bin")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(1234, 'x'));
    f.close();
    EXPECT_EQ(LocalFileSize(f.fileName()), 1234);
    EXPECT_EQ(LocalFileSize(dir.filePath(QStringLiteral("missing"))), -1);
    // A folder gives -1 just as a missing file does, so the result is never the size of a
    // directory entry.
    EXPECT_EQ(LocalFileSize(dir.path()), -1);
}
