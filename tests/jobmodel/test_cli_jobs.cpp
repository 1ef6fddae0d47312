// The job commands of corvane-cli, run as the built program on a data folder of their own; the
// files it writes are read back with the engine, as the desktop program would read them.

#include "fixture.h"

#include "model/catalogue.h"
#include "jobs/appsdata/job_appsdata.h"
#include "jobs/driveimage/job_driveimage.h"
#include "jobs/files/job_files.h"
#include "jobs/jobkinds.h"
#include "support/cli/cli_runner.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <cctype>

namespace corvane::testing {
namespace {

class CliJobsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal assertion in SetUp skips the test body, so no test runs without its temporary
        // home, its src and dst folders and src/a.txt.
        ASSERT_TRUE(home_.isValid());
        // Only the path of the data folder is set here; nothing in SetUp creates it, and every CLI
        // run and engineCatalogue() point at this same path.
        data_ = home_.filePath(QStringLiteral("data"));
        // One mkpath creates both src and src/sub; the tests use src/sub as a folder source and
        // src/a.txt as a file source.
        ASSERT_TRUE(QDir().mkpath(home_.filePath(QStringLiteral("src/sub"))));
        ASSERT_TRUE(QDir().mkpath(home_.filePath(QStringLiteral("dst"))));
        // a.txt gets one byte so that "--source $SRC/a.txt" names a real file, unlike
        // "$SRC/missing" in the refusal cases; the QFile closes when SetUp returns.
        QFile f(home_.filePath(QStringLiteral("src/a.txt")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("a");
    }

    // Runs the CLI on data_ with the environment that SandboxEnvironment gives for this home, plus
    // the entries of extraEnv; insert replaces a key that is already present, so extraEnv wins on
    // a clash.
    CliRun run(const QStringList& args, const QProcessEnvironment& extraEnv = {})
    {
        QProcessEnvironment env = SandboxEnvironment(home_.path(), home_.path());
        for (const QString& k : extraEnv.keys())
            env.insert(k, extraEnv.value(k));
        return RunCli(data_, args, env);
    }

    // The field lines of `show NAME` as key -> values.
    QMultiMap<QString, QString> show(const QString& name)
    {
        // EXPECT rather than ASSERT because fatal assertions only work in functions returning
        // void; a failed show still yields whatever lines were printed.
        const CliRun r = run({QStringLiteral("show"), name});
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        QMultiMap<QString, QString> fields;
        // SkipEmptyParts drops blank lines, including the one after the final newline.
        for (const QString& line : r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            // A line without ": " gives sep = -1; left(-1) is then the whole line, which becomes a
            // key with an empty value. "Source: /x" gives key "Source" and value "/x", and
            // repeated keys pile up under one entry.
            const qsizetype sep = line.indexOf(QStringLiteral(": "));
            fields.insert(line.left(sep), sep < 0 ? QString() : line.mid(sep + 2));
        }
        return fields;
    }

    // Points the engine at the folder the CLI wrote and loads a fresh catalogue from it on each
    // call; the factory lambda captures this, so the catalogue must not outlive the fixture.
    std::unique_ptr<TJobCatalogue> engineCatalogue()
    {
        engine_.config.dataFolder = data_;
        auto c = std::make_unique<TJobCatalogue>(engine_, [this](TJobKind k, const QString& n) { return MakeJob(engine_, k, n); });
        c->LoadJobsListAndJobs();
        return c;
    }

    // With no argument this yields the src folder itself, which is what $SRC is replaced with in
    // the refusal cases.
    QString src(const QString& rel = {}) const { return home_.filePath(QStringLiteral("src/") + rel); }
    QString dst() const { return home_.filePath(QStringLiteral("dst")); }

    // Removed with its contents when the fixture is destroyed, so each test starts from an empty
    // data folder.
    QTemporaryDir home_;
    // Used only by engineCatalogue(), which reads what the CLI process wrote.
    EngineContext engine_;
    QString data_;
};

TEST_F(CliJobsTest, AddShowEditRoundTripIntoTheEnginesFiles)
{
    // The zip password reaches the CLI only by variable name through --zip-password-env, never as
    // an argument.
    QProcessEnvironment env;
    env.insert(QStringLiteral("ZIP_SECRET"), QStringLiteral("zip-pass"));
    // This first attempt also passes --subfolder "/", which the second attempt leaves out; a
    // refusal exits with status 2.
    CliRun r = run({QStringLiteral("add"), QStringLiteral("Docs"), QStringLiteral("--kind"), QStringLiteral("files"),
                    QStringLiteral("--source"), src(QStringLiteral("sub")), QStringLiteral("--source"), src(QStringLiteral("a.txt")),
                    QStringLiteral("--filter"), QStringLiteral("exclude"), QStringLiteral("--extensions"), QStringLiteral(" TMP; bak ;"),
                    QStringLiteral("--dest"), QStringLiteral("local"), QStringLiteral("--disk"), dst(),
                    QStringLiteral("--subfolder"), QStringLiteral("/"), QStringLiteral("--type"), QStringLiteral("full"),
                    QStringLiteral("--keep"), QStringLiteral("3"), QStringLiteral("--remove-old-first"),
                    QStringLiteral("--zip"), QStringLiteral("--zip-per-file"), QStringLiteral("--zip-password-env"),
                    QStringLiteral("ZIP_SECRET"), QStringLiteral("--zip-method"), QStringLiteral("aes192"),
                    QStringLiteral("--zip-level"), QStringLiteral("max"), QStringLiteral("--no-compress"), QStringLiteral("ZIP;.jpg"),
                    QStringLiteral("--days-of-month"), QStringLiteral("1,15,31"), QStringLiteral("--at"), QStringLiteral("23:00:00"),
                    QStringLiteral("--at"), QStringLiteral("7:30:00"), QStringLiteral("--no-catch-up"), QStringLiteral("--shutdown-after")},
                   env);
    // ".jpg" breaks the extension rule of the no-compression list.
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("Characters * . , \\ / are not allowed."))) << r.err.toStdString();
    // The error output must not echo the password taken from the environment.
    EXPECT_FALSE(r.err.contains(QStringLiteral("zip-pass")));

