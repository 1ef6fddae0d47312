/*
 * Builds ZIP archives for backups and extracts them on restore, on top of libzip.
 * ZipWriter::create opens the archive, addFile and addFolder queue entries, and close writes
 * everything. The progress and cancel callbacks that create registers on settings_ fire only while
 * close runs. For each entry, addFile checks the source first, then sets stored or deflated
 * compression, optional encryption, an NTFS time field and Unix permissions, and removes the entry
 * again if any of these fails. ZipReader::open sets a default password, and each extraction checks
 * the entry name with SafeRestorePath, writes through a temporary file, then restores permissions
 * and times from the same fields.
 */
#include "jobs/files/zipper.h"

#include "core/translation.h"
#include "jobs/files/safepath.h"
#include "platform/filesystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <vector>
#include <zip.h>

namespace corvane {

namespace {

// The extra-field id under which addFile stores the three file times and extractIndex reads them
// back.
constexpr zip_uint16_t kNtfsTimeField = 0x000A;
// The Unix file-type bits of a regular file, as the upper half of the external attributes
// carries them.
constexpr zip_uint32_t kUnixRegularFile = 0100000;
// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr std::int64_t kFileTimeEpochOffset = 116444736000000000LL;

// Little-endian writers and readers for the extra-field bytes. GetLe64 builds the value starting
// from the highest byte, so byte 0 ends up lowest.
void PutLe16(unsigned char* p, std::uint16_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void PutLe64(unsigned char* p, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}
std::uint64_t GetLe64(const unsigned char* p)
{
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}
std::uint16_t GetLe16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// For ns = -150, -150 / 100 truncates to -1 and the remainder -50 is negative, so ticks becomes
// -2, which is the floor of -1.5.
std::uint64_t ToFileTime(std::int64_t ns)
{
    // Rounded down to the 100-ns tick, before 1970 too.
    std::int64_t ticks = ns / 100;
    if (ns % 100 < 0)
        --ticks;
    return static_cast<std::uint64_t>(ticks + kFileTimeEpochOffset);
}
// The inverse returns nanoseconds in whole 100-ns steps, so digits below one tick that went into
// ToFileTime do not come back.
std::int64_t FromFileTime(std::uint64_t ft)
{
    return (static_cast<std::int64_t>(ft) - kFileTimeEpochOffset) * 100;
}

// Any value outside the four listed falls through to AES-256, the same as the ZipSettings default.
zip_uint16_t EncryptionOf(TZFCryptoAlgorithm method)
{
    switch (method) {
    case caPkzipClassic:
        return ZIP_EM_TRAD_PKWARE;
    case caAES_128:
        return ZIP_EM_AES_128;
    case caAES_192:
        return ZIP_EM_AES_192;
    case caAES_256:
        return ZIP_EM_AES_256;
    }
    return ZIP_EM_AES_256;
}

// clFastest maps to deflate level 1, clMax to 9, and every other level to 6. Entries at clNone are
// stored by addFile and never use this level.
zip_uint32_t DeflateLevel(TZFCompressionLevel level)
{
    switch (level) {
    case clFastest:
        return 1;
    case clMax:
        return 9;
    default:
        return 6;
    }
}

// libzip reports progress as a fraction from 0.0 to 1.0, scaled here to a whole percent. state is
// the writer's settings_, whose address stays fixed because ZipWriter cannot be copied.
void ProgressTrampoline(zip_t*, double progress, void* state)
{
    auto* settings = static_cast<ZipSettings*>(state);
    if (settings->onProgress)
        settings->onProgress(static_cast<int>(progress * 100.0));
}

// A non-zero return asks libzip to stop writing. When the settings carry no cancel flag, this
// never cancels.
int CancelTrampoline(zip_t*, void* state)
{
    const auto* flag = static_cast<const std::atomic<bool>*>(state);
    return flag && flag->load() ? 1 : 0;
}

QString ArchiveError(zip_t* archive) { return QString::fromLocal8Bit(zip_strerror(archive)); }

// mkpath also succeeds when the folder already exists, so only a real failure produces the
// message.
bool MakeParents(const QString& filePath, QString& error, const TextTranslator& tr)
{
    const QString parent = QFileInfo(filePath).path();
    if (QDir().mkpath(parent))
        return true;
    error = tr.Translate(QStringLiteral("Unable to create the directory:")) + u' ' + parent;
    return false;
}

} // namespace

QByteArray ArchivePasswordBytes(const QString& password) { return password.toLatin1(); }

// "zip;;rar" gives "*.zip" and "*.rar". addFile later compares only the part after the "*".
QStringList NoCompressionMasks(const QString& extensions)
{
    QStringList masks;
    for (const QString& piece : extensions.split(u';')) {
        if (!piece.isEmpty())
            masks.append(QStringLiteral("*.") + piece);
    }
    return masks;
}

// ---- writer ---------------------------------------------------------------------------------

ZipWriter::ZipWriter(ZipSettings settings) : settings_(std::move(settings)) {}

ZipWriter::~ZipWriter() { discard(); }

// Frees the unwritten archive without writing it. Because archive_ is cleared, a second call does
// nothing.
void ZipWriter::discard()
{
    if (archive_) {
        zip_discard(archive_);
        archive_ = nullptr;
    }
}

bool ZipWriter::create(const QString& path, QString& error)
{
    discard();
    int code = 0;
    // The old file is deleted before libzip opens the path, so no earlier archive stays there.
    QFile::remove(path);
    archive_ = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive_) {
        zip_error_t e;
        zip_error_init_with_code(&e, code);
        error = QString::fromLocal8Bit(zip_error_strerror(&e)) + u' ' + path;
        zip_error_fini(&e);
        return false;
    }
    path_ = path;
    // Progress is reported about every whole percent (precision 0.01). Both callbacks run only
    // while close writes the archive.
    zip_register_progress_callback_with_state(archive_, 0.01, ProgressTrampoline, nullptr, &settings_);
    // The const_cast only fits libzip's void pointer; CancelTrampoline just loads the flag. A null
    // cancel pointer is passed through and reads as never cancelled.
    zip_register_cancel_callback_with_state(archive_, CancelTrampoline, nullptr,
                                            const_cast<std::atomic<bool>*>(settings_.cancel));
    return true;
}

// Reports through onFailure when one is set and always returns false, so callers can return its
// result directly.
bool ZipWriter::failed(int code, const QString& message)
{
    if (settings_.onFailure)
        settings_.onFailure(code, message);
    return false;
}

bool ZipWriter::addFile(const QString& localPath, const QString& entryName)
{
    if (!archive_)
        return failed(kZipErrorOther, settings_.texts->Translate(QStringLiteral("The archive is not open.")));
    const QByteArray native = QFile::encodeName(localPath);
    // libzip opens the source only when the archive is written; opening it now catches the
    // file that cannot be read while it can still be left out alone.
    const platform::FileStatus st = platform::ReadableStatus(localPath);
    // A status error gives the code the program reads as a locked or unreadable source. Anything
    // that is not a regular file gets kZipErrorOther instead.
    if (st.error)
        return failed(kZipErrorCannotOpenSource, platform::ErrorText(st.error) + QStringLiteral(": ") + localPath);
    if (st.kind != platform::FileKind::File)
        return failed(kZipErrorOther, settings_.texts->Translate(QStringLiteral("Not a regular file:")) + u' ' + localPath);

    zip_error_t err;
    zip_error_init(&err);
    // Offset 0 with length -1 takes the whole file as it is when close reads it.
    zip_source_t* source = zip_source_file_create(native.constData(), 0, -1, &err);
    if (!source) {
        const QString text = QString::fromLocal8Bit(zip_error_strerror(&err));
        zip_error_fini(&err);
        return failed(kZipErrorCannotOpenSource, text + QStringLiteral(": ") + localPath);
    }
    zip_error_fini(&err);
    // ZIP_FL_OVERWRITE replaces an entry of the same name already added to this archive.
    const zip_int64_t index =
        zip_file_add(archive_, entryName.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
        // After a failed add the source still belongs to the caller and is freed here. After a
        // successful add the archive owns it.
        zip_source_free(source);
        return failed(kZipErrorOther, ArchiveError(archive_) + QStringLiteral(": ") + entryName);
    }
    const auto idx = static_cast<zip_uint64_t>(index);

    // clNone stores every entry. Otherwise, an entry is also stored when its last path segment
    // ends with a mask's suffix, compared case-insensitively: "Photo.JPG" matches "*.jpg".
    bool store = settings_.level == clNone;
    const QString baseName = entryName.section(u'/', -1);
    for (const QString& mask : settings_.noCompressionMasks) {
        if (baseName.endsWith(mask.mid(1), Qt::CaseInsensitive)) {
            store = true;
            break;
        }
    }
    bool ok = store ? zip_set_file_compression(archive_, idx, ZIP_CM_STORE, 0) == 0
                    : zip_set_file_compression(archive_, idx, ZIP_CM_DEFLATE, DeflateLevel(settings_.level)) == 0;
    // Encryption needs both the setting and a non-empty password. An enabled setting with an empty
    // password gives an unencrypted entry.
    if (ok && settings_.encrypt && !settings_.password.isEmpty())
        ok = zip_file_set_encryption(archive_, idx, EncryptionOf(settings_.method), settings_.password.constData()) == 0;
    if (ok) {
        // Field layout: four reserved zero bytes, attribute tag 1, its size 24, then the
        // last-write, access and change times as ToFileTime values. extractIndex accepts the field
        // only with this tag and at least this size.
        unsigned char field[32] = {};
        PutLe16(field + 4, 1);
        PutLe16(field + 6, 24);
        PutLe64(field + 8, ToFileTime(st.modifiedNs));
        PutLe64(field + 16, ToFileTime(st.accessedNs));
        PutLe64(field + 24, ToFileTime(st.changedNs));
        // The field is written to both the local and central headers; the reader looks only at the
        // central copy.
        ok = zip_file_extra_field_set(archive_, idx, kNtfsTimeField, ZIP_EXTRA_FIELD_NEW, field, sizeof field,
                                      ZIP_FL_LOCAL | ZIP_FL_CENTRAL) == 0
             && zip_file_set_external_attributes(archive_, idx, 0, ZIP_OPSYS_UNIX,
                                                 (kUnixRegularFile | st.permissions) << 16) == 0;
    }
    if (!ok) {
        // The error text is read before zip_delete, which may replace it. Deleting the entry keeps
        // a half-configured entry out of the written archive.
        const QString text = ArchiveError(archive_);
        zip_delete(archive_, idx);
        return failed(kZipErrorOther, text + QStringLiteral(": ") + entryName);
    }
    return true;
}

bool ZipWriter::addFolder(const QString& entryName)
{
    if (!archive_)
        return failed(kZipErrorOther, settings_.texts->Translate(QStringLiteral("The archive is not open.")));
    // "docs//" becomes "docs"; zip_dir_add adds a single trailing slash itself.
    QString name = entryName;
    while (name.endsWith(u'/'))
        name.chop(1);
    if (zip_dir_add(archive_, name.toUtf8().constData(), ZIP_FL_ENC_UTF_8) < 0) {
        // A folder entry that is already there is no failure.
        if (zip_name_locate(archive_, (name + u'/').toUtf8().constData(), 0) >= 0)
            return true;
        return failed(kZipErrorOther, ArchiveError(archive_) + QStringLiteral(": ") + entryName);
    }
    return true;
}

bool ZipWriter::close(QString& error)
{
    // Closing a writer that was never created, or is already closed, succeeds without touching any
    // file.
    if (!archive_)
        return true;
    // zip_close reads every source, compresses, encrypts, reports progress and honours cancel, so
    // read errors and a cancel show up here as a failure.
    if (zip_close(archive_) != 0) {
        // After a failed close libzip keeps the handle, so the message is taken first and discard
        // then frees it. The partial output file is removed.
        error = ArchiveError(archive_);
        discard();
        QFile::remove(path_);
        return false;
    }
    // A successful zip_close has already freed the handle, so only the pointer is cleared.
    archive_ = nullptr;
    // An archive without entries is not written by libzip; a backup still leaves one behind.
    if (!QFileInfo::exists(path_)) {
        // The array's unlisted bytes are zero-initialised, giving a fixed 22-byte body for an
        // archive with no entries.
        static const char kEmptyArchive[22] = {'P', 'K', 5, 6};
        QFile f(path_);
        if (!f.open(QIODevice::WriteOnly) || f.write(kEmptyArchive, sizeof kEmptyArchive) != sizeof kEmptyArchive) {
            error = f.errorString();
            return false;
        }
    }
    return true;
}

// ---- reader ---------------------------------------------------------------------------------

ZipReader::~ZipReader() { close(); }

void ZipReader::close()
{
    if (archive_) {
        zip_discard(archive_);
        archive_ = nullptr;
    }
}

bool ZipReader::open(const QString& path, const QByteArray& password, QString& error)
{
    close();
    int code = 0;
    archive_ = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!archive_) {
        zip_error_t e;
        zip_error_init_with_code(&e, code);
        error = QString::fromLocal8Bit(zip_error_strerror(&e)) + QStringLiteral(": ") + path;
        zip_error_fini(&e);
        return false;
    }
    // The default password applies to every encrypted entry opened later. An empty password sets
    // none.
    if (!password.isEmpty())
        zip_set_default_password(archive_, password.constData());
    return true;
}

