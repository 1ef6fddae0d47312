#pragma once
// Small path and text helpers shared by the storage, backup and report code.

#include "core/datetime.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace corvane {

// The extended-length form of a long path: unchanged while shorter than 247 characters for a
// directory or 260 for a file; otherwise a path beginning with "\\" has every "\\" replaced by
// "\\?\UNC\", any other gets "\\?\" in front. Pure text; only a Windows file layer applies it.
QString ToLongPath(const QString& path, bool isDirectory);

// Size of an existing regular file, or -1 when it does not exist or cannot be examined.
std::int64_t LocalFileSize(const QString& path);

// The part of a "/"-separated storage path before its last "/"; unchanged without "/";
// an empty result becomes "/".
QString RemoteParentPath(const QString& path);

// t as "yyyy-mm-dd hh:nn:ss:zzz" (the list files' stamp).
QString TimeStampText(TDateTime t);

// Joins two path parts with `separator`: b when a is empty or b is absolute; a when b is empty;
// otherwise a + separator + b without doubling a separator a already ends with. nullopt when
// either part holds a character no path may hold (a NUL, or on Windows-style paths any of
// <>"|?* or a control character), so the caller fails that step.
std::optional<QString> Combine(const QString& a, const QString& b, QChar separator = QChar(u'/'));

} // namespace corvane
