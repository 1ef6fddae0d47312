/*
 * Implements the storage backend for destinations that are folders of this computer: every
 * StoragePath is joined onto one root folder and handed to Qt file classes and platform calls.
 * System errors are turned into status codes through CodeOf, so the generic Storage layer can
 * choose retries and clean-up by code rather than by text. A move falls back to copy-then-delete
 * when a rename crosses volumes, and tree removal opens permissions and tries again when the first
 * recursive removal fails. A subclass keeps a network share connected for as long as its backend
 * lives, and two connect factories, registered under the disk and network destination types, build
 * the backends after checking that their folder exists.
 */
#include "storage/local_backend.h"

#include "core/paths.h"
#include "core/translation.h"
#include "platform/filesystem.h"
#include "platform/netconnection.h"
#include "storage/localcopy.h"
#include "storage/registry.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <system_error>

namespace corvane {

namespace {

// Maps system error conditions onto the status codes the storage layer acts on; for example a full
// disk counts as Refused, like a permission error, and not_a_directory (a file where a folder was
// expected in the path) counts as NotFound. Any condition not listed here becomes Failed.
StatusCode CodeOf(const std::error_code& error)
{
    if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory)
        return StatusCode::NotFound;
    if (error == std::errc::file_exists || error == std::errc::directory_not_empty)
        return StatusCode::AlreadyExists;
    if (error == std::errc::device_or_resource_busy)
        return StatusCode::Busy;
    if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted ||
        error == std::errc::read_only_file_system || error == std::errc::no_space_on_device)
        return StatusCode::Refused;
    return StatusCode::Failed;
}

// Builds one line such as "Cannot rename /mnt/b/x: <system text>", with the code that CodeOf picks
// for the error.
Status SystemError(const QString& what, const QString& path, const std::error_code& error)
{
    return {CodeOf(error), QStringLiteral("%1 %2: %3").arg(what, path, platform::ErrorText(error))};
}

// Qt calls such as QDir::mkpath report only true or false, so their failures are given a chosen
// errc here and still go through SystemError, which then decides the status code.
std::error_code Errc(std::errc e) { return std::make_error_code(e); }

// The NotFound status that writeFile and readFile return when the source file is not there.
Status FileMissing(const TextTranslator& tr)
{
    return {StatusCode::NotFound, tr.Translate(QStringLiteral("The file does not exist."))};
}

// True when the file exists and its owner may not write it (the read-only attribute here).
bool IsReadOnlyFile(const QString& path)
{
    const platform::FileStatus st = platform::Status(path);
    // A missing path or a folder is never read-only here, so makeReplaceable leaves those alone.
    return st.kind == platform::FileKind::File && !(st.permissions & platform::kOwnerWrite);
}

// Gives the owner write permission back (clearing the read-only attribute).
Status ClearReadOnlyAttribute(const QString& path)
{
    const platform::FileStatus st = platform::Status(path);
    // When the status cannot be read, that error is returned as it is, rather than setting
    // permissions built from an unknown mode.
    std::error_code e = st.error;
    if (!e)
        e = platform::SetPermissions(path, st.permissions | platform::kOwnerWrite);
    if (e)
        return SystemError(QStringLiteral("Cannot remove the read-only attribute of"), path, e);
    return Status::success();
}

Status FromCopy(const CopyOutcome& c)
{
    // Only cancellation keeps its own code and every other copy failure becomes Failed; writeFile
    // maps each CopyStatus separately instead.
    return {c.status == CopyStatus::Cancelled ? StatusCode::Cancelled : StatusCode::Failed, c.error};
}

// Copies a folder tree for a move between volumes; the caller removes the source afterwards.
Status CopyTree(const QString& from, const QString& to)
{
    // mkpath also creates missing parents; its bare false is reported as io_error, which CodeOf
    // turns into Failed.
    if (!QDir().mkpath(to))
        return SystemError(QStringLiteral("Cannot create the directory"), to, Errc(std::errc::io_error));
    // Hidden and system entries are included because moveEntry removes the whole source tree
    // afterwards; an entry left out of the copy would be lost.
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        const QString target = to + QLatin1Char('/') + entry.fileName();
        // A link to a folder is recreated as a link and never copied into, so a link pointing back
        // up the tree cannot make the recursion endless.
        if (entry.isDir() && !entry.isSymLink()) {
            if (Status s = CopyTree(entry.filePath(), target); !s)
                return s;
        } else if (entry.isSymLink()) {
            // The new link is made with the target as QFileInfo::symLinkTarget reports it, which
            // is an absolute path.
            if (!QFile::link(entry.symLinkTarget(), target))
                return SystemError(QStringLiteral("Cannot create the link"), target, Errc(std::errc::io_error));
        } else if (const CopyOutcome c = CopyToNewFile(entry.filePath(), target, {}); !c.ok()) {
            return FromCopy(c);
        }
    }
    return Status::success();
}

