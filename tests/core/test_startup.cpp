/*
 * Tests RunEngineStartup against a private folder tree. The Startup fixture points
 * XDG_CONFIG_HOME, XDG_DATA_HOME, HOME and TMPDIR into a QTemporaryDir, restores them in TearDown,
 * and gives start-up a data folder and an executable folder inside that tree. The tests cover a
 * first start with defaults, loading saved options and creating the work folders, the older form
 * of the jobs list, folders that cannot be created, loading the cloud keys file, and which command
 * lines count as an elevated instance.
 */
#include "core/context.h"
#include "core/envelope.h"
#include "core/options.h"
#include "core/record.h"
#include "core/startup.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace corvane;

namespace {

// Start-up fills a context of the test's own; the user's folders point into the test's folder.
class Startup : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The values are saved before being overwritten. systmp and bin are created here because
        // start-up expects the temp folder and the executable folder to exist.
        ASSERT_TRUE(root.isValid());
        // The defaults reach for the user's folders; keep them inside the test's folder.
        for (const char* name : {"XDG_CONFIG_HOME", "HOME", "TMPDIR", "XDG_DATA_HOME"})
            savedEnv.append({name, qgetenv(name)});
        qputenv("XDG_CONFIG_HOME", root.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_DATA_HOME", root.filePath(QStringLiteral("share")).toUtf8());
        qputenv("HOME", root.filePath(QStringLiteral("home")).toUtf8());
        qputenv("TMPDIR", root.filePath(QStringLiteral("systmp")).toUtf8());
        QDir().mkpath(root.filePath(QStringLiteral("systmp")));
        QDir().mkpath(exeFolder());
    }
    void TearDown() override
    {
        for (const auto& [name, value] : savedEnv) {
            // qgetenv gives a null array for an unset variable, so an unset variable is removed
            // again rather than left set to an empty value.
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }
    QString dataFolder() const { return root.filePath(QStringLiteral("data")); }
    QString exeFolder() const { return root.filePath(QStringLiteral("bin")); }

    // An options file whose work folders lie inside the test's folder.
    void writeOptions()
    {
        TOptions o;
        o.General.PathForTempFiles = root.filePath(QStringLiteral("tmp/CorvaneTmp"));
        o.Logging.PathForLogFiles = root.filePath(QStringLiteral("docs/Corvane"));
        o.General.ProcessPriority = 7; // not a priority class: left unchanged
        // The data folder is created here because start() has not yet run to create it when the
        // options are saved.
        QDir().mkpath(dataFolder());
        ASSERT_TRUE(SaveOptions(o, dataFolder()));
    }

    StartupResult start() { return RunEngineStartup(engine, {dataFolder(), exeFolder()}); }

    QTemporaryDir root;
    EngineContext engine;
    QList<std::pair<const char*, QByteArray>> savedEnv;
};

// Log lines carry text before the message, so only their endings are compared.
bool anyLineEndsWith(const QStringList& lines, const QString& tail)
{
    for (const QString& l : lines) {
        if (l.endsWith(tail))
            return true;
    }
    return false;
}

} // namespace

TEST_F(Startup, FirstStartCreatesAnOwnerOnlyDataFolderAndAppliesDefaults)
{
    const StartupResult r = start();
    ASSERT_TRUE(r.dataFolderReady);
    EXPECT_EQ(engine.config.dataFolder, dataFolder());
    const auto perms = QFile(dataFolder()).permissions();
    // Group and other read bits and the other-execute bit must all be clear on the new data
    // folder.
    EXPECT_EQ(perms & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeOther), 0);
    const QStringList log = engine.events.Flush();
    EXPECT_TRUE(anyLineEndsWith(log, QStringLiteral("Application directory is created: ") + dataFolder()));
    // No options file: the defaults. Registering at logon is a step of its own (the desktop
    // program's first start takes it), so filling the defaults writes no autostart entry.
    EXPECT_TRUE(engine.options.Snapshot()->General.RunProgramAtLogon);
    EXPECT_FALSE(QFile::exists(root.filePath(QStringLiteral("config/autostart/Corvane.desktop"))));
    // With no options file, the temp and log paths come from the redirected TMPDIR and HOME, and
    // the log folder is created. Without an older list in the data folder, the jobs list keeps the
    // name "jobslist.qvl".
    EXPECT_EQ(engine.options.Snapshot()->General.PathForTempFiles, root.filePath(QStringLiteral("systmp/CorvaneTmp")));
    EXPECT_EQ(engine.options.Snapshot()->Logging.PathForLogFiles, root.filePath(QStringLiteral("home/Documents/Corvane")));
    EXPECT_TRUE(QFileInfo(engine.options.Snapshot()->Logging.PathForLogFiles).isDir());
    EXPECT_EQ(engine.config.jobsListFileName, QStringLiteral("jobslist.qvl"));
}

TEST_F(Startup, LoadsOptionsAndCreatesTheWorkFolders)
{
    writeOptions();
    const StartupResult r = start();
    ASSERT_TRUE(r.dataFolderReady);
    EXPECT_TRUE(r.errorMessages.isEmpty());
    EXPECT_EQ(engine.options.Snapshot()->General.ProcessPriority, 7);
    EXPECT_TRUE(QFileInfo(engine.options.Snapshot()->General.PathForTempFiles).isDir());
    EXPECT_TRUE(QFileInfo(engine.options.Snapshot()->Logging.PathForLogFiles).isDir());
    const QStringList log = engine.events.Flush();
    EXPECT_TRUE(anyLineEndsWith(log, QStringLiteral("Temporary directory is created: ") + engine.options.Snapshot()->General.PathForTempFiles));
    EXPECT_TRUE(anyLineEndsWith(log, QStringLiteral("Log directory is created: ") + engine.options.Snapshot()->Logging.PathForLogFiles));
    // No transl.dt beside this executable: English and one line.
    EXPECT_TRUE(anyLineEndsWith(log, QStringLiteral("ERROR: Cannot find translation file:") + exeFolder() + QStringLiteral("/transl.dt")));
}

