/*
 * Tests the options store end to end. sampleOptions builds a TOptions with every field off its
 * default, and SaveOptions/LoadOptions round-trip it through a file in a QTemporaryDir.
 * olderRecord hand-builds records of earlier format versions, so the parameterised suites can
 * check how LoadOptions fills the fields those versions lack and how each damaged record is
 * logged. Further tests cover filling defaults from a seed file, expanding variables in excluded
 * directories, the autostart entry, mapping language ids to codes, FTP account lookup, and a job's
 * copy of the global options staying apart from later changes.
 */
#include "core/context.h"
#include "support/fakejob.h"
#include "core/envelope.h"
#include "core/options.h"
#include "core/record.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace corvane;

namespace {

// Every group gets values that differ from what a fresh TOptions or the loader's defaults would
// hold, such as a non-ASCII password and two FTP accounts, one with empty credentials, so a field
// that is dropped or swapped in a round trip breaks the equality check. The brace lists fill
// members by position, not by name.
TOptions sampleOptions()
{
    TOptions o;
    o.Language.LanguageOfInterface = QStringLiteral("de");
    o.General = {false, false, true, QStringLiteral("pässwörd"), 2, QStringLiteral("/var/tmp/cv")};
    o.Logging = {7, 70, 17, true, QStringLiteral("/home/u/Logs")};
    o.Processing = {true, 9, 15, 1, true, false, true, true, true};
    o.ExcludedDirs = {QStringLiteral("/a"), QStringLiteral("%anypath%/node_modules")};
    o.Email = {true, true, QStringLiteral("r@x.org"), QStringLiteral("smtp.x.org"), QStringLiteral("587"),
               QStringLiteral("mailer"), QStringLiteral("mail-secret"), 2};
    o.FTPAccounts = {{3, QStringLiteral("Home"), QStringLiteral("ftp.x.org"), 2121, QStringLiteral("bob"),
                      QStringLiteral("ftp-secret"), false, true},
                     {5, QStringLiteral("Work"), QStringLiteral("10.0.0.1"), 21, QString(), QString(), true, false}};
    o.Proxy = {true, 2, QStringLiteral("proxy"), QStringLiteral("1080"), QStringLiteral("pu"), QStringLiteral("pp")};
    o.LastFTPAccountID = 5;
    return o;
}

// Writes an options record the way a program of `version` did: the fields that version lacks
// are left out, and before version 4 the proxy type doubled as the on/off switch.
QByteArray olderRecord(const TOptions& o, int version)
{
    // The record has no field tags, so the reader finds each field only by its position. Each
    // `version >= N` gate below must therefore match exactly the fields that LoadOptions expects
    // for that version, or every later field is read from the wrong offset.
    RecordWriter w;
    w.writeInt32(version);
    w.writeString(o.Language.LanguageOfInterface);
    w.writeBoolean(o.General.RunProgramAtLogon);
    w.writeBoolean(o.General.ProtectConfigurationbyPassword);
    // The gates give this layout: SkipLockedFiles appears from version 3, the separate proxy
    // switch from 4, ExcludedDirs from 5, the retry-then action from 6,
    // RemovePreviousBackupIfCancelled from 7 and the block-sleep flag from 8.
    if (version >= 8)
        w.writeBoolean(o.General.BlockSleepModeifJobIsScheduled);
    w.writeString(o.General.strProtectConfiguration_Password);
    w.writeInt32(o.General.ProcessPriority);
    w.writeString(o.General.PathForTempFiles);
    w.writeInt32(o.Logging.MaxNumberOfLogsForEachJob);
    w.writeInt32(o.Logging.MaxNumberOfLinesInHistory);
    w.writeInt32(o.Logging.MaxNumberOfLinesInEventsLog);
    w.writeBoolean(o.Logging.DontLogCopyingInternalFiles);
    w.writeString(o.Logging.PathForLogFiles);
    w.writeBoolean(o.Processing.RunOnlyOneJobAtATime);
    w.writeInt32(o.Processing.IfDestinationNotAvailable_Retry_Times);
    w.writeInt32(o.Processing.IfDestinationNotAvailable_Wait_Sec);
    if (version >= 6)
        w.writeInt32(o.Processing.IfDestinationNotAvailable_Then);
    if (version >= 7)
        w.writeBoolean(o.Processing.RemovePreviousBackupIfCancelled);
    w.writeBoolean(o.Processing.PreventOtherAppsFromWritingDuringZipping);
    w.writeBoolean(o.Processing.DontUseBufferingForCopyOperations);
    w.writeBoolean(o.Processing.SkipHiddenSystemFiles);
    if (version >= 3)
        w.writeBoolean(o.Processing.SkipLockedFiles);
    if (version >= 5)
        w.writeStringList(o.ExcludedDirs);
    w.writeBoolean(o.Email.SendEmailNotificationWhenFinishedBackup);
    w.writeBoolean(o.Email.SendOnlyIfJobIscancelledDueToErrors);
    w.writeString(o.Email.RecipientEmail);
    w.writeString(o.Email.SMTPHost);
    w.writeString(o.Email.SMTPPort);
    w.writeString(o.Email.Username);
    w.writeString(o.Email.Password);
    w.writeInt32(o.Email.Security);
    if (version >= 4) {
        w.writeInt32(o.Proxy.PrType);
        w.writeBoolean(o.Proxy.Enabled);
    } else {
        // A single Int32 carries both the switch and the type: 0 means off, and any other value is
        // the type plus one. Enabled type 1 is written as 2. Disabled type 2 is written as 0,
        // which loses the type.
        w.writeInt32(o.Proxy.Enabled ? o.Proxy.PrType + 1 : 0);
    }
    w.writeString(o.Proxy.Host);
    w.writeString(o.Proxy.Port);
    w.writeString(o.Proxy.Username);
    w.writeString(o.Proxy.Password);
    w.writeInt32(o.LastFTPAccountID);
    // The count comes before the accounts. Inside each account the name precedes the ID and the
    // port follows the password, which is not the order of the TFTPAccount brace initialiser.
    w.writeInt32(std::int32_t(o.FTPAccounts.size()));
    for (const TFTPAccount& a : o.FTPAccounts) {
        w.writeString(a.AccName);
        w.writeInt32(a.ID);
        w.writeString(a.Host);
        w.writeString(a.Username);
        w.writeString(a.Password);
        w.writeInt32(a.Port);
        w.writeBoolean(a.PassiveMode);
        w.writeBoolean(a.FTPS);
    }
    return w.take();
}

// Each test gets a fresh temporary folder, which QTemporaryDir removes when the fixture is
// destroyed. It also gets its own EngineContext, so events logged by one test never show up in
// another test's Flush.
class OptionsFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // If the folder could not be created, the test stops here rather than running its file
        // checks against an invalid path.
        ASSERT_TRUE(dir.isValid());
    }
    // SaveOptions and LoadOptions take the folder; this is the full path of the file they use
    // inside it, for tests that write or inspect the file directly.
    QString path() const { return dir.filePath(kOptionsFileName); }
    QTemporaryDir dir;
    EngineContext engine;
};

} // namespace