Status RemoveTreeAt(const TextTranslator& tr, const QString& path)
{
    // Links are not followed here, so a path that is itself a link counts as existing even when
    // what it points at is gone.
    const platform::FileStatus st = platform::Status(path, platform::Links::DontFollow);
    if (!st.exists())
        return {StatusCode::NotFound, tr.Translate(QStringLiteral("The directory does not exist:")) + QLatin1Char(' ') + path};
    // Read-only entries inside must not stop the removal, as on the destination they are ours.
    QDir dir(path);
    // Plain recursive removal comes first; only when it fails are owner permissions opened to 0700
    // on every entry and on the folder, and the removal tried once more. Errors from setting
    // permissions are ignored, since the second removal decides the result.
    if (!dir.removeRecursively()) {
        QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            (void)platform::SetPermissions(it.next(), 0700);
        (void)platform::SetPermissions(path, 0700);
        if (!QDir(path).removeRecursively())
            return SystemError(QStringLiteral("Cannot remove the directory"), path, Errc(std::errc::permission_denied));
    }
    return Status::success();
}

QDateTime Utc(std::int64_t nanoseconds)
{
    // Integer division drops the part below a millisecond; for example 1500000 ns becomes 1 ms
    // after the epoch, in UTC.
    return QDateTime::fromMSecsSinceEpoch(nanoseconds / 1000000, Qt::UTC);
}

} // namespace

LocalBackend::LocalBackend(QString root) : root_(std::move(root))
{
    // Trailing slashes are chopped so absolute() can add exactly one, while a lone "/" is kept:
    // "/mnt/b//" becomes "/mnt/b" and "/" stays "/".
    while (root_.size() > 1 && root_.endsWith(QLatin1Char('/')))
        root_.chop(1);
}

QString LocalBackend::absolute(const StoragePath& path) const
{
    // The root path maps to the root folder itself; any other path joins with a single slash, so
    // for a path whose text is "x" the root "/mnt/b" gives "/mnt/b/x" and the root "/" gives "/x".
    if (path.isRoot())
        return root_;
    return (root_ == QLatin1String("/") ? root_ : root_ + QLatin1Char('/')) + path.text();
}

BackendCapabilities LocalBackend::capabilities() const
{
    // These flags let Storage use the single-step operations: makeFolder creates parents through
    // mkpath, removeTreeAtOnce removes a whole tree, and a failed moveEntry is not retried by
    // deleting the target first.
    BackendCapabilities c;
    c.localFileSystem = true;
    c.recursiveCreate = true;
    c.treeRemoval = true;
    c.replacingMove = true;
    return c;
}

BackendWording LocalBackend::wording() const
{
    return {QStringLiteral("Copying the file:"), QStringLiteral("Copying the file:"), QStringLiteral("Removing the full directory:")};
}

Result<WriteReport> LocalBackend::writeFile(const QString& localPath, const StoragePath& target, const TransferOptions& options)
{
    // Opening the source tells a missing file apart; no separate look beforehand on the hot path.
    const CopyOutcome c = CopyToNewFile(localPath, absolute(target), options);
    switch (c.status) {
    case CopyStatus::Ok:
        // The copy routine has checked the written size against what it copied.
        return WriteReport{c.bytes, c.bytes};
    case CopyStatus::SourceMissing:
        return FileMissing(texts());
    // A source the system refuses to read is reported as Busy, the code a locked file gets, and
    // putThroughPartial treats Busy as nothing to tidy.
    case CopyStatus::SourceUnreadable:
        return Status(StatusCode::Busy, c.error);
    // Read failures of the source become Damaged and failures on the target become Refused, so a
    // failing destination can be told apart from a bad source.
    case CopyStatus::SourceFailed:
        return Status(StatusCode::Damaged, c.error);
    case CopyStatus::TargetFailed:
        return Status(StatusCode::Refused, c.error);
    case CopyStatus::Cancelled:
        return Status(StatusCode::Cancelled, c.error);
    }
    // Reached only for a status value outside the enumeration.
    return Status(StatusCode::Failed, c.error);
}

Status LocalBackend::readFile(const StoragePath& source, const QString& localPath, const TransferOptions& options)
{
    const QString from = absolute(source);
    // A missing entry or a folder gives the NotFound message up front, rather than a copy error.
    if (!QFileInfo(from).isFile())
        return FileMissing(texts());
    const CopyOutcome c = CopyToNewFile(from, localPath, options);
    // Checked again in case the file disappears between the look above and the copy.
    if (c.status == CopyStatus::SourceMissing)
        return FileMissing(texts());
    return c.ok() ? Status::success() : FromCopy(c);
}

