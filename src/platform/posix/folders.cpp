/*
 * Answers the platform folder queries on POSIX from Qt's standard locations and the Qt application
 * object, passing each folder through withoutTrailingSeparator so callers can append "/name"
 * without doubling slashes. The executable queries fall back to the /proc/self/exe link when no
 * QCoreApplication exists yet.
 */
#include "platform/folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace corvane::platform {

namespace {

QString withoutTrailingSeparator(QString path)
{
    // The size check keeps the root "/" intact, while "/tmp//" becomes "/tmp".
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

} // namespace

QString ApplicationDataFolder()
{
    return withoutTrailingSeparator(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
}

QString DocumentsFolder()
{
    QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // writableLocation gives an empty string when the location cannot be determined, and the home
    // folder stands in then.
    if (docs.isEmpty())
        docs = QDir::homePath();
    return withoutTrailingSeparator(docs);
}

QString TemporaryFolder()
{
    // The canonical form, so two spellings of one folder compare equal.
    const QString temp = QDir::tempPath();
    const QString canonical = QFileInfo(temp).canonicalFilePath();
    // canonicalFilePath is empty when the folder does not exist, so the raw temp path is kept
    // then.
    return withoutTrailingSeparator(canonical.isEmpty() ? temp : canonical);
}

QString ExecutablePath()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    // Without an application object Qt cannot report the path. Resolving the /proc/self/exe link
    // gives the running binary, or an empty string where that link does not exist.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QString ExecutableFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(ExecutablePath()).absolutePath();
}

} // namespace corvane::platform