TEST_F(OptionsFile, SaveThenLoadKeepsEveryField)
{
    const TOptions saved = sampleOptions();
    ASSERT_TRUE(SaveOptions(saved, dir.path()));
    // Masking with both read bits and comparing with 0 checks in one step that neither the group
    // nor other users may read the saved file.
    EXPECT_EQ(QFile(path()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);

    TOptions loaded;
    ASSERT_TRUE(LoadOptions(loaded, dir.path(), &engine));
    loaded.Language.Translations = saved.Language.Translations; // rebuilt at start, never stored
    EXPECT_EQ(loaded, saved);
    // The passwords are in the file's record, but never readable as plain text on disk.
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray raw = f.readAll();
    // The secret is searched for both in UTF-8 and in a two-bytes-per-character little-endian form
    // of its first five characters. The record stores strings in that form, so an unsealed record
    // would contain it.
    EXPECT_FALSE(raw.contains(QStringLiteral("ftp-secret").toUtf8()));
    EXPECT_EQ(raw.indexOf(QByteArray("f\0t\0p\0-\0s", 9)), -1);
}

TEST_F(OptionsFile, WriterAlwaysWritesTheCurrentVersionAndAccountFieldOrder)
{
    TOptions o;
    o.FTPAccounts = {{42, QStringLiteral("N"), QStringLiteral("H"), 99, QStringLiteral("U"), QStringLiteral("P"), true, false}};
    // The first Int32 of every record is its version, and the writer emits 8 whatever the TOptions
    // holds.
    RecordReader r(OptionsToRecord(o));
    EXPECT_EQ(r.readInt32(), 8);
    // Skip to the accounts: the record ends with LastFTPAccountID, the count and the accounts.
    const QByteArray record = OptionsToRecord(o);
    RecordWriter account;
    account.writeInt32(0); // LastFTPAccountID
    account.writeInt32(1);
    // The expected order is name, ID, host, user, password, port, PassiveMode, FTPS. With distinct
    // values such as 42 and 99, a writer that swapped ID and name or moved the port would no
    // longer match.
    account.writeString(QStringLiteral("N"));
    account.writeInt32(42);
    account.writeString(QStringLiteral("H"));
    account.writeString(QStringLiteral("U"));
    account.writeString(QStringLiteral("P"));
    account.writeInt32(99);
    account.writeBoolean(true);
    account.writeBoolean(false);
    EXPECT_TRUE(record.endsWith(account.data()));
}

// Holds what LoadOptions should produce for a record of `version`. Fields present in that version
// come back as stored; absent ones come back as the loader's defaults. For version 7, blockSleep
// is expected true even though false was stored, because the field only appears in version 8.
struct VersionCase {
    int version;
    bool blockSleep;
    int thenAction;
    bool removePrevious;
    bool skipLocked;
    qsizetype excludedCount;
    // gtest labels a failing case by its version number alone.
    friend void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.version; }
};

