/*
 * Path helpers: Windows long-path prefixes, local file sizes, the parent of a slash-separated
 * remote path, millisecond time stamps, and Combine, which checks both parts for forbidden
 * characters before joining them.
 */
#include "core/paths.h"

#include <QFileInfo>

namespace corvane {

QString ToLongPath(const QString& path, bool isDirectory)
{
    const qsizetype limit = isDirectory ? 247 : 260;
    // Paths below the limit, 247 characters for folders and 260 for files, come back unchanged; a
    // longer "C:\..." path gets the "\\?\" prefix, and a UNC "\\server\..." path becomes
    // "\\?\UNC\server\...".
    if (path.size() < limit)
        return path;
    if (path.startsWith(QStringLiteral("\\\\"))) {
        QString result = path;
        return result.replace(QStringLiteral("\\\\"), QStringLiteral("\\\\?\\UNC\\"));
    }
    return QStringLiteral("\\\\?\\") + path;
}

std::int64_t LocalFileSize(const QString& path)
{
    const QFileInfo info(path);
    // Returning -1 for a missing path or a folder keeps these cases apart from an empty file,
    // which gives 0.
    if (!info.exists() || !info.isFile())
        return -1;
    return info.size();
}

QString RemoteParentPath(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // "/a/b" gives "/a", "/a" gives "/", and a name without any slash comes back as it is.
    if (slash < 0)
        return path;
    const QString parent = path.left(slash);
    return parent.isEmpty() ? QStringLiteral("/") : parent;
}

QString TimeStampText(TDateTime t)
{
    return FromTDateTime(t).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss:zzz"));
}

namespace {

bool hasInvalidPathCharacter(const QString& s, QChar separator)
{
    for (QChar c : s) {
        if (c.unicode() == 0)
            return true;
        if (separator == QLatin1Char('\\') &&
            (c.unicode() < 32 || c == QLatin1Char('"') || c == QLatin1Char('<') || c == QLatin1Char('>') ||
             c == QLatin1Char('|')))
            return true;
    }
    return false;
}

bool isAbsolute(const QString& s, QChar separator)
{
    if (s.startsWith(separator))
        return true;
    // A drive-letter path ("C:\...") is rooted in the Windows-style form.
    return separator == QLatin1Char('\\') && s.size() >= 2 && s.at(1) == QLatin1Char(':') && s.at(0).isLetter();
}

} // namespace

std::optional<QString> Combine(const QString& a, const QString& b, QChar separator)
{
    if (hasInvalidPathCharacter(a, separator) || hasInvalidPathCharacter(b, separator))
        return std::nullopt;
    // An absolute b replaces a, so ("/x", "/y") gives "/y"; otherwise a separator is added only
    // when a does not already end in one.
    if (a.isEmpty() || isAbsolute(b, separator))
        return b;
    if (b.isEmpty())
        return a;
    if (a.endsWith(separator))
        return a + b;
    return a + separator + b;
}

} // namespace corvane