    // Same job as above with "jpg" in place of ".jpg" and no --subfolder; the later checks show
    // how the CLI normalises the input: " TMP; bak ;" becomes "tmp;bak", "ZIP;jpg" becomes
    // "zip;jpg", and the times come back sorted and zero-padded.
    QStringList args{QStringLiteral("add"), QStringLiteral("Docs"), QStringLiteral("--kind"), QStringLiteral("files"),
                     QStringLiteral("--source"), src(QStringLiteral("sub")), QStringLiteral("--source"), src(QStringLiteral("a.txt")),
                     QStringLiteral("--filter"), QStringLiteral("exclude"), QStringLiteral("--extensions"), QStringLiteral(" TMP; bak ;"),
                     QStringLiteral("--dest"), QStringLiteral("local"), QStringLiteral("--disk"), dst(),
                     QStringLiteral("--type"), QStringLiteral("full"), QStringLiteral("--keep"), QStringLiteral("3"),
                     QStringLiteral("--remove-old-first"), QStringLiteral("--zip"), QStringLiteral("--zip-per-file"),
                     QStringLiteral("--zip-password-env"), QStringLiteral("ZIP_SECRET"), QStringLiteral("--zip-method"),
                     QStringLiteral("aes192"), QStringLiteral("--zip-level"), QStringLiteral("max"), QStringLiteral("--no-compress"),
                     QStringLiteral("ZIP;jpg"), QStringLiteral("--days-of-month"), QStringLiteral("1,15,31"), QStringLiteral("--at"),
                     QStringLiteral("23:00:00"), QStringLiteral("--at"), QStringLiteral("7:30:00"), QStringLiteral("--no-catch-up"),
                     QStringLiteral("--shutdown-after")};
    r = run(args, env);
    // ASSERT because every later step reads this job.
    ASSERT_EQ(r.status, 0) << r.err.toStdString();

    auto fields = show(QStringLiteral("Docs"));
    EXPECT_EQ(fields.values(QStringLiteral("Source")),
              (QList<QString>{src(QStringLiteral("a.txt")), src(QStringLiteral("sub/*"))})); // QMultiMap: newest first
    EXPECT_EQ(fields.value(QStringLiteral("Extensions")), QStringLiteral("tmp;bak"));
    EXPECT_EQ(fields.value(QStringLiteral("BackupType")), QStringLiteral("full"));
    // Only the fact that a password is present is printed, not its value.
    EXPECT_EQ(fields.value(QStringLiteral("ZipPassword")), QStringLiteral("set"));
    EXPECT_EQ(fields.value(QStringLiteral("NoCompress")), QStringLiteral("zip;jpg"));
    EXPECT_EQ(fields.value(QStringLiteral("TimeTable")), QStringLiteral("07:30:00 23:00:00"));
    EXPECT_EQ(fields.value(QStringLiteral("LastResult")), QStringLiteral("Never started"));

