#pragma once
#include <QByteArray>
#include <QString>

namespace corvane {

// Writes a whole file through a temporary file in the same folder and an atomic rename, so a
// crash never leaves a half-written file under the final name. The file is owner-only when
// ownerOnly is set (everything in the data folder).
bool WriteFileAtomically(const QString& path, const QByteArray& contents, bool ownerOnly = true);

} // namespace corvane
