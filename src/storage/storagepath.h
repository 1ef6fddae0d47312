#pragma once
// A place on a storage, relative to the destination root: a list of checked names, written with
// "/" whatever the storage. Every name is checked once, when the value is built, so a name read
// from a storage (a listing, a list file of an earlier backup) cannot step outside the root or
// smuggle a separator or a command break into what a backend sends.

#include "core/status.h"
#include "core/translation.h"

#include <QHashFunctions>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace corvane {

// Success when `name` may stand as one segment: not empty, not "." or "..", no "/" or "\",
// no NUL or other control character.
// Refusals are worded by `tr` (the run's language).
Status CheckStorageName(QStringView name, const TextTranslator& tr = UntranslatedTexts());

class StoragePath {
public:
    // The destination root itself.
    StoragePath() = default;

    // "a/b/c" (the root for an empty text); refuses a leading or doubled "/" and any bad name.
    static Result<StoragePath> parse(QStringView relativeText, const TextTranslator& tr = UntranslatedTexts());

    Result<StoragePath> child(QStringView name, const TextTranslator& tr = UntranslatedTexts()) const;
    // The folder holding this path; the root is its own parent.
    StoragePath parent() const;
    // The last name; empty for the root.
    QString name() const { return segments_.isEmpty() ? QString() : segments_.last(); }
    const QStringList& segments() const { return segments_; }
    QString text() const { return segments_.join(QLatin1Char('/')); }
    bool isRoot() const { return segments_.isEmpty(); }
    // True when `other` is this path or lies below it.
    bool contains(const StoragePath& other) const;

    friend bool operator==(const StoragePath&, const StoragePath&) = default;
    friend size_t qHash(const StoragePath& p, size_t seed = 0) { return qHash(p.segments_, seed); }

private:
    explicit StoragePath(QStringList segments) : segments_(std::move(segments)) {}

    QStringList segments_;
};

// The part of `text` below `root`, both spelled as the job kinds spell storage paths (the
// destination root followed by "/" and names). A trailing "/" names the same place. Text that
// is not `root` or below it is refused: this is where a path stops being able to leave the
// destination.
Result<StoragePath> StoragePathBelow(QStringView root, QStringView text, const TextTranslator& tr = UntranslatedTexts());

// Every file on its way to its final name ends with this, whoever writes it: the storage
// uploads and downloads, and the archive extraction of a restore.
inline constexpr QStringView kPartialSuffix = u".corvane-part";

// A fresh name for the bytes on their way to a file in the same folder: hidden, unique per
// call, ending in kPartialSuffix, and short whatever the final name's length.
QString PartialFileName();

} // namespace corvane
