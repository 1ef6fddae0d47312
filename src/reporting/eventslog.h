#pragma once
// The process-wide events log: any thread appends a stamped line; the window's tick (or the
// headless front end) drains the queue.

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace corvane {

class Clock;

// Appends "<date-time stamp>: <text>" under the queue's lock.
void AddToEventsLog(const QString& text);
void AddToEventsLog(const QString& text, const Clock& clock);

// Moves every queued line out, in order, and clears the queue.
QStringList FlushEventsLog();

// The date-time stamp of events-log and history lines: the locale's short date, a blank, the
// long time.
QString DateTimeStampText(const QDateTime& when);

// The lines the window shows: flushed lines are appended in order, then the oldest are dropped
// while more than maxLines remain (a negative maximum keeps nothing, like 0).
class EventsLogPane {
public:
    explicit EventsLogPane(int maxLines) : maxLines_(maxLines) {}
    void setMaxLines(int maxLines);
    // Appends lines and trims; returns how many lines were dropped from the front.
    int append(const QStringList& lines);
    // Drains the process-wide queue into the pane.
    int flush() { return append(FlushEventsLog()); }
    const QStringList& lines() const { return lines_; }

private:
    int trim();
    int maxLines_;
    QStringList lines_;
};

} // namespace corvane