Status LocalBackend::moveEntry(const StoragePath& from, const StoragePath& to)
{
    const QString oldPath = absolute(from);
    const QString newPath = absolute(to);
    // A plain rename comes first; only a cross-device error leads to copy-then-delete, and every
    // other error is returned as it is.
    const std::error_code e = platform::Rename(oldPath, newPath);
    if (!e)
        return Status::success();
    if (e != std::errc::cross_device_link)
        return SystemError(QStringLiteral("Cannot rename"), oldPath, e);
    // Across volumes: copy, then delete the original.
    if (QFileInfo(oldPath).isDir()) {
        // When the tree copy fails, whatever reached the new place is removed so the source stays
        // the only copy; after a full copy the source is removed, and a failure there is returned
        // while the new copy stays.
        if (Status copied = CopyTree(oldPath, newPath); !copied) {
            QDir(newPath).removeRecursively();
            return copied;
        }
        return RemoveTreeAt(texts(), oldPath);
    }
    // For a single file, CopyToNewFile removes its own partial output on failure, so only the
    // removal of the source remains.
    if (const CopyOutcome c = CopyToNewFile(oldPath, newPath, {}); !c.ok())
        return FromCopy(c);
    if (const std::error_code removed = platform::RemoveFile(oldPath))
        return SystemError(QStringLiteral("Cannot remove the file"), oldPath, removed);
    return Status::success();
}

Status LocalBackend::makeFolder(const StoragePath& path)
{
    const QString folder = absolute(path);
    QFileInfo info(folder);
    // An existing folder counts as success, so calling this again on the same path is harmless.
    if (info.isDir())
        return Status::success();
    // A file under the folder's name gives file_exists, which CodeOf turns into AlreadyExists.
    if (info.exists())
        return SystemError(QStringLiteral("Cannot create the directory"), folder, Errc(std::errc::file_exists));
    // mkpath creates any missing parents as well; its bare false is reported as Refused.
    if (!QDir().mkpath(folder))
        return SystemError(QStringLiteral("Cannot create the directory"), folder, Errc(std::errc::permission_denied));
    return Status::success();
}

Status LocalBackend::makeReplaceable(const StoragePath& path)
{
    const QString file = absolute(path);
    // Storage calls this before putting or removing a file; only a read-only regular file is
    // changed, and the notice is logged before its owner write bit is set.
    if (!IsReadOnlyFile(file))
        return Status::success();
    notice(QStringLiteral("Removing the read-only attribute:"), file);
    return ClearReadOnlyAttribute(file);
}

Status LocalBackend::deleteFile(const StoragePath& path)
{
    // The system error keeps its code, so a file that is already gone comes back as NotFound for
    // the caller to judge.
    if (const std::error_code e = platform::RemoveFile(absolute(path)))
        return SystemError(QStringLiteral("Cannot remove the file"), absolute(path), e);
    return Status::success();
}

Status LocalBackend::deleteEmptyFolder(const StoragePath& path)
{
    if (const std::error_code e = platform::RemoveFolder(absolute(path)))
        return SystemError(QStringLiteral("Cannot remove the directory"), absolute(path), e);
    return Status::success();
}

Status LocalBackend::removeTreeAtOnce(const StoragePath& path)
{
    return RemoveTreeAt(texts(), absolute(path));
}

Result<std::vector<StorageEntry>> LocalBackend::listFolder(const StoragePath& folder)
{
    const QString path = absolute(folder);
    // A missing folder, or a file under that name, fails as NotFound with a translated message.
    if (!QFileInfo(path).isDir())
        return Status(StatusCode::NotFound, texts().Translate(QStringLiteral("The directory does not exist:")) + QLatin1Char(' ') + path);
    std::vector<StorageEntry> entries;
    // Hidden and system entries are included, so the listing shows everything in the folder and
    // not only the visible entries.
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        StorageEntry e;
        e.name = info.fileName();
        // A link is removed as itself, never followed into what it points at.
        e.kind = info.isDir() && !info.isSymLink() ? EntryKind::Folder : EntryKind::File;
        // Only files carry a size; a folder keeps the entry's default.
        if (e.kind == EntryKind::File)
            e.size = info.size();
        // Modification times are reported in UTC, like those from statEntry.
        e.modified = info.lastModified().toUTC();
        entries.push_back(std::move(e));
    }
    return entries;
}

Result<StorageEntry> LocalBackend::statEntry(const StoragePath& path)
{
    StorageEntry entry;
    entry.name = path.name();
    const QString file = absolute(path);
    const platform::FileStatus st = platform::Status(file);
    // A missing entry is not an error: it is returned with only its name set, and callers such as
    // Storage::rename and createFolders check its kind against EntryKind::Missing.
    if (!st.exists()) {
        // not_a_directory also counts as missing, as when a component of the path is a file; only
        // other read errors fail.
        if (st.error && st.error != std::errc::no_such_file_or_directory && st.error != std::errc::not_a_directory)
            return SystemError(QStringLiteral("Cannot read"), file, st.error);
        return entry;
    }
    // Anything that is not a folder is reported as a file.
    entry.kind = st.kind == platform::FileKind::Folder ? EntryKind::Folder : EntryKind::File;
    if (entry.kind == EntryKind::File)
        entry.size = st.size;
    entry.modified = Utc(st.modifiedNs);
    return entry;
}