    // The engine reads the files the CLI process wrote, as the desktop program would.
    auto catalogue = engineCatalogue();
    ASSERT_EQ(catalogue->Count(), 1);
    // The cast is sound only because the count is checked first and the single job was added with
    // --kind files.
    const auto& job = static_cast<const TJob_FilesAndFolders&>(catalogue->Job(0));
    const auto& s = job.Settings;
    EXPECT_EQ(s.Sources.List, (QStringList{src(QStringLiteral("sub/*")), src(QStringLiteral("a.txt"))}));
    EXPECT_EQ(s.Sources.FilterType, ftExclude);
    EXPECT_EQ(s.Backup.BackupType, btFull);
    EXPECT_EQ(s.Backup.NumberFullCopiesToKeep, 3);
    EXPECT_TRUE(s.Backup.RemoveOldBackupsBeforeStartingNewBackup);
    EXPECT_TRUE(s.Compression.Enabled && s.Compression.CreateIndividualZipForEachItem && s.Compression.ProtectWithPassword);
    // The value of ZIP_SECRET, not the variable name, is stored in the job.
    EXPECT_EQ(s.Compression.Password, QStringLiteral("zip-pass"));
    EXPECT_EQ(s.Compression.EncryptionMethod, caAES_192);
    EXPECT_EQ(s.Compression.CompressionLevel, clMax);
    EXPECT_EQ(job.DestinationSettings.LocalOrExternalDrive.Disk, dst());
    const TSchedulingSettings& sch = job.SchedulingSettings;
    EXPECT_EQ(sch.SchedulingType, stDaysOfMonth);
    // Day numbers index the array directly, day 31 included; day 2 checks that only the listed
    // days are set.
    EXPECT_TRUE(sch.DaysOfMonth[1] && sch.DaysOfMonth[15] && sch.DaysOfMonth[31] && !sch.DaysOfMonth[2]);
    EXPECT_FALSE(sch.RunJobAsSoonAsPossibleAfterAScheduledStartIsMissed);
    EXPECT_TRUE(sch.ShutdownPCInTheEnd);
    // A save through the CLI stamps a non-zero modification time.
    EXPECT_GT(sch.LastModificationDateTime, 0.0);
    EXPECT_TRUE(job.NewSubfolderIsCreatedForEachBackup);

    // Edit: a repeatable flag replaces its list; everything not named stays.
    QProcessEnvironment netEnv;
    netEnv.insert(QStringLiteral("NET_SECRET"), QStringLiteral("net-pass"));
    // The name is given as "docs" against the job "Docs", so the lookup ignores case; the same
    // holds for the rename refusal with "EXISTING".
    r = run({QStringLiteral("edit"), QStringLiteral("docs"), QStringLiteral("--source"), src(QStringLiteral("a.txt")),
             QStringLiteral("--type"), QStringLiteral("mirror"), QStringLiteral("--dest"), QStringLiteral("network"),
             QStringLiteral("--unc"), QStringLiteral("//server/share"), QStringLiteral("--user"), QStringLiteral("bob"),
             QStringLiteral("--password-env"), QStringLiteral("NET_SECRET"), QStringLiteral("--days-of-week"),
             QStringLiteral("mon,sun"), QStringLiteral("--at"), QStringLiteral("12:00:00")},
            netEnv);
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    fields = show(QStringLiteral("Docs"));
    // The single --source replaces both earlier sources instead of adding to them.
    EXPECT_EQ(fields.values(QStringLiteral("Source")), QList<QString>{src(QStringLiteral("a.txt"))});
    EXPECT_EQ(fields.value(QStringLiteral("BackupType")), QStringLiteral("mirror"));
    EXPECT_EQ(fields.value(QStringLiteral("Zip")), QStringLiteral("no")); // a mirror is never compressed
    EXPECT_EQ(fields.value(QStringLiteral("Destination")), QStringLiteral("network"));
    EXPECT_EQ(fields.value(QStringLiteral("NetworkPassword")), QStringLiteral("set"));
    EXPECT_EQ(fields.value(QStringLiteral("DaysOfWeek")), QStringLiteral("mon,sun"));
    EXPECT_EQ(fields.value(QStringLiteral("TimeTable")), QStringLiteral("12:00:00"));
    // Keep and ShutdownAfter were not named in the edit, so they keep the values from the add.
    EXPECT_EQ(fields.value(QStringLiteral("Keep")), QStringLiteral("3"));
    EXPECT_EQ(fields.value(QStringLiteral("ShutdownAfter")), QStringLiteral("yes"));
    // Reassigning destroys the previous catalogue and reloads from disk, so the checks below see
    // the edited file.
    catalogue = engineCatalogue();
    // The network password is stored from NET_SECRET's value.
    EXPECT_EQ(catalogue->Job(0).DestinationSettings.Network.Password, QStringLiteral("net-pass"));
    EXPECT_FALSE(catalogue->Job(0).NewSubfolderIsCreatedForEachBackup);
}

