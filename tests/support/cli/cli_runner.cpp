/*
 * Starts the built corvane-cli as a child process with a data folder, arguments, environment and
 * standard input, and returns its exit code and both outputs; the environment helper moves home,
 * config and temporary folders into test-owned paths.
 */
#include "support/cli/cli_runner.h"

#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

namespace corvane::testing {

QString CliBinaryFolder() { return qEnvironmentVariable("CORVANE_TEST_BINARY_DIR"); }

QProcessEnvironment SandboxEnvironment(const QString& root, const QString& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(root).filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("TMPDIR"), root);
    return env;
}

CliRun RunCli(const QString& dataDir, const QStringList& args, const QProcessEnvironment& env, const QByteArray& input)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QDir(CliBinaryFolder()).filePath(QStringLiteral("corvane-cli")),
            QStringList{QStringLiteral("--data-dir"), dataDir} + args);
    EXPECT_TRUE(p.waitForStarted());
    // Closing the write channel after the input lets a command that reads standard input see its
    // end.
    p.write(input);
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

} // namespace corvane::testing
