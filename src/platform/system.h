#pragma once
// Process and session services: interface language, priority, autostart at logon.

#include <QString>

namespace corvane::platform {

// The primary language of the user's interface language as the identifier numbering the
// program's language codes were made with (7 German, 10 Spanish, 12 French, ...); 9 (English)
// when unknown.
int SystemPrimaryLanguageId();

// Sets the process priority class: 0 idle, 1 normal, 2 high, 3 real-time. A raise the system
// refuses (no privilege) is ignored; other values change nothing. True when applied.
bool SetProcessPriorityClass(int priorityClass);

// Writes (enable) or removes the XDG autostart entry "<autostart>/<title>.desktop" whose Exec
// line is the quoted `executable` followed by `arguments`. False when the folder or the file
// cannot be written or removed.
bool SetAutostartEntry(bool enable, const QString& title, const QString& executable, const QString& arguments);
// The path of that entry.
QString AutostartEntryPath(const QString& title);

} // namespace corvane::platform
