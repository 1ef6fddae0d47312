#include "reporting/eventslog.h"

#include "core/clock.h"
#include "reporting/logtext.h"

#include <QDateTime>
#include <QLocale>
#include <algorithm>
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
    return locale.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ') + RunLogTimeStampText(when);
}

void AddToEventsLog(const QString& text, const Clock& clock)
{
    // The stamp is made outside the lock: the lock guards the queue only.
    const QString line = DateTimeStampText(clock.now()) + QStringLiteral(": ") + text;
    EventsLogQueue& q = queue();
    std::lock_guard guard(q.lock);
    q.lines.append(line);
}

void AddToEventsLog(const QString& text) { AddToEventsLog(text, systemClock()); }

QStringList FlushEventsLog()
{
    EventsLogQueue& q = queue();
    std::lock_guard guard(q.lock);
    QStringList out;
    out.swap(q.lines);
    return out;
}

void EventsLogPane::setMaxLines(int maxLines)
{
    maxLines_ = maxLines;
    trim();
}

int EventsLogPane::append(const QStringList& lines)
{
    lines_.append(lines);
    return trim();
}

int EventsLogPane::trim()
{
    const qsizetype keep = std::max(0, maxLines_);
    const qsizetype drop = std::max<qsizetype>(0, lines_.size() - keep);
    lines_.remove(0, drop);
    return static_cast<int>(drop);
}

} // namespace corvane
