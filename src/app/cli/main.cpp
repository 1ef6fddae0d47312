/*
 * Starts the Qt core application, gives it its name, and hands the full argument list plus stdout
 * and stderr streams to RunCli, whose result becomes the process exit status.
 */
#include "app/cli/cli.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Corvane"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    return corvane::cli::RunCli(QCoreApplication::arguments(), out, err);
}