namespace {

// A network share reachable as a folder of this computer, held connected for the session.
class NetworkPathBackend final : public LocalBackend {
public:
    // The backend owns the share connection, so the share stays connected for as long as the
    // backend lives; connection must not be null, because isConnected and disconnect use it
    // without a check.
    NetworkPathBackend(QString folder, std::unique_ptr<TNetworkPathConnection> connection)
        : LocalBackend(std::move(folder)), connection_(std::move(connection))
    {
    }

protected:
    bool isConnected() const override { return connection_->Active(); }
    Status disconnect() override
    {
        // An inactive connection is left alone, and disconnecting reports success in both cases.
        if (connection_->Active())
            connection_->Disconnect(false);
        return Status::success();
    }

private:
    std::unique_ptr<TNetworkPathConnection> connection_;
};

QString WithoutOneLeadingSeparator(QString path)
{
    // Only the first slash or backslash is removed, so Combine takes the subfolder as relative to
    // the disk: "/backups" becomes "backups", while "//x" keeps one slash.
    if (path.startsWith(QChar(u'/')) || path.startsWith(QChar(u'\\')))
        path.remove(0, 1);
    return path;
}

Result<ConnectedBackend> ConnectDisk(const ConnectRequest& request)
{
    ConnectLog& log = request.log;
    const auto& d = request.destination.LocalOrExternalDrive;
    const auto base = Combine(d.Disk, WithoutOneLeadingSeparator(d.Subfolder));
    // Combine gives no value when disk and subfolder cannot be joined; the message then shows both
    // exactly as they were entered.
    if (!base)
        return ConnectFailed(log, StatusCode::InvalidArgument,
                             log.translate(QStringLiteral("Invalid path:")) + QLatin1Char(' ') + d.Disk + d.Subfolder);
    log.line(log.translate(QStringLiteral("Connecting to the external drive. Directory:")) + QLatin1Char(' ') + *base);
    // Connecting never creates the folder: it must already exist, and the combined path becomes
    // both the backend's root and the destination root that the job kinds use.
    if (!QFileInfo(*base).isDir())
        return ConnectFailed(log, StatusCode::NotFound,
                             log.translate(QStringLiteral("The directory does not exist:")) + QLatin1Char(' ') + *base);
    return ConnectedBackend{std::make_unique<LocalBackend>(*base), *base};
}

Result<ConnectedBackend> ConnectNetworkPath(const ConnectRequest& request)
{
    ConnectLog& log = request.log;
    const auto& n = request.destination.Network;
    log.line(log.translate(QStringLiteral("Connecting to the network. Directory:")) + QLatin1Char(' ') + n.UNCPath);
    auto connection = std::make_unique<TNetworkPathConnection>();
    if (!connection->Connect(n.UNCPath, n.Username, n.Password)) {
        const QString reason = connection->LastError();
        // The "Multiple connections to" failure gets an extra hint in the log and a status that
        // points to the log instead of the raw reason; both branches fail as Unreachable.
        if (!reason.contains(QStringLiteral("Multiple connections to")))
            return ConnectFailed(log, StatusCode::Unreachable, reason);
        log.error(reason);
        log.line(QStringLiteral("***** ") + log.translate(QStringLiteral(
                     "Try to use the IP address of the remote server (instead of the hostname) in the UNC path. For example: \\\\IP_Address\\folder\\")));
        log.blankLine();
        return Status(StatusCode::Unreachable, log.translate(QStringLiteral("Read the log for details.")));
    }
    // The trimmed UNC path becomes the folder, while Connect and the messages use the path as
    // entered.
    const QString folder = n.UNCPath.trimmed();
    if (!QFileInfo(folder).isDir())
        return ConnectFailed(log, StatusCode::NotFound,
                             log.translate(QStringLiteral("The directory does not exist:")) + QLatin1Char(' ') + n.UNCPath);
    // The connection moves into the backend, so it is released only when the backend is destroyed.
    return ConnectedBackend{std::make_unique<NetworkPathBackend>(folder, std::move(connection)), folder};
}

} // namespace

void RegisterLocalBackends(BackendRegistry& registry)
{
    // Both types register with an empty service, which matches the key that KeyOf builds for any
    // destination that is not a cloud one.
    registry.add({dtLocalOrExternalDrive, {}}, &ConnectDisk);
    registry.add({dtNetwork, {}}, &ConnectNetworkPath);
}

} // namespace corvane