TEST_F(CliJobsTest, ImageAndAppsJobsAndTheCatalogueCommands)
{
    // Image job over two drives with four versions kept; ASSERT because the list order below
    // depends on every step succeeding.
    ASSERT_EQ(run({QStringLiteral("add"), QStringLiteral("Sys"), QStringLiteral("--kind"), QStringLiteral("image"),
                   QStringLiteral("--drive"), QStringLiteral("/"), QStringLiteral("--drive"), QStringLiteral("/home"),
                   QStringLiteral("--dest"), QStringLiteral("local"), QStringLiteral("--disk"), dst(),
                   QStringLiteral("--keep-versions"), QStringLiteral("4")})
                  .status,
              0);
    ASSERT_EQ(run({QStringLiteral("add"), QStringLiteral("Apps"), QStringLiteral("--kind"), QStringLiteral("apps"),
                   QStringLiteral("--app"), QStringLiteral("Game"), QStringLiteral("--app"), QStringLiteral("Editor"),
                   QStringLiteral("--dest"), QStringLiteral("cloud"), QStringLiteral("--service"), QStringLiteral("One Drive"),
                   QStringLiteral("--subfolder"), QStringLiteral("/saves")})
                  .status,
              0);
    // Trace of the order: add gives Sys, Apps; duplicate gives Sys, Apps, Apps 2; rename gives
    // System, Apps, Apps 2; moving Apps 2 up gives System, Apps 2, Apps.
    ASSERT_EQ(run({QStringLiteral("duplicate"), QStringLiteral("Apps"), QStringLiteral("Apps 2")}).status, 0);
    ASSERT_EQ(run({QStringLiteral("rename"), QStringLiteral("Sys"), QStringLiteral("System")}).status, 0);
    ASSERT_EQ(run({QStringLiteral("move"), QStringLiteral("Apps 2"), QStringLiteral("up")}).status, 0);
    // Moving the first job up still exits with status 0 and changes nothing.
    ASSERT_EQ(run({QStringLiteral("move"), QStringLiteral("System"), QStringLiteral("up")}).status, 0); // first: stays

    const CliRun list = run({QStringLiteral("list")});
    ASSERT_EQ(list.status, 0);
    // Each line has tab-separated fields: name, kind, destination, state, last result; a local
    // destination is shown as "local:" plus the disk, a cloud one as "cloud:" plus the service and
    // subfolder.
    const QStringList lines = list.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("System\timage\tlocal:") + dst() + QStringLiteral("\tidle\tNever started"));
    EXPECT_EQ(lines[1], QStringLiteral("Apps 2\tapps\tcloud:One Drive/saves\tidle\tNever started"));
    // Only the start of the original job's line is checked.
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Apps\tapps")));

    auto catalogue = engineCatalogue();
    ASSERT_EQ(catalogue->Count(), 3);
    // Job(0) is the image job by the order traced above, which makes this cast sound.
    const auto& image = static_cast<const TJob_DriveImage&>(catalogue->Job(0));
    EXPECT_EQ(image.Settings.SourceDrivesList, (QStringList{QStringLiteral("/"), QStringLiteral("/home")}));
    // Expected true although only --keep-versions was given; the count is kept as the string "4".
    EXPECT_TRUE(image.Settings.AutocleanOldBackups);
    EXPECT_EQ(image.Settings.NumberOfBackupVersionsToKeep, QStringLiteral("4"));
    // Job(1) is the duplicate, which carries the original's app list and cloud destination.
    const auto& copy = static_cast<const TJob_AppsData&>(catalogue->Job(1));
    EXPECT_EQ(copy.Settings.AppNames, (QStringList{QStringLiteral("Game"), QStringLiteral("Editor")}));
    EXPECT_EQ(copy.DestinationSettings.Cloud.ServiceName, QStringLiteral("One Drive"));
    // After the rename no job file is left under the old name.
    EXPECT_FALSE(QFile::exists(QDir(data_).filePath(QStringLiteral("Sys.qvd"))));
}

