#include "jobs/files/statelists.h"

#include "core/fileio.h"

#include <QFile>
#include <cstdio>

namespace corvane {

bool SaveListFile(const QString& path, const QStringList& lines)
{
    QByteArray out("\xEF\xBB\xBF");
    for (const QString& line : lines) {
        out += line.toUtf8();
        out += "\r\n";
    }
    return WriteFileAtomically(path, out, false);
}

bool LoadListFile(const QString& path, QStringList& lines)
{
    lines.clear();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return false;
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    qsizetype start = 0;
    while (start < data.size()) {
        qsizetype end = data.indexOf('\n', start);
        if (end < 0)
            end = data.size();
        qsizetype stop = end;
        if (stop > start && data.at(stop - 1) == '\r')
            --stop;
        lines.append(QString::fromUtf8(data.constData() + start, stop - start));
        start = end + 1;
    }
    return true;
}

void ListIndex::rebuild(const QStringList& list)
{
    index_.clear();
    index_.reserve(list.size());
    for (qsizetype i = 0; i < list.size(); ++i)
        if (!index_.contains(list.at(i)))
            index_.insert(list.at(i), i);
}

QString FileTimeText(const struct timespec& mtime)
{
    struct tm local {};
    const time_t seconds = mtime.tv_sec;
    localtime_r(&seconds, &local);
    char buffer[48];
    const int n = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d:%03d", local.tm_year + 1900,
                                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                                static_cast<int>(mtime.tv_nsec / 1000000));
    return QString::fromLatin1(buffer, n);
}

} // namespace corvane
