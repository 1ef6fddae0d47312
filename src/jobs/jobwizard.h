#pragma once
// The checks and defaults of the job wizards, shared by the desktop wizards and the command
// line, so both refuse the same settings with the same messages.

#include "model/job.h"
#include "core/options.h"

#include <QString>
#include <QStringList>

namespace corvane {

// The extension rule: blanks removed, lower case, one leading and one trailing ";" dropped.
QString NormaliseExtensions(const QString& text);
// Normalises `text` in place; empty when it passes, else the warning to show.
QString CheckExtensions(QString& text, const TextTranslator& tr);

// Empty when no two folders and no two files among the sources share their last path
// component; otherwise the second item's path, a line break and the first one's.
QString GetDuplicatedNamesOfFoldersOrFiles(const QStringList& sources);

// What a wizard opened for a new job starts with (its cleared controls).
void ApplyNewJobDefaults(TJob& job, const TOptions& options);

// "hh:nn:ss" with two digits each, or empty when `text` is no time of day.
QString NormaliseTimeTableEntry(const QString& text);

struct TWizardCheckResult {
    QStringList warnings; // shown, then the wizard goes on
    QString refusal;      // the first check that keeps the wizard on its page; empty: accepted
    bool ok() const { return refusal.isEmpty(); }
};

// The Next checks of every page in page order, then the Save checks, on a job's settings.
// Like the wizard, it rewrites the extension texts to their normal form and switches
// compression off for a mirror.
TWizardCheckResult CheckJobSettings(TJob& job, const TOptions& options);

} // namespace corvane
