#pragma once
// The per-user folders the program keeps its state in, and the executable's own folder.

#include <QString>

namespace corvane::platform {

// The user's application-data folder (XDG data home); the data folder is this + "/" + title.
QString ApplicationDataFolder();
// The user's documents folder; the default log folder is this + "/" + title.
QString DocumentsFolder();
// The system temporary folder, without a trailing separator.
QString TemporaryFolder();
// The folder of the running executable (transl.dt, mcs.dt and the seed file ship there).
QString ExecutableFolder();
// The running executable's full path.
QString ExecutablePath();

} // namespace corvane::platform
