#pragma once
// The small texts that run logs, history and the log folders are made of. Pure functions: every
// moment is passed in, so a clock decides what "now" is.

#include "core/datetime.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace corvane {

// A byte count with the unit that keeps the number at most 1024, never smaller than KB
// ("0.49 KB", "1 KB", "1.5 MB"), at most two decimals, no trailing zeros, the locale's decimal
// separator. Negative counts are shown as 0 KB.
QString SizeText(qint64 bytes);

// "yyyy-mm-dd hh;nn;ss": names run-log files, so no colons.
QString FileStampText(const QDateTime& when);

// root + jobName + fileName with one separator between parts (none added where the left part
// already ends in one). An empty fileName gives the per-job log folder.
QString GetLogFilePath(const QString& root, const QString& jobName, const QString& fileName);

// "history - NAME.txt" directly in the log root.
QString HistoryViewFilePath(const QString& logRoot, const QString& jobName);

// Lines as UTF-8 with a byte-order mark, each ended by CR LF; written through a temporary file
// so a crash never leaves half a log. Log files are the user's documents: not owner-only.
bool WriteLogLinesFile(const QString& path, const QStringList& lines);

// Rewrites the history view file from the history lines; returns its path, or an empty
// string when it could not be written.
QString WriteHistoryViewFile(const QString& logRoot, const QString& jobName, const QStringList& history);

// The log-menu caption of a LogList entry (";" shown as ":") and back.
QString LogEntryCaption(const QString& entry);
QString LogCaptionToEntry(const QString& caption);

// The run separator line.
inline const QString kRunSeparator = QStringLiteral("-----------------------------");

} // namespace corvane
