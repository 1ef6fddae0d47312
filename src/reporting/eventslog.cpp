#include "reporting/eventslog.h"

#include <QDateTime>
#include <QLocale>
#include <mutex>

namespace corvane {

namespace {

struct EventsLogQueue {
    std::mutex lock;
    QStringList lines;
};

EventsLogQueue& queue()
{
    static EventsLogQueue q;
    return q;
}

} // namespace

QString DateTimeStampText(const QDateTime& when)
{
    const QLocale locale = QLocale::system();
    return locale.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(when.time(), QLocale::LongFormat);
}

void AddToEventsLog(const QString& text)
{
    const QString line = DateTimeStampText(QDateTime::currentDateTime()) + QStringLiteral(": ") + text;
    EventsLogQueue& q = queue();
    std::lock_guard guard(q.lock);
    q.lines.append(line);
}

QStringList FlushEventsLog()
{
    EventsLogQueue& q = queue();
    std::lock_guard guard(q.lock);
    QStringList out;
    out.swap(q.lines);
    return out;
}

} // namespace corvane
