// "ftp-accounts" and "test-email" as scripts use them: the real executable in a scratch data
// folder, talking to real local servers.
#include "core/options.h"
#include "support/servers/servers.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::testing;

namespace {

// Outcome of one executable run; run fills all three fields from the finished process.
struct CliRun {
    int status = -1;
    QString out;
    QString err;
};

// Fixture giving each test a fresh temporary root. Its "data", "config" and "home" subfolders keep
// the executable away from the user's real settings. Every run and every stored() call in one test
// share that root, so state carries over from call to call within a test.
class NetCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The build directory comes from the environment. Without it the executable's location is
        // unknown, so the test is skipped rather than failed.
        binary_ = qEnvironmentVariable("CORVANE_TEST_BINARY_DIR");
        if (binary_.isEmpty())
            GTEST_SKIP() << "run through ctest";
        ASSERT_TRUE(root_.isValid());
    }
    // Passed as --data-dir on every run and read back by stored(), so the executable and the
    // checks see the same options file.
    QString data() const { return root_.filePath(QStringLiteral("data")); }

    // Runs the executable synchronously with --data-dir prepended to args. Entries in extraEnv
    // override the inherited environment, which is how passwords reach --password-env without
    // appearing on the command line.
    CliRun run(const QStringList& args, const QMap<QString, QString>& extraEnv = {})
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Config and home go into the temporary root, and the language is pinned to English so the
        // message texts compared in the tests match.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root_.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("HOME"), root_.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
        for (auto it = extraEnv.begin(); it != extraEnv.end(); ++it)
            env.insert(it.key(), it.value());
        p.setProcessEnvironment(env);
        p.start(binary_ + QStringLiteral("/corvane-cli"), QStringList{QStringLiteral("--data-dir"), data()} + args);
        EXPECT_TRUE(p.waitForStarted());
        // Closing stdin means any prompt for input sees end-of-file instead of waiting for the
        // 60-second limit.
        p.closeWriteChannel();
        // These are EXPECT, not ASSERT, so a run that does not finish still returns whatever was
        // read for the test's own checks to report.
        EXPECT_TRUE(p.waitForFinished(60000));
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }
    // Loads the options directly from the data folder, without the executable, to check what was
    // actually persisted.
    TOptions stored()
    {
        TOptions o;
        EXPECT_TRUE(LoadOptions(o, data()));
        return o;
    }

    QString binary_;
    QTemporaryDir root_;
};

} // namespace

TEST_F(NetCli, FtpAccountsAreAddedListedEditedTestedAndRemoved)
{
    QTemporaryDir ftpRoot;
    FtpTestServer server;
    // The password contains a space, which checks that it passes through the environment variable
    // intact.
    ASSERT_TRUE(server.start(ftpRoot.path(), QStringLiteral("bob"), QStringLiteral("se cret"), false));
    const QString port = QString::number(server.port());
    const QMap<QString, QString> env{{QStringLiteral("FTP_PW"), QStringLiteral("se cret")}};

    CliRun r = run({"ftp-accounts", "add", "Office", "--host", "127.0.0.1", "--port", port, "--user", "bob",
                    "--password-env", "FTP_PW"}, env);
    ASSERT_EQ(r.status, 0) << qPrintable(r.err);
    EXPECT_EQ(r.out.trimmed(), QStringLiteral("1"));
    // The second account's host is never contacted; only its listing is checked.
    ASSERT_EQ(run({"ftp-accounts", "add", "Second", "--host", "h.example", "--active", "--ftps"}).out.trimmed(), QStringLiteral("2"));

    r = run({"ftp-accounts", "list"});
    EXPECT_EQ(r.status, 0);
    // List columns are tab-separated in the order id, name, host, port, mode and TLS flag. The
    // first account shows the defaults "passive" and "no". The second shows port 21 because no
    // --port was given, and "active" and "yes" because of --active and --ftps.
    EXPECT_TRUE(r.out.contains(QStringLiteral("1\tOffice\t127.0.0.1\t") + port + QStringLiteral("\tpassive\tno")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("2\tSecond\th.example\t21\tactive\tyes")));
    // List never prints the password, yet the stored options keep it.
    EXPECT_FALSE(r.out.contains(QStringLiteral("se cret")));
    EXPECT_EQ(stored().FTPAccounts.value(0).Password, QStringLiteral("se cret"));

    r = run({"ftp-accounts", "test", "1"});
    EXPECT_EQ(r.status, 0) << qPrintable(r.err);
    EXPECT_EQ(r.out.trimmed(), QStringLiteral("Successfully tested."));

    // Stores a wrong password so the next test must fail with a connection error that does not
    // echo it.
    ASSERT_EQ(run({"ftp-accounts", "edit", "1", "--password-env", "WRONG_PW"}, {{"WRONG_PW", "nope"}}).status, 0);
    r = run({"ftp-accounts", "test", "1"});
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("Connection failed: "))) << qPrintable(r.err);
    EXPECT_FALSE(r.err.contains(QStringLiteral("nope")));

    // A bad port leaves the account as it was.
    EXPECT_EQ(run({"ftp-accounts", "edit", "1", "--port", "21x"}).status, 2);
    // Status 2 is the exit code for bad input here and for an unknown id below; the stored port is
    // still the server's.
    EXPECT_EQ(stored().FTPAccounts.value(0).Port, server.port());

    ASSERT_EQ(run({"ftp-accounts", "remove", "1"}).status, 0);
    EXPECT_EQ(run({"ftp-accounts", "test", "1"}).status, 2);
    // Ids 1 and 2 were issued and 1 removed, yet the next id is 3.
    EXPECT_EQ(run({"ftp-accounts", "add", "Third", "--host", "h"}).out.trimmed(), QStringLiteral("3")) << "IDs are never reused";
}

TEST_F(NetCli, TestEmailUsesTheSavedOptions)
{
    SmtpTestServer server;
    ASSERT_TRUE(server.start(SmtpMode::Plain, QStringLiteral("mailer"), QStringLiteral("pw")));
    ASSERT_EQ(run({"options", "set", "SMTPHost", "127.0.0.1"}).status, 0);
    ASSERT_EQ(run({"options", "set", "SMTPPort", QString::number(server.port())}).status, 0);
    ASSERT_EQ(run({"options", "set", "RecipientEmail", "ops@example.org"}).status, 0);
    ASSERT_EQ(run({"options", "set", "Email.Username", "mailer"}).status, 0);
    ASSERT_EQ(run({"options", "set-password", "Email.Password", "--password-env", "PW"}, {{"PW", "pw"}}).status, 0);

    CliRun r = run({"test-email"});
    EXPECT_EQ(r.status, 0) << qPrintable(r.err);
    EXPECT_EQ(r.out.trimmed(), QStringLiteral("Email has been sent successfully!"));
    ASSERT_EQ(server.messages().size(), 1);

    ASSERT_EQ(run({"options", "set", "SMTPPort", "smtp"}).status, 0);
    r = run({"test-email"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.trimmed(), QStringLiteral("Please verify SMTP and proxy settings."));
}
