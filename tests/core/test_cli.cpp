// The headless front end as scripts use it: the real executable in a scratch data folder.
#include "core/envelope.h"
#include "core/options.h"
#include "support/cli/cli_runner.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace corvane;

namespace {

using corvane::testing::CliRun;

class Cli : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without the executable's folder the program cannot be started, so the test is skipped
        // rather than failed.
        if (corvane::testing::CliBinaryFolder().isEmpty())
            GTEST_SKIP() << "run through ctest";
        ASSERT_TRUE(root.isValid());
    }
    QString data() const { return root.filePath(QStringLiteral("data")); }

    CliRun run(const QStringList& args, const QMap<QString, QString>& extraEnv = {}, const QByteArray& input = {})
    {
        // Every run of one test shares the fixture's scratch folder and home, so options stored by
        // one command are read by the next.
        QProcessEnvironment env = corvane::testing::SandboxEnvironment(root.path(), root.filePath(QStringLiteral("home")));
        // English is forced so messages can be matched; extraEnv is inserted afterwards and may
        // override it.
        env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
        for (auto it = extraEnv.begin(); it != extraEnv.end(); ++it)
            env.insert(it.key(), it.value());
        return corvane::testing::RunCli(data(), args, env, input);
    }
    TOptions stored()
    {
        TOptions o;
        // EXPECT rather than ASSERT: a failed load is recorded and the test goes on with whatever
        // `o` then holds.
        EXPECT_TRUE(LoadOptions(o, data()));
        return o;
    }

    QTemporaryDir root;
};

} // namespace

TEST_F(Cli, HelpVersionAndUnknownCommands)
{
    CliRun r = run({QStringLiteral("--help")});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.contains(QStringLiteral("options show")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("--data-dir DIR")));

    r = run({QStringLiteral("--version")});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("corvane-cli ")));

    r = run({QStringLiteral("frobnicate")});
    // Status 2 for a command the program does not know, with the reason on stderr.
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("Unknown command: frobnicate")));
}

// The documented keys, and the record's field names as aliases.
TEST_F(Cli, SetShowsAndPersists)
{
    // A documented dotted key and a record's field name both reach the stored options.
    EXPECT_EQ(run({QStringLiteral("options"), QStringLiteral("set"), QStringLiteral("logs.max-per-job"), QStringLiteral("7")}).status, 0);
    EXPECT_EQ(run({QStringLiteral("options"), QStringLiteral("set"), QStringLiteral("proxy.host"), QStringLiteral("proxy.lan")}).status, 0);
    EXPECT_EQ(run({QStringLiteral("options"), QStringLiteral("set"), QStringLiteral("Email.Username"), QStringLiteral("mailer")}).status, 0);
    EXPECT_EQ(run({QStringLiteral("options"), QStringLiteral("set"), QStringLiteral("RunOnlyOneJobAtATime"), QStringLiteral("true")}).status, 0);

    const TOptions o = stored();
    EXPECT_EQ(o.Logging.MaxNumberOfLogsForEachJob, 7);
    EXPECT_EQ(o.Proxy.Host, QStringLiteral("proxy.lan"));
    EXPECT_EQ(o.Email.Username, QStringLiteral("mailer"));
    EXPECT_TRUE(o.Processing.RunOnlyOneJobAtATime);

    const CliRun show = run({QStringLiteral("options"), QStringLiteral("show")});
    EXPECT_EQ(show.status, 0);
    // show prints one "key = value" line per option under its documented key, even when it was set
    // through a field-name alias.
    EXPECT_TRUE(show.out.contains(QStringLiteral("logs.max-per-job = 7\n")));
    EXPECT_TRUE(show.out.contains(QStringLiteral("proxy.host = proxy.lan\n")));
    EXPECT_TRUE(show.out.contains(QStringLiteral("processing.one-job-at-a-time = true\n")));
    // A password is shown only as set or not set.
    EXPECT_TRUE(show.out.contains(QStringLiteral("email.password = not set\n")));
}