// A command the CLI must refuse; $SRC and $DST in args are replaced at run time, and message must
// appear somewhere in stderr.
struct RefusalCase {
    QStringList args; // after --data-dir
    const char* message;
    // gtest calls this to print a case in failure output instead of dumping its bytes.
    friend void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.args.join(u' ').toStdString(); }
};

class CliRefusals : public CliJobsTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(CliRefusals, RefusedWithTheWizardsMessage)
{
    // Every case starts with a job named "Existing", so the name-clash cases ("existing",
    // "EXISTING") have something to clash with.
    ASSERT_EQ(run({QStringLiteral("add"), QStringLiteral("Existing"), QStringLiteral("--kind"), QStringLiteral("apps"),
                   QStringLiteral("--app"), QStringLiteral("X"), QStringLiteral("--dest"), QStringLiteral("local"),
                   QStringLiteral("--disk"), dst()})
                  .status,
              0);
    QStringList args = GetParam().args;
    // Both placeholders are replaced in every argument, for example "$DST/../src/sub", which then
    // names the same folder as "$SRC/sub".
    for (QString& a : args)
        a.replace(QStringLiteral("$SRC"), src()).replace(QStringLiteral("$DST"), dst());
    const CliRun r = run(args);
    // On failure stdout is printed, showing what the CLI did instead of refusing.
    EXPECT_EQ(r.status, 2) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(GetParam().message))) << r.err.toStdString();
}

// Prefixes the arguments of an "add J --kind files" command, so each files case lists only what
// sets it apart.
QStringList Files(std::initializer_list<const char*> rest)
{
    QStringList a{QStringLiteral("add"), QStringLiteral("J"), QStringLiteral("--kind"), QStringLiteral("files")};
    for (const char* r : rest)
        a << QString::fromUtf8(r);
    return a;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliRefusals,
    ::testing::Values(
        RefusalCase{Files({"--dest", "local", "--disk", "$DST"}), "Please add one or more sources to the list"},
        RefusalCase{Files({"--source", "$SRC/sub", "--source", "$SRC/a.txt", "--filter", "include", "--extensions", " ; "}),
                    "Please specify extensions separated by ;\nExample: txt;doc;exe"},
        RefusalCase{Files({"--source", "$SRC/sub", "--source", "$DST/../src/sub", "--dest", "local", "--disk", "$DST"}),
                    "Among the items there are files or folders having the same name"},
        RefusalCase{Files({"--source", "$SRC/sub", "--dest", "local"}), "Please choose a disk"},
        RefusalCase{Files({"--source", "$SRC/sub", "--dest", "network", "--unc", "/"}), "Please choose correct UNC-path"},
        RefusalCase{Files({"--source", "$SRC/sub", "--dest", "ftp", "--ftp-account", "5"}), "Please add FTP account"},
        RefusalCase{Files({"--source", "$SRC/sub", "--dest", "cloud", "--subfolder", "\\a"}),
                    "The path cannot contain the \\ character."},
        RefusalCase{Files({"--source", "$SRC/sub", "--dest", "cloud", "--zip", "--zip-password-prompt"}),
                    "Password is not set"},
        RefusalCase{Files({"--source", "$SRC/sub", "--dest", "cloud", "--type", "mirror", "--zip"}),
                    "Compression is not supported for Mirror type."},
        RefusalCase{Files({"--source", "$SRC/sub", "--dest", "cloud", "--days-of-week", "mon"}),
                    "Please add at least one record to the timetable."},
        RefusalCase{Files({"--source", "$SRC/sub", "--dest", "cloud", "--days-of-month", "", "--at", "10:00:00"}),
                    "Please specify at least one day."},
        RefusalCase{Files({"--source", "$SRC/sub", "--dest", "cloud", "--at", "10:00:00", "--at", "10:0:0"}),
                    "Record already exists"},
        RefusalCase{Files({"--source", "$SRC/sub", "--at", "25:00:00"}), "Invalid value \"25:00:00\" for --at."},
        RefusalCase{Files({"--source", "$SRC/missing"}), "The path does not exist:"},
        RefusalCase{Files({"--source", "$SRC/sub", "--zip-password-env", "CORVANE_TEST_UNSET_VARIABLE"}),
                    "The environment variable \"CORVANE_TEST_UNSET_VARIABLE\" is not set."},
        RefusalCase{Files({"--source", "$SRC/sub", "--bogus"}), "Unknown option: --bogus"},
        RefusalCase{Files({"--drive", "/"}), "The option --drive does not apply to files jobs."},
        RefusalCase{{"add", "existing", "--kind", "image"}, "Job \"existing\" already exists. Please specify another name."},
        RefusalCase{{"add", "a|b", "--kind", "image"}, "The following symbols are not allowed in the title:\n\n<>:\"/\\|?*"},
        RefusalCase{{"add", "Img", "--kind", "image", "--drive", "/", "--dest", "ftp"},
                    "Drive images can be stored only on a local or external disk or on a network share."},
        RefusalCase{{"add", "Img", "--kind", "disk"}, "Invalid value \"disk\" for --kind."},
        RefusalCase{{"rename", "Existing", "EXISTING"}, "Job \"EXISTING\" already exists. Please specify another name."},
        RefusalCase{{"rename", "Nobody", "X"}, "Job \"Nobody\" not found."},
        RefusalCase{{"duplicate", "Existing", "x:y"}, "The following symbols are not allowed in the title:"},
        RefusalCase{{"edit", "Existing", "--dest", "network", "--unc", "x"}, "Please choose correct UNC-path"},
        RefusalCase{{"move", "Existing", "sideways"}, "move NAME up|down"}),
    [](const auto& info) {
        // The command and the first words of the expected message; the index keeps repeats apart.
        std::string name = info.param.args.first().toStdString() + "_";
        // gtest names may hold only letters, digits and underscores, so each word of the message
        // is capitalised and everything else dropped. Trace for the first case: "Please add one or
        // more sources" gives words 1 to 5, the loop stops, and the name is
        // "add_PleaseAddOneOrMore_0".
        int words = 0;
        bool wordStart = true;
        for (const char* m = info.param.message; *m && words < 5; ++m) {
            // isalnum and toupper need a value that fits unsigned char; a negative plain char
            // would be undefined behaviour.
            if (std::isalnum(static_cast<unsigned char>(*m))) {
                name += wordStart ? char(std::toupper(static_cast<unsigned char>(*m))) : *m;
                wordStart = false;
            } else if (!wordStart) {
                wordStart = true;
                ++words;
            }
        }
        return name + "_" + std::to_string(info.index);
    });

