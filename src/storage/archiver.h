#pragma once
// What the storage operations need from the ZIP archiver of a files-and-folders run. The
// backup run owns the implementation (libzip) and hands it to the connected job; the storage
// layer only asks it to add entries or to pack one file on its own.

#include <QString>

namespace corvane {

struct [[nodiscard]] ArchiveOutcome {
    // The archiver's failure mark: a source could not be packed (its own handler has already
    // written the line for it, or stayed silent for a locked file when that is wanted).
    bool failed = false;
    // The text of an unexpected failure that no handler reported; the caller logs it.
    QString raised;
    bool ok() const { return !failed && raised.isEmpty(); }
};

class JobArchiver {
public:
    virtual ~JobArchiver() = default;

    // Adds a local file to the open job archive under entryName ("/" separators).
    virtual ArchiveOutcome addFile(const QString& localPath, const QString& entryName) = 0;
    // Adds a folder entry to the open job archive.
    virtual ArchiveOutcome addFolder(const QString& entryName) = 0;
    // Packs one local file into a new archive at zipPath (replacing one there) and closes it.
    // On failure nothing is left at zipPath.
    virtual ArchiveOutcome packSingleFile(const QString& localPath, const QString& zipPath) = 0;
};

} // namespace corvane