TEST_F(Cli, BadValuesAreRefused)
{
    // Each case must fail with status 2 and a message: a boolean spelled "yes", a number with
    // trailing letters or too large, an unknown name, a password given as an argument, a field
    // name shared by several records, an unknown subcommand, and "4" for ProcessPriority.
    const QStringList cases[] = {
        {QStringLiteral("set"), QStringLiteral("RunOnlyOneJobAtATime"), QStringLiteral("yes")},
        {QStringLiteral("set"), QStringLiteral("ProcessPriority"), QStringLiteral("4")},
        {QStringLiteral("set"), QStringLiteral("MaxNumberOfLinesInHistory"), QStringLiteral("12abc")},
        {QStringLiteral("set"), QStringLiteral("MaxNumberOfLinesInHistory"), QStringLiteral("99999999999")},
        {QStringLiteral("set"), QStringLiteral("NoSuchOption"), QStringLiteral("1")},
        {QStringLiteral("set"), QStringLiteral("Email.Password"), QStringLiteral("secret")}, // never on the command line
        {QStringLiteral("set"), QStringLiteral("Username"), QStringLiteral("x")},            // ambiguous without its record
        {QStringLiteral("frob")},
    };
    for (const QStringList& c : cases) {
        const CliRun r = run(QStringList{QStringLiteral("options")} + c);
        EXPECT_EQ(r.status, 2) << c.join(u' ').toStdString();
        EXPECT_FALSE(r.err.isEmpty()) << c.join(u' ').toStdString();
    }
}

TEST_F(Cli, PasswordsComeFromTheEnvironmentOrStdinAndAreNeverShown)
{
    // Non-ASCII characters check that the value passes through the environment unchanged.
    const QString secret = QStringLiteral("s3cr3t-Pässword");
    CliRun r = run({QStringLiteral("options"), QStringLiteral("set-password"), QStringLiteral("Email.Password"),
                    QStringLiteral("--password-env"), QStringLiteral("CV_PW")},
                   {{QStringLiteral("CV_PW"), secret}});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(stored().Email.Password, secret);

    // With no source flag the password is read from stdin; the trailing newline is not part of the
    // stored value.
    r = run({QStringLiteral("options"), QStringLiteral("set-password"), QStringLiteral("Proxy.Password")}, {},
            QStringLiteral("from-stdin\n").toUtf8());
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(stored().Proxy.Password, QStringLiteral("from-stdin"));

    r = run({QStringLiteral("options"), QStringLiteral("show")});
    EXPECT_TRUE(r.out.contains(QStringLiteral("email.password = set\n")));
    // Neither secret appears in the output, only the set marker.
    EXPECT_FALSE(r.out.contains(secret));
    EXPECT_FALSE(r.out.contains(QStringLiteral("from-stdin")));

    r = run({QStringLiteral("options"), QStringLiteral("set-password"), QStringLiteral("Email.Password"),
             QStringLiteral("--password-env"), QStringLiteral("CV_UNSET_VARIABLE")});
    // Naming an unset variable fails and leaves the stored password as it was.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(stored().Email.Password, secret);

    // SMTPHost is not a password, so set-password refuses it.
    r = run({QStringLiteral("options"), QStringLiteral("set-password"), QStringLiteral("SMTPHost")});
    EXPECT_EQ(r.status, 2);
}