class OptionsVersion : public OptionsFile, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(OptionsVersion, OlderFilesGetTheRulesOfTheirVersion)
{
    const VersionCase c = GetParam();
    TOptions stored = sampleOptions();
    // These stored values are the opposite of the loader's defaults (false against true, 1 against
    // 0, false against true), so the test can tell a field that was read from one that was
    // defaulted.
    stored.General.BlockSleepModeifJobIsScheduled = false;
    stored.Processing.IfDestinationNotAvailable_Then = 1;
    stored.Processing.RemovePreviousBackupIfCancelled = false;
    stored.Proxy.Enabled = true;
    stored.Proxy.PrType = 1; // SOCKS 4
    ASSERT_TRUE(WriteRecordFile(path(), olderRecord(stored, c.version)));

    TOptions loaded;
    // For version 3 the expected count is 0, which shows the loader clears the caller's list
    // rather than keeping "left over" when the record has no excluded directories.
    loaded.ExcludedDirs = {QStringLiteral("left over")};
    ASSERT_TRUE(LoadOptions(loaded, dir.path(), &engine));
    EXPECT_EQ(loaded.General.BlockSleepModeifJobIsScheduled, c.blockSleep);
    EXPECT_EQ(loaded.Processing.IfDestinationNotAvailable_Then, c.thenAction);
    EXPECT_EQ(loaded.Processing.RemovePreviousBackupIfCancelled, c.removePrevious);
    EXPECT_EQ(loaded.Processing.SkipLockedFiles, c.skipLocked);
    EXPECT_EQ(loaded.ExcludedDirs.size(), c.excludedCount);
    // This must hold for every version, including 3, where the proxy was stored as the single
    // value 2 and has to be split back into enabled with type 1.
    EXPECT_TRUE(loaded.Proxy.Enabled);
    EXPECT_EQ(loaded.Proxy.PrType, 1);
    EXPECT_EQ(loaded.FTPAccounts, stored.FTPAccounts);
    EXPECT_EQ(loaded.Email, stored.Email);
    EXPECT_EQ(loaded.LastFTPAccountID, 5);
}

// Each case lists the expected values in VersionCase order; the generator names the tests v3, v5,
// v7 and v8.
INSTANTIATE_TEST_SUITE_P(Versions, OptionsVersion,
                         ::testing::Values(VersionCase{3, true, 0, true, true, 0},
                                           VersionCase{5, true, 0, true, true, 2},
                                           VersionCase{7, true, 1, false, true, 2},
                                           VersionCase{8, false, 1, false, true, 2}),
                         [](const auto& info) { return "v" + std::to_string(info.param.version); });