QStringList ZipReader::entryNames() const
{
    QStringList names;
    if (!archive_)
        return names;
    const zip_int64_t n = zip_get_num_entries(archive_, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        // An entry whose name cannot be read still adds an empty string, so positions in the list
        // match entry indices.
        const char* name = zip_get_name(archive_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        names.append(name ? QString::fromUtf8(name) : QString());
    }
    return names;
}

bool ZipReader::extractEntry(const QString& entryName, const QString& outputRoot, QString& error)
{
    if (!archive_) {
        error = texts->Translate(QStringLiteral("The archive is not open."));
        return false;
    }
    // The look-up uses the exact name with flags 0, so a folder entry must be named with its
    // trailing "/".
    const zip_int64_t index = zip_name_locate(archive_, entryName.toUtf8().constData(), 0);
    if (index < 0) {
        error = texts->Translate(QStringLiteral("The archive holds no entry named")) + u' ' + entryName;
        return false;
    }
    return extractIndex(index, outputRoot, entryName, error);
}

bool ZipReader::extractAll(const QString& outputRoot, const QString& targetFolder, QString& error,
                           const std::function<void(const QString&, const QString&)>& onRefused)
{
    Q_UNUSED(outputRoot);
    if (!archive_) {
        error = texts->Translate(QStringLiteral("The archive is not open."));
        return false;
    }
    const zip_int64_t n = zip_get_num_entries(archive_, 0);
    // A refused name is reported and skipped, but the first entry that fails to extract ends the
    // loop. Entries written before it stay on disk.
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* raw = zip_get_name(archive_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        const QString name = raw ? QString::fromUtf8(raw) : QString();
        QString target;
        QString reason;
        // A folder entry's trailing "/" is removed before the check; extractIndex repeats the
        // check for the same name.
        if (!SafeRestorePath(targetFolder, name.endsWith(u'/') ? name.chopped(1) : name, target, reason, nullptr, *texts)) {
            if (onRefused)
                onRefused(name, reason);
            continue;
        }
        if (!extractIndex(i, targetFolder, name, error))
            return false;
    }
    return true;
}

bool ZipReader::extractIndex(std::int64_t index, const QString& outputRoot, const QString& relative, QString& error)
{
    const auto idx = static_cast<zip_uint64_t>(index);
    QString target;
    QString reason;
    // A name ending in "/" is a folder entry: only the folder is created and no data is read.
    const bool isFolder = relative.endsWith(u'/');
    if (!SafeRestorePath(outputRoot, isFolder ? relative.chopped(1) : relative, target, reason, nullptr, *texts)) {
        error = reason + u' ' + relative;
        return false;
    }
    if (isFolder) {
        if (!QDir().mkpath(target)) {
            error = texts->Translate(QStringLiteral("Unable to create the directory:")) + u' ' + target;
            return false;
        }
        return true;
    }
    if (!MakeParents(target, error, *texts))
        return false;

    zip_file_t* entry = zip_fopen_index(archive_, idx, 0);
    if (!entry) {
        error = ArchiveError(archive_) + QStringLiteral(": ") + relative;
        return false;
    }
    // Written under a temporary name and renamed into place: a failed extraction never leaves a
    // truncated file under the real name.
    const QString partial = target + QStringLiteral(".corvane-part");
    (void)platform::RemoveFile(partial);
    platform::OutputFile out(partial);
    if (!out.isOpen()) {
        error = platform::ErrorText(out.openError()) + QStringLiteral(": ") + target;
        zip_fclose(entry);
        return false;
    }
    // Data is read in 1 MiB blocks, and cancel is checked before every block, so a cancel is
    // noticed within one block.
    std::vector<char> buffer(1 << 20);
    bool ok = true;
    for (;;) {
        if (cancel && cancel->load()) {
            error = texts->Translate(QStringLiteral("The operation was cancelled."));
            ok = false;
            break;
        }
        const zip_int64_t got = zip_fread(entry, buffer.data(), buffer.size());
        if (got < 0) {
            error = QString::fromLocal8Bit(zip_file_strerror(entry)) + QStringLiteral(": ") + relative;
            ok = false;
            break;
        }
        // zip_fread returns 0 at the end of the entry's data, which ends the copy normally.
        if (got == 0)
            break;
        if (const std::error_code e = out.write(buffer.data(), got)) {
            error = platform::ErrorText(e) + QStringLiteral(": ") + target;
            ok = false;
            break;
        }
    }
    zip_fclose(entry);

    if (ok) {
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        // Unix permissions come from the upper 16 bits of the external attributes, masked to the
        // permission bits so the file-type bits are dropped. Entries from other systems, or with
        // no Unix bits, get 0644.
        if (zip_file_get_external_attributes(archive_, idx, 0, &opsys, &attributes) == 0 && opsys == ZIP_OPSYS_UNIX
            && (attributes >> 16) != 0)
            (void)out.setPermissions((attributes >> 16) & platform::kAllPermissionBits);
        else
            (void)out.setPermissions(0644);
        zip_uint16_t length = 0;
        const zip_uint8_t* field =
            zip_file_extra_field_get_by_id(archive_, idx, kNtfsTimeField, 0, &length, ZIP_FL_CENTRAL);
        // The NTFS field is used only with tag 1 and at least 24 bytes of times. Its access time
        // (offset 16) and last-write time (offset 8) are passed to setTimes in that order.
        if (field && length >= 32 && GetLe16(field + 4) == 1 && GetLe16(field + 6) >= 24) {
            (void)out.setTimes(FromFileTime(GetLe64(field + 16)), FromFileTime(GetLe64(field + 8)));
        } else {
            zip_stat_t st;
            zip_stat_init(&st);
            // Without that field, the entry's own modification time, in whole seconds, is used for
            // both times.
            if (zip_stat_index(archive_, idx, 0, &st) == 0 && (st.valid & ZIP_STAT_MTIME)) {
                const std::int64_t modified = static_cast<std::int64_t>(st.mtime) * 1000000000LL;
                (void)out.setTimes(modified, modified);
            }
        }
    }
    // A close error counts only if nothing failed before, so the first error message is kept.
    if (const std::error_code e = out.close(); e && ok) {
        error = platform::ErrorText(e) + QStringLiteral(": ") + target;
        ok = false;
    }
    if (ok) {
        // Renaming into the real name comes last, after the data, permissions and times are in
        // place.
        if (const std::error_code e = platform::Rename(partial, target)) {
            error = platform::ErrorText(e) + QStringLiteral(": ") + target;
            ok = false;
        }
    }
    // Any failure, including a cancel, removes the temporary file, so the target name never holds
    // partial data.
    if (!ok)
        (void)platform::RemoveFile(partial);
    return ok;
}

} // namespace corvane