TEST_F(Cli, LanguageListAndSetChangeTheMessages)
{
    CliRun r = run({QStringLiteral("language"), QStringLiteral("list")});
    EXPECT_EQ(r.status, 0);
    // The current language is marked with "* ", the others are indented by two spaces, each
    // followed by a tab and the language's own name.
    EXPECT_TRUE(r.out.contains(QStringLiteral("* en\tEnglish\n"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("  de\tDeutsch\n")));

    EXPECT_EQ(run({QStringLiteral("language"), QStringLiteral("set"), QStringLiteral("de")}).status, 0);
    EXPECT_EQ(stored().Language.LanguageOfInterface, QStringLiteral("de"));
    // The stored choice wins over the LANGUAGE=en of the run, so the error now comes in German.
    r = run({QStringLiteral("options"), QStringLiteral("set"), QStringLiteral("NoSuchOption"), QStringLiteral("1")});
    EXPECT_TRUE(r.err.contains(QStringLiteral("Unbekannte Option: NoSuchOption"))) << r.err.toStdString();

    // An unknown code is refused and the stored language stays "de".
    r = run({QStringLiteral("language"), QStringLiteral("set"), QStringLiteral("xx")});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(stored().Language.LanguageOfInterface, QStringLiteral("de"));
}

TEST_F(Cli, ExcludedDirectoriesCanBeEdited)
{
    EXPECT_EQ(run({QStringLiteral("options"), QStringLiteral("exclude-add"), QStringLiteral("/srv/cache")}).status, 0);
    EXPECT_TRUE(stored().ExcludedDirs.contains(QStringLiteral("/srv/cache")));
    EXPECT_EQ(run({QStringLiteral("options"), QStringLiteral("exclude-remove"), QStringLiteral("/srv/cache")}).status, 0);
    EXPECT_FALSE(stored().ExcludedDirs.contains(QStringLiteral("/srv/cache")));
    // Removing an entry that is no longer there fails with status 2.
    EXPECT_EQ(run({QStringLiteral("options"), QStringLiteral("exclude-remove"), QStringLiteral("/srv/cache")}).status, 2);
}

TEST_F(Cli, FirstStartTakesTheSystemLanguageWhenTheTableHasIt)
{
    const std::pair<const char*, const char*> cases[] = {
        {"fr_FR.UTF-8", "Option inconnue : NoSuchOption"},
        {"pt_BR.UTF-8", "Unknown option: NoSuchOption"}, // not in the table: English
    };
    for (const auto& [locale, message] : cases) {
        // A fresh data folder per case, so there is no stored language and the first start must
        // choose one from the environment.
        QTemporaryDir fresh;
        QProcessEnvironment env = corvane::testing::SandboxEnvironment(fresh.path(), fresh.filePath(QStringLiteral("home")));
        // LANGUAGE gets the two-letter code, "fr" or "pt", while LC_ALL and LANG carry the full
        // locale.
        env.insert(QStringLiteral("LANGUAGE"), QString::fromLatin1(locale).left(2));
        env.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(locale));
        env.insert(QStringLiteral("LANG"), QString::fromLatin1(locale));
        const CliRun r = corvane::testing::RunCli(fresh.filePath(QStringLiteral("data")),
                                         {QStringLiteral("options"), QStringLiteral("set"),
                                          QStringLiteral("NoSuchOption"), QStringLiteral("1")},
                                         env);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(message))) << locale;
    }
}

// A first command on a machine where the program never ran (a server, a script's account)
// leaves nothing behind but its data and temporary folders: no autostart entry, no log folder.
TEST(CliFirstRun, WritesNothingOutsideTheDataAndTemporaryFolders)
{
    if (corvane::testing::CliBinaryFolder().isEmpty())
        GTEST_SKIP() << "run through ctest";
    QTemporaryDir root;
    const QString home = root.filePath(QStringLiteral("home"));
    const QString tmp = root.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(home) && QDir().mkpath(tmp));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With the XDG variables gone the program's folders fall back to places under HOME, which the
    // checks below expect.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_DOCUMENTS_DIR"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("TMPDIR"), tmp);
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QDir(corvane::testing::CliBinaryFolder()).filePath(QStringLiteral("corvane-cli")), {QStringLiteral("list")});
    // Allows up to 60 seconds for the process to finish.
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();

    // The expected places: the data folder under HOME's .local/share and the temporary folder
    // under TMPDIR.
    const QString data = home + QStringLiteral("/.local/share/Corvane");
    const QString temp = tmp + QStringLiteral("/CorvaneTmp");
    EXPECT_TRUE(QFileInfo(data).isDir());
    QDirIterator it(root.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Folders above the data folder pass too: for home/.local the data path starts with
        // home/.local/, so the folders created on the way to it are allowed.
        const bool allowed = path == home || path == tmp || path.startsWith(data) || path.startsWith(temp)
                             || data.startsWith(path + u'/');
        EXPECT_TRUE(allowed) << "written outside the data and temporary folders: " << path.toStdString();
    }
}
