/*
 * Formats sizes and stamps for logs, joins log paths from root, job and file name, and writes log
 * line files through WriteFileAtomically; captions and entries swap ";" and ":" in both
 * directions.
 */
#include "core/logtext.h"

#include "core/fileio.h"

#include <QDir>
#include <QLocale>
#include <QRegularExpression>

namespace corvane {

namespace {

bool EndsWithSeparator(const QString& s)
{
    return s.endsWith(QLatin1Char('/')) || s.endsWith(QDir::separator());
}

} // namespace

QString SizeText(qint64 bytes)
{
    static const char* const kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB", "ZB"};
    const double count = bytes < 0 ? 0.0 : static_cast<double>(bytes);
    // n counts units from KB and steps up while the count exceeds 1024 of the current unit,
    // stopping at ZB: 500 bytes stay in KB (0.488…, shown "0.49 KB"), while 1572864 bytes pass
    // 1048576 once and give 1.5 MB.
    int n = 1;
    double unit = 1024.0;
    // The smallest n for which the count does not exceed 1024^(n+1).
    while (n < 7 && count > unit * 1024.0) {
        ++n;
        unit *= 1024.0;
    }
    QLocale locale = QLocale::system();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    QString text = locale.toString(count / unit, 'f', 2);
    const QString point = locale.decimalPoint();
    // Two fixed decimals give texts such as "1.50" or "1.00": trailing zeros go first, then a bare
    // decimal point, so these become "1.5" and "1".
    if (text.contains(point)) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(point))
            text.chop(point.size());
    }
    return text + QLatin1Char(' ') + QLatin1String(kUnits[n - 1]);
}

QString FileStampText(const QDateTime& when)
{
    return when.toString(QStringLiteral("yyyy-MM-dd HH;mm;ss"));
}

QString GetLogFilePath(const QString& root, const QString& jobName, const QString& fileName)
{
    QString path = root;
    if (!path.isEmpty() && !EndsWithSeparator(path))
        path += QLatin1Char('/');
    path += jobName;
    if (fileName.isEmpty())
        return path;
    if (!path.isEmpty() && !EndsWithSeparator(path))
        path += QLatin1Char('/');
    return path + fileName;
}

QString HistoryViewFilePath(const QString& logRoot, const QString& jobName)
{
    // The empty job name leaves the root with one separator, so root "logs" gives "logs/history -
    // X.txt".
    return GetLogFilePath(logRoot, QString(), QStringLiteral("history - ") + jobName + QStringLiteral(".txt"));
}

bool WriteLogLinesFile(const QString& path, const QStringList& lines)
{
    QByteArray bytes("\xEF\xBB\xBF");
    for (const QString& line : lines) {
        bytes += line.toUtf8();
        bytes += "\r\n";
    }
    return WriteFileAtomically(path, bytes, /*ownerOnly=*/false);
}

QString WriteHistoryViewFile(const QString& logRoot, const QString& jobName, const QStringList& history)
{
    // A failed mkpath is not checked here; it shows up as a failed write and so as an empty
    // result.
    QDir().mkpath(logRoot);
    const QString path = HistoryViewFilePath(logRoot, jobName);
    return WriteLogLinesFile(path, history) ? path : QString();
}

QString LogEntryCaption(const QString& entry)
{
    QString caption = entry;
    return caption.replace(QLatin1Char(';'), QLatin1Char(':'));
}

QString LogCaptionToEntry(const QString& caption)
{
    QString entry = caption;
    return entry.replace(QLatin1Char(':'), QLatin1Char(';'));
}

} // namespace corvane