TEST_F(CliJobsTest, ARefusedEditLeavesTheJobFileAsItWas)
{
    ASSERT_EQ(run({QStringLiteral("add"), QStringLiteral("A"), QStringLiteral("--kind"), QStringLiteral("apps"),
                   QStringLiteral("--app"), QStringLiteral("X"), QStringLiteral("--dest"), QStringLiteral("local"),
                   QStringLiteral("--disk"), dst()})
                  .status,
              0);
    // The CLI stores job "A" as A.qvd in the data folder; its bytes are taken before the refused
    // edit.
    QFile file(QDir(data_).filePath(QStringLiteral("A.qvd")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    // Switching to a network destination without --unc is refused with status 2.
    EXPECT_EQ(run({QStringLiteral("edit"), QStringLiteral("A"), QStringLiteral("--dest"), QStringLiteral("network")}).status, 2);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Byte-for-byte equal: the refused edit wrote nothing.
    EXPECT_EQ(file.readAll(), before);
}

TEST_F(CliJobsTest, EditWarnsOnlyWhenTheBackupTypeChanges)
{
    const QString warning = QStringLiteral("Changing the backup type will cause the deletion of all backup files.");
    ASSERT_EQ(run({QStringLiteral("add"), QStringLiteral("F"), QStringLiteral("--kind"), QStringLiteral("files"),
                   QStringLiteral("--source"), src(QStringLiteral("sub")), QStringLiteral("--dest"), QStringLiteral("local"),
                   QStringLiteral("--disk"), dst(), QStringLiteral("--type"), QStringLiteral("incremental")})
                  .status,
              0);
    // Naming the type the job already has, together with another change, must not raise the
    // warning.
    CliRun r = run({QStringLiteral("edit"), QStringLiteral("F"), QStringLiteral("--type"), QStringLiteral("incremental"),
                    QStringLiteral("--keep"), QStringLiteral("3")});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(warning));
    r = run({QStringLiteral("edit"), QStringLiteral("F"), QStringLiteral("--type"), QStringLiteral("full")});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(warning)) << r.err.toStdString();
    EXPECT_EQ(show(QStringLiteral("F")).value(QStringLiteral("BackupType")), QStringLiteral("full"));
}

} // namespace
} // namespace corvane::testing
