#pragma once
// Runs the built corvane-cli as a script would, inside folders the test owns, so that no test
// reads or writes the real user's configuration.

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace corvane::testing {

struct CliRun {
    int status = -1;
    QString out;
    QString err;
};

// The folder of the built programs; ctest sets it, so it is empty when a test runs on its own.
QString CliBinaryFolder();

// The caller's environment with HOME := home, XDG_CONFIG_HOME := root/config, TMPDIR := root.
QProcessEnvironment SandboxEnvironment(const QString& root, const QString& home);

// Runs corvane-cli --data-dir dataDir args...; standard input gets `input` and then its end.
CliRun RunCli(const QString& dataDir, const QStringList& args, const QProcessEnvironment& env,
              const QByteArray& input = {});

} // namespace corvane::testing
