/*
 * Writes a whole file through QSaveFile, which replaces the target only on commit; a short write
 * cancels it, so any earlier file stays untouched.
 */
#include "core/fileio.h"

#include <QSaveFile>

namespace corvane {

bool WriteFileAtomically(const QString& path, const QByteArray& contents, bool ownerOnly)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    if (ownerOnly)
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (f.write(contents) != contents.size()) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

} // namespace corvane