// In a version 3 record a disabled proxy is written as 0, so the stored type 2 cannot survive; the
// loader yields disabled with type 0.
TEST_F(OptionsFile, OldFileWithoutProxyKeepsItOff)
{
    TOptions stored = sampleOptions();
    stored.Proxy.Enabled = false;
    stored.Proxy.PrType = 2;
    ASSERT_TRUE(WriteRecordFile(path(), olderRecord(stored, 3)));
    TOptions loaded;
    ASSERT_TRUE(LoadOptions(loaded, dir.path(), &engine));
    EXPECT_FALSE(loaded.Proxy.Enabled);
    EXPECT_EQ(loaded.Proxy.PrType, 0);
}

TEST_F(OptionsFile, MissingFileIsSilent)
{
    TOptions o;
    // A missing file makes LoadOptions return false, but unlike a damaged or unreadable file it
    // logs nothing.
    EXPECT_FALSE(LoadOptions(o, dir.path(), &engine));
    EXPECT_TRUE(engine.events.Flush().isEmpty());
}

// The record is a function, so each case builds its bytes only when the test calls it.
struct DamageCase {
    const char* name;
    std::function<QByteArray()> record;
    friend void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }
};

class OptionsDamage : public OptionsFile, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(OptionsDamage, DamagedFileIsReportedWithCode1)
{
    ASSERT_TRUE(WriteRecordFile(path(), GetParam().record()));
    TOptions o;
    EXPECT_FALSE(LoadOptions(o, dir.path(), &engine));
    const QStringList log = engine.events.Flush();
    ASSERT_EQ(log.size(), 1);
    // Only the end of the line is compared because the logged line carries text before the
    // message. Code 1 covers every case of bad content below, unlike code 2 for a file that cannot
    // be read.
    EXPECT_TRUE(log.first().endsWith(QStringLiteral("Error loading options. Code: 1")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OptionsDamage,
    ::testing::Values(
        DamageCase{"Truncated", [] { return OptionsToRecord(sampleOptions()).chopped(3); }},
        DamageCase{"Empty", [] { return QByteArray(); }},
        DamageCase{"NewerVersion", [] { QByteArray r = OptionsToRecord(sampleOptions()); r[0] = 9; return r; }},
        DamageCase{"GiantAccountCount",
                   [] {
                       // The account count (second to last Int32 before the accounts) claims two billion.
                       TOptions o;
                       // When the default TOptions has no accounts, the record's last four bytes
                       // are the account count. chop(4) replaces that count with the largest Int32
                       // followed by only 64 bytes, so the loader has to fail rather than try to
                       // read two billion accounts.
                       QByteArray r = OptionsToRecord(o);
                       r.chop(4);
                       RecordWriter w;
                       w.writeInt32(0x7fffffff);
                       return r + w.data() + QByteArray(64, 'x');
                   }},
        DamageCase{"NegativeAccountCount",
                   [] {
                       // The count is replaced in the same way, here with -1, which must be
                       // rejected as damage rather than read as an empty list.
                       QByteArray r = OptionsToRecord(TOptions{});
                       r.chop(4);
                       RecordWriter w;
                       w.writeInt32(-1);
                       return r + w.data();
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OptionsFile, UnreadableFileIsReportedWithCode2)
{
    // The name exists but cannot be opened as a file, which gives code 2 and keeps it apart from
    // the missing-file case that stays silent.
    ASSERT_TRUE(QDir(dir.path()).mkdir(kOptionsFileName)); // a folder where the file should be
    TOptions o;
    EXPECT_FALSE(LoadOptions(o, dir.path(), &engine));
    const QStringList log = engine.events.Flush();
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log.first().endsWith(QStringLiteral("Error loading options. Code: 2")));
}

struct SeedCase {
    const char* name;
    QString line;
    QString expected;
    friend void PrintTo(const SeedCase& c, std::ostream* os) { *os << c.name; }
};

class SeedExpansion : public ::testing::TestWithParam<SeedCase> {};

TEST_P(SeedExpansion, VariablesAtTheStartAreExpandedAndLowerCased)
{
    // This is the environment lookup given to ExpandExcludedDirs. HOME has mixed case so
    // lower-casing is visible, EMPTY is set but empty, and every other name is unset.
    const auto env = [](const QString& name) -> QString {
        if (name == QLatin1String("HOME"))
            return QStringLiteral("/Home/Alice");
        if (name == QLatin1String("EMPTY"))
            return QString();
        return {};
    };
    EXPECT_EQ(ExpandExcludedDirs({GetParam().line}, env), QStringList{GetParam().expected});
}

// Only a %NAME% at the very start is expanded, and only when the lookup returns text; then the
// whole line is lower-cased, not just the inserted value. "%HOME%/.Cache" becomes
// "/home/alice/.cache", while an unset, empty or later variable leaves the line exactly as
// written.
INSTANTIATE_TEST_SUITE_P(
    Cases, SeedExpansion,
    ::testing::Values(SeedCase{"SetVariable", QStringLiteral("%HOME%/.Cache"), QStringLiteral("/home/alice/.cache")},
                      SeedCase{"OnlyFirstOccurrence", QStringLiteral("%HOME%/x/%home%"), QStringLiteral("/home/alice/x/%home%")},
                      SeedCase{"UnsetVariableKeepsCase", QStringLiteral("%NOPE%/Some/Dir"), QStringLiteral("%NOPE%/Some/Dir")},
                      SeedCase{"EmptyVariableKeepsCase", QStringLiteral("%EMPTY%/Dir"), QStringLiteral("%EMPTY%/Dir")},
                      SeedCase{"NoVariable", QStringLiteral("/Var/Tmp"), QStringLiteral("/Var/Tmp")},
                      SeedCase{"UnclosedPercent", QStringLiteral("%HOME/Dir"), QStringLiteral("%HOME/Dir")},
                      SeedCase{"VariableNotAtStart", QStringLiteral("/x/%HOME%"), QStringLiteral("/x/%HOME%")},
                      SeedCase{"AnyPathStays", QStringLiteral("%anypath%/node_modules"), QStringLiteral("%anypath%/node_modules")}),
    [](const auto& info) { return std::string(info.param.name); });

// Starting from sampleOptions shows that SetOptionsDefaults overwrites every group except the FTP
// accounts and LastFTPAccountID, which keep the sample's values.
TEST(OptionsDefaults, FillEverythingButTheFtpAccounts)
{
    QTemporaryDir dir;
    QFile seed(dir.filePath(QStringLiteral("seed.txt")));
    ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
    // One line ends in CRLF and one in LF, so the "\r" has to be stripped; only the line with a
    // leading variable is lower-cased, and "/Var/Tmp" keeps its case.
    seed.write("%HOME%/.Cache\r\n/Var/Tmp\n");
    seed.close();

    TOptions o = sampleOptions();
    TOptionsDefaultsSources sources;
    sources.languageCode = QStringLiteral("fr");
    sources.tempFolder = QStringLiteral("/t");
    sources.documentsFolder = QStringLiteral("/d");
    sources.seedFilePath = seed.fileName();
    sources.environment = [](const QString& n) { return n == QLatin1String("HOME") ? QStringLiteral("/H") : QString(); };
    SetOptionsDefaults(o, sources);

    EXPECT_TRUE(o.General.RunProgramAtLogon); // asked for; registering it is a step of its own
    EXPECT_EQ(o.Language.LanguageOfInterface, QStringLiteral("fr"));
    // Both paths come from the sources: the temp folder plus "/CorvaneTmp" and the documents
    // folder plus "/Corvane".
    EXPECT_EQ(o.General.PathForTempFiles, QStringLiteral("/t/CorvaneTmp"));
    EXPECT_EQ(o.Logging.PathForLogFiles, QStringLiteral("/d/Corvane"));
    EXPECT_EQ(o.ExcludedDirs, (QStringList{QStringLiteral("/h/.cache"), QStringLiteral("/Var/Tmp")}));
    EXPECT_TRUE(o.General.strProtectConfiguration_Password.isEmpty());
    EXPECT_EQ(o.General.ProcessPriority, 1);
    EXPECT_EQ(o.Logging, (TLoggingOptions{20, 500, 50, false, QStringLiteral("/d/Corvane")}));
    EXPECT_EQ(o.Processing, TProcessingOptions{});
    EXPECT_EQ(o.Email, TEmailOptions{});
    EXPECT_EQ(o.Proxy, TProxyOptions{});
    EXPECT_EQ(o.FTPAccounts, sampleOptions().FTPAccounts);
    EXPECT_EQ(o.LastFTPAccountID, 5);
}

TEST(OptionsDefaults, ShippedSeedFileExpandsHome)
{
    // The shipped seed file is found through a variable that ctest sets; a direct run skips the
    // test instead of failing.
    const QString binary = qEnvironmentVariable("CORVANE_TEST_BINARY_DIR");
    if (binary.isEmpty())
        GTEST_SKIP() << "run through ctest";
    TOptions o;
    TOptionsDefaultsSources sources;
    sources.seedFilePath = binary + QStringLiteral("/excluded-directories.txt");
    sources.environment = [](const QString& n) { return n == QLatin1String("HOME") ? QStringLiteral("/home/u") : QString(); };
    SetOptionsDefaults(o, sources);
    EXPECT_TRUE(o.ExcludedDirs.contains(QStringLiteral("/home/u/.cache")));
    EXPECT_TRUE(o.ExcludedDirs.contains(QStringLiteral("%anypath%/node_modules")));
}

TEST(Autostart, EntryIsWrittenAndRemoved)
{
    QTemporaryDir config;
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    // Pointing XDG_CONFIG_HOME at a temporary folder puts the entry under it, and the saved value
    // is restored at the end of the test.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    const QString entry = config.path() + QStringLiteral("/autostart/Corvane.desktop");
    EngineContext engine;
    engine.config.executableFolder = QStringLiteral("/opt/corvane/bin");

    ASSERT_TRUE(SetRunAtLogon(engine, true));
    QFile f(entry);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    f.close();
    // The executable path ends in a closing quote, so the Exec line holds the quoted path under
    // executableFolder followed by the /hide switch.
    EXPECT_TRUE(text.contains(QStringLiteral("/opt/corvane/bin/corvane\" /hide\n"))) << text.toStdString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n")));

    EXPECT_TRUE(SetRunAtLogon(engine, false));
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_TRUE(SetRunAtLogon(engine, false)); // removing an absent entry is no failure

    if (saved.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", saved);
}

TEST(LanguageCode, PrimaryLanguageIdentifiersMapToCodes)
{
    // Ids that are not listed, such as 0 and 99, fall back to "en", the same as 9.
    const std::pair<int, const char*> cases[] = {{1, "ar"}, {4, "cn"}, {7, "de"}, {10, "es"}, {12, "fr"},
                                                 {17, "jp"}, {31, "tr"}, {9, "en"}, {0, "en"}, {99, "en"}};
    for (const auto& [id, code] : cases)
        EXPECT_EQ(LanguageCodeForPrimaryLanguageId(id), QLatin1String(code)) << id;
}

// With ID 4 at both index 1 and index 3, the later index is returned; an ID that is absent and an
// empty list both give -1.
TEST(FtpAccounts, IndexOfIdFindsTheLastMatch)
{
    QList<TFTPAccount> accounts(4);
    accounts[0].ID = 1;
    accounts[1].ID = 4;
    accounts[2].ID = 2;
    accounts[3].ID = 4;
    EXPECT_EQ(FindFTPAccountIndex(accounts, 1), 0);
    EXPECT_EQ(FindFTPAccountIndex(accounts, 4), 3);
    EXPECT_EQ(FindFTPAccountIndex(accounts, 3), -1);
    EXPECT_EQ(FindFTPAccountIndex({}, 1), -1);
}

TEST(JobOptions, CopyIsIndependentOfLaterChanges)
{
    EngineContext engine;
    // Update hands the lambda the global options to change in place.
    engine.options.Update([](TOptions& global) {
        global.ExcludedDirs = {QStringLiteral("/one")};
        global.FTPAccounts = {TFTPAccount{}};
        global.Language.Translations = {{QStringLiteral("English")}, {QStringLiteral("Deutsch")}};
    });
    // OptionsToJobOptions takes the job's copy between the two updates. Each changed member is a
    // list, a list element or a nested list, so the checks fail if the copy shares any of them
    // with the global options.
    corvane::testing::FakeJob job(engine, QStringLiteral("J"));
    job.OptionsToJobOptions();
    engine.options.Update([](TOptions& global) {
        global.ExcludedDirs.append(QStringLiteral("/two"));
        global.FTPAccounts[0].Host = QStringLiteral("changed");
        global.Language.Translations[1][0] = QStringLiteral("changed");
    });

    EXPECT_EQ(job.JobOptions.ExcludedDirs, QStringList{QStringLiteral("/one")});
    EXPECT_TRUE(job.JobOptions.FTPAccounts[0].Host.isEmpty());
    EXPECT_EQ(job.JobOptions.Language.Translations[1][0], QStringLiteral("Deutsch"));
}
