#pragma once
// The process-wide events log: any thread appends a stamped line; the window's tick (or the
// headless front end) drains the queue.

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace corvane {

// Appends "<date-time stamp>: <text>" under the queue's lock.
void AddToEventsLog(const QString& text);

// Moves every queued line out, in order, and clears the queue.
QStringList FlushEventsLog();

// The date-time stamp of events-log and history lines: the locale's short date, a blank, the
// long time.
QString DateTimeStampText(const QDateTime& when);

} // namespace corvane
