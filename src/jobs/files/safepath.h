#pragma once
// Where a restore may write. Whatever a list file, an archive entry or a storage job file says,
// nothing lands outside the output folder the user chose.

#include "core/translation.h"
#include <QSet>
#include <QString>

namespace corvane {

// Joins root and a relative path from a backup. Refuses (false, reason set) an empty path, an
// absolute path, a drive or root prefix ("C:", "\\server"), any "." or ".." component (either
// separator counts), a NUL, and a path whose existing part below root passes through a
// symbolic link. On success out is root + "/" + relative.
// verifiedFolders, when given, remembers the folders below root already found to be real
// folders, so a restore of many files in one folder looks at it once.
bool SafeRestorePath(const QString& root, const QString& relative, QString& out, QString& reason,
                     QSet<QString>* verifiedFolders = nullptr, const TextTranslator& tr = UntranslatedTexts());

} // namespace corvane
