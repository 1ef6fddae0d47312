#pragma once
// ZIP archives of files-and-folders backups, on libzip: one archive per file or one per backup,
// optional traditional PKWARE or WinZip AES encryption, four levels, extensions stored without
// compression. Entry names always use "/"; every entry carries its last-write time to the
// millisecond (an NTFS time field) so a restore gives files their times back exactly.
//
// libzip reads the sources while the archive is closed, so a file that cannot be opened is
// caught when it is added (the failure the program treats as a locked file) and the whole
// archive is written by close(), which reports progress and honours cancel.

#include "core/translation.h"
#include "jobs/files/job_files.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>

struct zip;

namespace corvane {

// The failure code the program reads as "the source file could not be opened" (a locked file).
inline constexpr int kZipErrorCannotOpenSource = 12;
inline constexpr int kZipErrorOther = 1;

// A password as the archives use it: the same reduction at backup and at restore, so a
// character the 8-bit code page cannot hold turns into "?" both ways.
QByteArray ArchivePasswordBytes(const QString& password);

// The "*.ext" masks of a ";"-separated extension text; empty pieces give no mask, the others are
// taken as they are (blanks included).
QStringList NoCompressionMasks(const QString& extensions);

struct ZipSettings {
    bool encrypt = false;
    QByteArray password;
    TZFCryptoAlgorithm method = caAES_256;
    TZFCompressionLevel level = clNormal;
    QStringList noCompressionMasks;
    // Failure of one source (code, message); the file is left out of the archive.
    std::function<void(int code, const QString& message)> onFailure;
    // Overall progress 0..100 while the archive is written.
    std::function<void(int percent)> onProgress;
    const std::atomic<bool>* cancel = nullptr;
    const TextTranslator* texts = &UntranslatedTexts(); // the run's language
};

class ZipWriter {
public:
    explicit ZipWriter(ZipSettings settings);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Starts a new archive at path (an existing file there is replaced when close succeeds).
    bool create(const QString& path, QString& error);
    // Adds a local file as entryName. False (and onFailure) when it cannot be read.
    bool addFile(const QString& localPath, const QString& entryName);
    // Adds a folder entry ("name/").
    bool addFolder(const QString& entryName);
    // Writes the archive. False on any failure or cancel; nothing is left at the path then.
    bool close(QString& error);
    bool isOpen() const { return archive_ != nullptr; }
    void discard();

private:
    bool failed(int code, const QString& message);

    ZipSettings settings_;
    zip* archive_ = nullptr;
    QString path_;
};

// Reads archives for a restore. Entry names are checked before anything is written: only
// relative names that stay inside the output folder are extracted.
class ZipReader {
public:
    ZipReader() = default;
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    bool open(const QString& path, const QByteArray& password, QString& error);
    void close();
    bool isOpen() const { return archive_ != nullptr; }

    // Extracts one entry into outputRoot (the entry name is its path below the root).
    bool extractEntry(const QString& entryName, const QString& outputRoot, QString& error);
    // Extracts every entry below targetFolder (itself inside outputRoot). Unsafe names are
    // reported through onRefused and skipped; other failures end the extraction.
    bool extractAll(const QString& outputRoot, const QString& targetFolder, QString& error,
                    const std::function<void(const QString& entry, const QString& reason)>& onRefused);
    QStringList entryNames() const;
    const std::atomic<bool>* cancel = nullptr;
    const TextTranslator* texts = &UntranslatedTexts(); // the run's language

private:
    bool extractIndex(std::int64_t index, const QString& outputRoot, const QString& relative, QString& error);

    zip* archive_ = nullptr;
};

} // namespace corvane