TEST_F(Startup, OlderDataFolderFormSwitchesListAndExtension)
{
    writeOptions();
    // An empty jobs.qvl in the data folder is enough for start-up to use that list name and the
    // ".qvk" remote extension.
    QFile list(dataFolder() + QStringLiteral("/jobs.qvl"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.close();
    start();
    EXPECT_EQ(engine.config.jobsListFileName, QStringLiteral("jobs.qvl"));
    EXPECT_EQ(engine.config.remoteJobFileExtension, QStringLiteral(".qvk"));
}

TEST_F(Startup, UncreatableFoldersAreReported)
{
    QFile blocker(root.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    // A work folder below a plain file: reported, start-up goes on.
    writeOptions();
    TOptions o;
    // LoadOptions is called here without an engine, and the options are saved again with a log
    // path below a regular file, which cannot be created.
    ASSERT_TRUE(LoadOptions(o, dataFolder()));
    o.Logging.PathForLogFiles = blocker.fileName() + QStringLiteral("/logs");
    ASSERT_TRUE(SaveOptions(o, dataFolder()));
    StartupResult r = start();
    EXPECT_TRUE(r.dataFolderReady);
    ASSERT_EQ(r.errorMessages.size(), 1);
    EXPECT_TRUE(r.errorMessages.first().startsWith(QStringLiteral("ERROR: Unable to create log directory:") + o.Logging.PathForLogFiles));
    EXPECT_TRUE(r.errorMessages.first().endsWith(QStringLiteral("\n\nPlease make sure the directory is accessible, and restart the program.")));
    // A log folder that cannot be created gives exactly one message, and the program is not told
    // to close.
    EXPECT_FALSE(engine.flags.closing);

    // The data folder itself: the program must end.
    engine.events.Flush();
    // When the data folder itself lies below a file, dataFolderReady is false and closing is set.
    r = RunEngineStartup(engine, {blocker.fileName() + QStringLiteral("/data"), exeFolder()});
    EXPECT_FALSE(r.dataFolderReady);
    EXPECT_TRUE(engine.flags.closing);
    EXPECT_TRUE(anyLineEndsWith(engine.events.Flush(), QStringLiteral("ERROR: Unable to create application directory: ") +
                                                       blocker.fileName() + QStringLiteral("/data")));
}

TEST_F(Startup, CloudApplicationKeys)
{
    writeOptions();
    const QString mcs = exeFolder() + QStringLiteral("/mcs.dt");
    RecordWriter w;
    for (int i = 0; i < 8; ++i)
        w.writeString(QStringLiteral("key%1").arg(i));
    ASSERT_TRUE(WriteRecordFile(mcs, w.data()));
    start();
    EXPECT_EQ(engine.config.cloudApplicationKeys[0], QStringLiteral("key0"));
    EXPECT_EQ(engine.config.cloudApplicationKeys[7], QStringLiteral("key7"));

    // Seven strings only: damaged, keys unchanged, "Code: 1".
    engine.config.cloudApplicationKeys = {};
    // Each "keyN" takes 12 bytes: a four-byte count and four characters of two bytes each. Cutting
    // 10 bytes leaves only part of the eighth string, so the load fails and the cleared keys stay
    // empty.
    ASSERT_TRUE(WriteRecordFile(mcs, w.data().left(w.data().size() - 10)));
    engine.events.Flush();
    EXPECT_FALSE(LoadCloudApplicationKeys(engine, mcs));
    EXPECT_TRUE(engine.config.cloudApplicationKeys[0].isEmpty());
    EXPECT_TRUE(anyLineEndsWith(engine.events.Flush(), QStringLiteral("Error loading mcs.dt. Code: 1")));

    // Missing: no keys, no message.
    ASSERT_TRUE(QFile::remove(mcs));
    // A missing keys file returns true and logs nothing.
    EXPECT_TRUE(LoadCloudApplicationKeys(engine, mcs));
    EXPECT_TRUE(engine.events.Flush().isEmpty());
}

TEST(ElevatedInstance, SwitchesThatStartASecondInstance)
{
    // In this table only /backup, /admin and the dash form -Restore start an elevated instance;
    // /hide alone, a bare word and a plain file path do not.
    const std::pair<QStringList, bool> cases[] = {
        {{}, false},
        {{QStringLiteral("/hide")}, false},
        {{QStringLiteral("/backup"), QStringLiteral("Job")}, true},
        {{QStringLiteral("/admin"), QStringLiteral("/hide")}, true},
        {{QStringLiteral("-Restore"), QStringLiteral("x")}, true},
        {{QStringLiteral("remove")}, false},
        {{QStringLiteral("/home/u/backup.qvj")}, false},
    };
    for (const auto& [args, elevated] : cases)
        EXPECT_EQ(IsElevatedInstanceCommandLine(args), elevated) << args.join(u' ').toStdString();
}
