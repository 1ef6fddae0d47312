/*
 * Stores backups on an FTP or FTPS server through one reused libcurl handle: each primitive calls
 * prepare to set the URL, login, TLS and mode on it, adds its own options, performs, and maps the
 * outcome through fromCurl. connected_ records whether the last exchange reached the server;
 * prepareAttempt logs in again while it is false, and afterFailedAttempt, cancelled transfers and
 * lost connections clear it. serverPath joins every path onto the trimmed root, and any path
 * holding CR, LF or NUL is refused before a command is sent. Listings use MLSD until a server
 * calls it an unknown command, then NLST with one stat per name; missing entries are told from
 * "55x" replies. ConnectFtp builds the backend from the job's FTP account, and TestFTPAccount logs
 * in once at "/" and closes again.
 */
#include "storage/ftp_backend.h"

#include "core/text.h"
#include "core/translation.h"
#include "storage/registry.h"
#include "storage/storage.h"

#include <QFile>
#include <QFileInfo>

#include <curl/curl.h>

namespace corvane {

namespace {

// CR, LF and NUL would end the FTP command and start another one chosen by the path. Names
// below the root are checked by StoragePath; the root comes from the job's settings.
bool IsSafeFtpPath(const QString& path)
{
    // Each UTF-16 unit is checked, so a name like "a\r\nDELE x" is refused as a whole.
    for (QChar c : path)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c.unicode() == 0)
            return false;
    return true;
}

Status UnsafePath(const TextTranslator& tr, const QString& path)
{
    // CR and LF become spaces, so the message keeps to the one-line rule of backend errors.
    return {StatusCode::InvalidArgument,
            tr.Translate(QStringLiteral("The path contains characters that FTP cannot carry:")) + QLatin1Char(' ')
                + QString(path).replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '))};
}

Status FileMissing(const TextTranslator& tr)
{
    return {StatusCode::NotFound, tr.Translate(QStringLiteral("The file does not exist."))};
}

QString NameOf(const QString& path)
{
    // With no "/" lastIndexOf gives -1 and the whole text stays: "/pub/a.txt" and "a.txt" both
    // give "a.txt".
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

bool IsMissingReply(const net::CurlResult& r, const QString& reply)
{
    // REMOTE_FILE_NOT_FOUND always means missing; the other three codes count only when the
    // server's last reply starts with "55" (such as 550), so a "45x" refusal is a failure, not a
    // missing entry.
    return r.code == CURLE_REMOTE_FILE_NOT_FOUND
        || ((r.code == CURLE_FTP_COULDNT_RETR_FILE || r.code == CURLE_QUOTE_ERROR || r.code == CURLE_REMOTE_ACCESS_DENIED)
            && reply.startsWith(QLatin1String("55")));
}

// The server does not know the command at all (as opposed to refusing it for this path).
bool IsUnknownCommandReply(const QString& reply)
{
    return reply.startsWith(QLatin1String("500")) || reply.startsWith(QLatin1String("502"));
}

// Failures after which nothing more reaches the server over this session.
bool ServerGone(int code)
{
    // These codes make fromCurl answer Unreachable; every other libcurl failure becomes Refused.
    switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_ACCEPT_TIMEOUT:
        return true;
    default:
        return false;
    }
}

// Shared by writeFile and ReadFromFile; sent counts the bytes actually read and becomes
// WriteReport::sent.
struct UploadSource {
    QFile* file;
    net::CurlEasy* curl;
    std::int64_t sent = 0;
};

size_t ReadFromFile(char* buffer, size_t size, size_t nitems, void* userdata)
{
    auto* s = static_cast<UploadSource*>(userdata);
    qint64 n = -1;
    // A failed read, or a guard call that reports failure, aborts the upload instead of sending a
    // short file.
    if (!s->curl->guard([&] { n = s->file->read(buffer, static_cast<qint64>(size * nitems)); }) || n < 0)
        return CURL_READFUNC_ABORT;
    s->sent += n;
    return static_cast<size_t>(n);
}

struct DownloadTarget {
    QIODevice* device;
    net::CurlEasy* curl;
    bool failed = false;
};

size_t WriteToDevice(char* data, size_t size, size_t nmemb, void* userdata)
{
    auto* t = static_cast<DownloadTarget*>(userdata);
    const qint64 want = static_cast<qint64>(size * nmemb);
    qint64 n = -1;
    // A short or failed write sets failed, so readFile can tell a local disk error from a server
    // error.
    if (!t->curl->guard([&] { n = t->device->write(data, want); }) || n != want) {
        t->failed = true;
        return 0; // makes libcurl stop with a write error
    }
    return static_cast<size_t>(n);
}

// What libcurl hands over without being asked (the headers it makes up for SIZE and MDTM)
// must not end up on our standard output.
size_t Discard(char*, size_t size, size_t nmemb, void*)
{
    return size * nmemb;
}

size_t AppendToBuffer(char* data, size_t size, size_t nmemb, void* userdata)
{
    auto* buffer = static_cast<QByteArray*>(userdata);
    const qsizetype n = static_cast<qsizetype>(size * nmemb);
    // Past 64 MiB the callback returns 0, which makes libcurl stop with a write error and the
    // listing fail.
    if (buffer->size() + n > 64 * 1024 * 1024)
        return 0; // a listing this large is no listing
    buffer->append(data, n);
    return size * nmemb;
}

// "YYYYMMDDHHMMSS[.sss]", always UTC.
QDateTime ParseMlsdTime(QStringView text)
{
    // Only the first 14 digits are read, so a ".sss" fraction is dropped; the time is then marked
    // UTC, since fromString reads it as local time.
    QDateTime t = QDateTime::fromString(text.left(14).toString(), QStringLiteral("yyyyMMddHHmmss"));
    if (!t.isValid())
        return {};
    t.setTimeSpec(Qt::UTC);
    return t;
}

// One "fact=value;fact=value; name" line of a machine listing; nullopt for the folder itself,
// its parent and lines that are no entry.
std::optional<StorageEntry> ParseMlsdLine(const QString& line)
{
    // The name is everything after the first space, so names that hold spaces stay whole; a line
    // that starts with a space or has none is no entry.
    const qsizetype space = line.indexOf(QLatin1Char(' '));
    if (space <= 0)
        return std::nullopt;
    StorageEntry e;
    e.name = line.mid(space + 1);
    // An entry stays a file unless a "type=dir" fact says otherwise.
    e.kind = EntryKind::File;
    for (QStringView fact : QStringView(line).left(space).tokenize(u';', Qt::SkipEmptyParts)) {
        const qsizetype eq = fact.indexOf(u'=');
        if (eq < 0)
            continue;
        const QStringView key = fact.left(eq);
        const QStringView value = fact.mid(eq + 1);
        if (key.compare(u"type", Qt::CaseInsensitive) == 0) {
            // "cdir" and "pdir" are the listed folder and its parent, so they are left out.
            if (value.compare(u"cdir", Qt::CaseInsensitive) == 0 || value.compare(u"pdir", Qt::CaseInsensitive) == 0)
                return std::nullopt;
            if (value.compare(u"dir", Qt::CaseInsensitive) == 0)
                e.kind = EntryKind::Folder;
        } else if (key.compare(u"size", Qt::CaseInsensitive) == 0) {
            bool ok = false;
            const qint64 size = value.toLongLong(&ok);
            // An unreadable or negative size keeps the -1 of an unknown size.
            if (ok && size >= 0)
                e.size = size;
        } else if (key.compare(u"modify", Qt::CaseInsensitive) == 0) {
            e.modified = ParseMlsdTime(value);
        }
    }
    // A folder never carries a size, whatever the server listed.
    if (e.kind == EntryKind::Folder)
        e.size = -1;
    if (e.name.isEmpty() || e.name == QLatin1String(".") || e.name == QLatin1String(".."))
        return std::nullopt;
    return e;
}

QStringList ListingLines(const QByteArray& listing)
{
    QStringList lines;
    // Lines are split on LF, a trailing CR is dropped and empty lines go: "a\r\nb\r\n" gives "a"
    // and "b".
    for (QByteArray line : listing.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            lines << QString::fromUtf8(line);
    }
    return lines;
}

} // namespace

FtpEndpoint FtpEndpointFromAccount(const TFTPAccount& account)
{
    FtpEndpoint e;
    e.host = account.Host;
    e.port = account.Port;
    e.username = account.Username;
    e.password = account.Password;
    e.passive = account.PassiveMode;
    e.ftps = account.FTPS;
    return e;
}

FtpBackend::FtpBackend(FtpEndpoint endpoint, net::ProxySettings proxy, QString root, const QString& extraCaFile,
                       net::Timeouts timeouts)
    : endpoint_(std::move(endpoint)), proxy_(std::move(proxy)), root_(std::move(root)), timeouts_(timeouts),
      curl_(std::make_unique<net::CurlEasy>(extraCaFile))
{
    // Trailing slashes go, but a lone "/" stays: "/backup//" becomes "/backup".
    while (root_.size() > 1 && root_.endsWith(QLatin1Char('/')))
        root_.chop(1);
    // An empty user name logs in as "anonymous".
    user_ = endpoint_.username.isEmpty() ? QByteArray("anonymous") : endpoint_.username.toUtf8();
    password_ = endpoint_.password.toUtf8();
    const QByteArray host = net::UrlHost(endpoint_.host);
    // When the host gives no usable name url_ stays empty, and connect then refuses it as an
    // invalid server name.
    if (!host.isEmpty())
        url_ = "ftp://" + host + ":" + QByteArray::number(endpoint_.port) + "/";
}

FtpBackend::~FtpBackend()
{
    // Dropping the handle sends QUIT on the cached connection.
    curl_.reset();
}

BackendCapabilities FtpBackend::capabilities() const
{
    BackendCapabilities c;
    // Every other capability stays false, so Storage itself does the partial-name upload, the
    // level-by-level folder creation and the tree removal.
    c.backslashSeparates = true;
    return c;
}

BackendWording FtpBackend::wording() const
{
    return {QStringLiteral("Uploading the file:"), QStringLiteral("Downloading the file:"),
            QStringLiteral("Removing not empty directory:")};
}

QString FtpBackend::serverPath(const StoragePath& path) const
{
    if (path.isRoot())
        return root_;
    if (root_.isEmpty())
        return path.text();
    // Root "/" with "a/b" gives "/a/b", root "/backup" gives "/backup/a/b", and an empty root
    // leaves "a/b" as it is.
    return (root_ == QLatin1String("/") ? root_ : root_ + QLatin1Char('/')) + path.text();
}

void FtpBackend::prepare(const QString& path)
{
    curl_->prepare(timeouts_, proxy_);
    // Drops any progress callback a previous transfer left on the shared handle.
    curl_->setProgress({});
    CURL* h = static_cast<CURL*>(curl_->handle());
    const QByteArray url = url_ + net::EncodeUrlPath(path);
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(h, CURLOPT_USERNAME, user_.constData());
    curl_easy_setopt(h, CURLOPT_PASSWORD, password_.constData());
    // Whole paths in every command: no CWD walk, and quoted commands see the same paths.
    curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    if (endpoint_.ftps) {
        curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
        curl_easy_setopt(h, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
    } else {
        curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_NONE));
    }
    // In active mode "-" lets libcurl pick the local address for the data connection; passive mode
    // is libcurl's default.
    if (!endpoint_.passive)
        curl_easy_setopt(h, CURLOPT_FTPPORT, "-");
    curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
    // Anything libcurl writes is thrown away unless the primitive installs its own write callback
    // after this.
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Discard);
}

// Any successful exchange marks the session as connected; a cancel becomes Cancelled, and a
// failure keeps libcurl's error text.
Status FtpBackend::fromCurl(const net::CurlResult& r)
{
    if (r.ok()) {
        connected_ = true;
        return Status::success();
    }
    if (r.cancelled)
        return {StatusCode::Cancelled, texts().Translate(QStringLiteral("The transfer was cancelled."))};
    return {ServerGone(r.code) ? StatusCode::Unreachable : StatusCode::Refused, r.error};
}

Status FtpBackend::connect()
{
    // Both checks run before anything goes over the network.
    if (url_.isEmpty())
        return {StatusCode::InvalidArgument, texts().Translate(QStringLiteral("The FTP server name is not valid:")) + QLatin1Char(' ') + endpoint_.host};
    if (endpoint_.port < 1 || endpoint_.port > 65535)
        return {StatusCode::InvalidArgument,
                texts().Translate(QStringLiteral("The FTP port is not valid:")) + QLatin1Char(' ') + QString::number(endpoint_.port)};
    prepare(QString());
    // A request with no body on the root only logs in: it proves the account and the path without
    // moving data.
    curl_easy_setopt(static_cast<CURL*>(curl_->handle()), CURLOPT_NOBODY, 1L);
    const net::CurlResult r = curl_->perform();
    if (!r.ok()) {
        connected_ = false;
        // The cached connection is dropped, so the next attempt starts from a fresh login.
        curl_->resetConnection();
    }
    return fromCurl(r);
}

Status FtpBackend::disconnect()
{
    // The connection is reset only when one is held, but the flag is cleared either way.
    if (connected_)
        curl_->resetConnection();
    connected_ = false;
    return Status::success();
}

Status FtpBackend::prepareAttempt()
{
    // After a failed attempt or a lost connection the next attempt logs in again here.
    if (connected_)
        return Status::success();
    return connect();
}

// Dropping the session makes prepareAttempt log in afresh before the retry.
void FtpBackend::afterFailedAttempt()
{
    (void)disconnect();
}

// The commands go as quote commands before a request with no body on the root, in the given order;
// a refused one fails the whole call.
Status FtpBackend::runCommands(const QList<QByteArray>& commands)
{
    prepare(QString());
    CURL* h = static_cast<CURL*>(curl_->handle());
    net::CurlStringList list;
    for (const QByteArray& c : commands)
        list.append(c);
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(h, CURLOPT_QUOTE, list.get());
    return fromCurl(curl_->perform());
}

Status FtpBackend::command(const QByteArray& verb, const StoragePath& path)
{
    const QString p = serverPath(path);
    if (!IsSafeFtpPath(p))
        return UnsafePath(texts(), p);
    // For example MKD with the path "/backup/a" sends "MKD /backup/a".
    return runCommands({verb + ' ' + p.toUtf8()});
}

Result<WriteReport> FtpBackend::writeFile(const QString& localPath, const StoragePath& target, const TransferOptions& options)
{
    const QString path = serverPath(target);
    if (!IsSafeFtpPath(path))
        return UnsafePath(texts(), path);
    QFile file(localPath);
    // The three source codes of writeFile: NotFound when the file is gone, Busy when it cannot be
    // opened, and Damaged for a read error during the transfer.
    if (!QFileInfo(localPath).isFile())
        return FileMissing(texts());
    if (!file.open(QIODevice::ReadOnly))
        return Status(StatusCode::Busy, file.errorString());
    // This size goes to the server as the upload size and is the total in every progress report.
    const qint64 total = file.size();

    prepare(path);
    CURL* h = static_cast<CURL*>(curl_->handle());
    UploadSource source{&file, curl_.get()};
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, &ReadFromFile);
    curl_easy_setopt(h, CURLOPT_READDATA, &source);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(total));
    // Returning false from the progress callback stops the transfer, so cancel is polled on each
    // libcurl progress call.
    curl_->setProgress([&](std::int64_t, std::int64_t, std::int64_t, std::int64_t ulNow) {
        if (options.progress)
            options.progress(ulNow, total);
        return !(options.cancelled && options.cancelled());
    });
    const net::CurlResult r = curl_->perform();
    curl_->setProgress({});
    if (!r.ok()) {
        Status failed = fromCurl(r);
        // A session that was cut short is not trusted with the next command: the clean-up of
        // the partial file logs in afresh.
        if (r.cancelled || failed.code() == StatusCode::Unreachable)
            (void)disconnect();
        // A read error of the local file wins over libcurl's code, so the run leaves out the
        // source instead of retrying the server.
        if (file.error() != QFileDevice::NoError)
            return Status(StatusCode::Damaged, file.errorString());
        return failed;
    }
    connected_ = true;
    // The size is asked only after a successful upload; a file the server does not find gives -1,
    // and a failed query fails the whole write.
    const Result<std::int64_t> stored = storedSize(path);
    if (!stored)
        return stored.status();
    return WriteReport{source.sent, *stored};
}

Status FtpBackend::readFile(const StoragePath& source, const QString& localPath, const TransferOptions& options)
{
    const QString path = serverPath(source);
    if (!IsSafeFtpPath(path))
        return UnsafePath(texts(), path);
    QFile target(localPath);
    // NewOnly refuses an existing file, in keeping with the fresh partial name readFile is given.
    if (!target.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return {StatusCode::Failed, target.errorString()};

    prepare(path);
    CURL* h = static_cast<CURL*>(curl_->handle());
    DownloadTarget sink{&target, curl_.get()};
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &WriteToDevice);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl_->setProgress([&](std::int64_t dlTotal, std::int64_t dlNow, std::int64_t, std::int64_t) {
        if (options.progress)
            options.progress(dlNow, dlTotal > 0 ? dlTotal : 0);
        return !(options.cancelled && options.cancelled());
    });
    const net::CurlResult r = curl_->perform();
    curl_->setProgress({});
    if (r.ok()) {
        connected_ = true;
        // Data still buffered must reach the disk; if it cannot, the partial file is removed and
        // the read fails.
        if (!target.flush()) {
            const QString error = target.errorString();
            target.remove();
            return {StatusCode::Failed, error};
        }
        return Status::success();
    }
    const QString localError = target.errorString();
    // After any failed transfer the partial local file is removed.
    target.remove();
    if (sink.failed)
        return {StatusCode::Failed, localError};
    // The server did answer, so the session is still marked connected and the fixed missing-file
    // text is used.
    if (IsMissingReply(r, curl_->lastServerReply())) {
        connected_ = true;
        return FileMissing(texts());
    }
    if (r.cancelled)
        (void)disconnect();
    return fromCurl(r);
}

Status FtpBackend::moveEntry(const StoragePath& from, const StoragePath& to)
{
    const QString oldPath = serverPath(from);
    const QString newPath = serverPath(to);
    if (!IsSafeFtpPath(oldPath))
        return UnsafePath(texts(), oldPath);
    if (!IsSafeFtpPath(newPath))
        return UnsafePath(texts(), newPath);
    // RNFR and RNTO go in one quote list, so the rename reaches the server as one request.
    return runCommands({"RNFR " + oldPath.toUtf8(), "RNTO " + newPath.toUtf8()});
}

Status FtpBackend::makeFolder(const StoragePath& path)
{
    Status made = command("MKD", path);
    // A refused path is returned at once; for other failures the folder may already exist, which
    // counts as success. A file at that path still gets MKD's failure.
    if (made || made.code() == StatusCode::InvalidArgument)
        return made;
    // An existing folder is what the caller wanted.
    const Result<StorageEntry> info = statEntry(path);
    if (info && info->kind == EntryKind::Folder)
        return Status::success();
    return made;
}

Status FtpBackend::deleteFile(const StoragePath& path)
{
    return command("DELE", path);
}

Status FtpBackend::deleteEmptyFolder(const StoragePath& path)
{
    return command("RMD", path);
}

Result<QByteArray> FtpBackend::fetchListing(const QString& folder, const char* verb)
{
    QString dir = folder;
    // The trailing slash makes libcurl treat the URL as a folder to list.
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    if (!IsSafeFtpPath(dir))
        return UnsafePath(texts(), dir);
    prepare(dir);
    CURL* h = static_cast<CURL*>(curl_->handle());
    QByteArray listing;
    // NLST is asked through DIRLISTONLY; any other verb (MLSD) is sent as a custom request.
    if (qstrcmp(verb, "NLST") == 0)
        curl_easy_setopt(h, CURLOPT_DIRLISTONLY, 1L);
    else
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, verb);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &AppendToBuffer);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &listing);
    const net::CurlResult r = curl_->perform();
    if (!r.ok()) {
        Status failed = fromCurl(r);
        // A listing refused with any "55x" reply counts as NotFound, and the session stays marked
        // connected since the server answered.
        if (r.code == CURLE_REMOTE_FILE_NOT_FOUND || curl_->lastServerReply().startsWith(QLatin1String("55"))) {
            connected_ = true;
            return Status(StatusCode::NotFound, failed.message());
        }
        return failed;
    }
    connected_ = true;
    return listing;
}

Result<std::vector<StorageEntry>> FtpBackend::listFolder(const StoragePath& folder)
{
    // hasMlsd_ unset means MLSD is still untried; true means it works; false sends every listing
    // to NLST.
    if (hasMlsd_.value_or(true)) {
        const Result<QByteArray> listing = fetchListing(serverPath(folder), "MLSD");
        if (listing) {
            hasMlsd_ = true;
            std::vector<StorageEntry> entries;
            for (const QString& line : ListingLines(*listing))
                if (std::optional<StorageEntry> e = ParseMlsdLine(line))
                    entries.push_back(std::move(*e));
            return entries;
        }
        // Only the first MLSD, answered with 500 or 502, switches to NLST for good; once MLSD has
        // worked, a later failure is a real failure of that folder.
        if (hasMlsd_.has_value() || !IsUnknownCommandReply(curl_->lastServerReply()))
            return missingOr(folder, listing.status());
        hasMlsd_ = false;
    }
    Result<std::vector<StorageEntry>> listed = listByNames(folder);
    return listed ? listed : missingOr(folder, listed.status());
}

Status FtpBackend::missingOr(const StoragePath& folder, const Status& failure)
{
    // Servers answer a listing of a missing folder with all sorts of codes: asking is surer.
    if (failure.code() == StatusCode::NotFound || failure.code() == StatusCode::Unreachable)
        return failure;
    const Result<StorageEntry> entry = statEntry(folder);
    // The failure becomes NotFound only when a stat succeeds and finds nothing; a failed stat
    // keeps the first answer.
    if (entry && entry->kind == EntryKind::Missing)
        return {StatusCode::NotFound, failure.message()};
    return failure;
}

Result<std::vector<StorageEntry>> FtpBackend::listByNames(const StoragePath& folder)
{
    const Result<QByteArray> listing = fetchListing(serverPath(folder), "NLST");
    if (!listing)
        return listing.status();
    std::vector<StorageEntry> entries;
    for (const QString& line : ListingLines(*listing)) {
        // Some servers answer with paths rather than names.
        const QString name = NameOf(line);
        const Result<StoragePath> child = folder.child(name);
        if (!child)
            continue; // "." and "..", or a name no path may hold
        // Each name costs one stat (a file probe and maybe a listing); one failing stat fails the
        // listing, and names gone meanwhile are skipped.
        Result<StorageEntry> entry = statEntry(*child);
        if (!entry)
            return entry.status();
        if (entry->kind != EntryKind::Missing)
            entries.push_back(std::move(entry).value());
    }
    return entries;
}

// Answers -1 both when the file is missing and when the server gives no length, which tells the
// caller to stat the file.
Result<std::int64_t> FtpBackend::storedSize(const QString& path)
{
    prepare(path);
    CURL* h = static_cast<CURL*>(curl_->handle());
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    const net::CurlResult r = curl_->perform();
    if (!r.ok()) {
        if (IsMissingReply(r, curl_->lastServerReply())) {
            connected_ = true;
            return std::int64_t{-1};
        }
        return fromCurl(r);
    }
    connected_ = true;
    curl_off_t length = -1;
    if (curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK)
        length = -1;
    return std::int64_t{length};
}

Result<StorageEntry> FtpBackend::statEntry(const StoragePath& path)
{
    // The root is taken as a folder without asking the server.
    if (path.isRoot()) {
        StorageEntry root;
        root.kind = EntryKind::Folder;
        return root;
    }
    return statServerPath(serverPath(path), path.name());
}

Result<StorageEntry> FtpBackend::statServerPath(const QString& path, const QString& name)
{
    if (!IsSafeFtpPath(path))
        return UnsafePath(texts(), path);
    StorageEntry entry;
    entry.name = name;
    // A file answers SIZE; a folder answers a listing; anything else is not there.
    prepare(path);
    CURL* h = static_cast<CURL*>(curl_->handle());
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    // FILETIME asks the server for the modification time; when it gives none, seconds stays -1 and
    // modified stays invalid.
    curl_easy_setopt(h, CURLOPT_FILETIME, 1L);
    const net::CurlResult r = curl_->perform();
    if (r.ok()) {
        connected_ = true;
        curl_off_t length = -1;
        curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        curl_off_t seconds = -1;
        curl_easy_getinfo(h, CURLINFO_FILETIME_T, &seconds);
        entry.kind = EntryKind::File;
        entry.size = length;
        if (seconds >= 0)
            entry.modified = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
        return entry;
    }
    // Only a missing-file answer goes on to the folder probe; any other failure, such as a lost
    // connection, is returned.
    if (!IsMissingReply(r, curl_->lastServerReply()))
        return fromCurl(r);
    // A folder answers a listing of its path, so a successful NLST means a folder.
    const Result<QByteArray> listed = fetchListing(path, "NLST");
    if (listed) {
        entry.kind = EntryKind::Folder;
        return entry;
    }
    const QString reply = curl_->lastServerReply();
    // A NotFound or any 4xx or 5xx reply is a success with kind Missing; only other failures are
    // failures.
    if (listed.status().code() == StatusCode::NotFound || reply.startsWith(QLatin1Char('4')) || reply.startsWith(QLatin1Char('5'))) {
        connected_ = true;
        return entry;
    }
    return listed.status();
}

namespace {

Result<ConnectedBackend> ConnectFtp(const ConnectRequest& request)
{
    ConnectLog& log = request.log;
    const TFTPDestination& ftp = request.destination.FTP;
    // The account is found by the ID kept in the destination; a negative index means it was
    // removed.
    const int index = FindFTPAccountIndex(request.options.FTPAccounts, ftp.AccountID);
    if (index < 0)
        return ConnectFailed(log, StatusCode::NotFound, log.translate(QStringLiteral("Related FTP record no longer exists.")));
    const TFTPAccount& account = request.options.FTPAccounts[index];
    log.line(log.translate(QStringLiteral("Connecting to the FTP:")) + QLatin1Char(' ') + account.AccName
             + QStringLiteral(" (") + account.Host + QStringLiteral("); ") + log.translate(QStringLiteral("Subfolder:"))
             + QLatin1Char(' ') + ftp.Subfolder);

    QString reason;
    const auto proxy = net::ProxyFromOptions(request.options.Proxy, log.texts(), &reason);
    // The proxy options are checked before a backend is made, and their reason is logged.
    if (!proxy)
        return ConnectFailed(log, StatusCode::InvalidArgument, reason);
    // "\" in the subfolder becomes "/"; the same text is both the backend's root and the root
    // handed back.
    const QString root = QString(ftp.Subfolder).replace(QLatin1Char('\\'), QLatin1Char('/'));
    return ConnectedBackend{
        std::make_unique<FtpBackend>(FtpEndpointFromAccount(account), *proxy, root, request.network.ExtraCaFile()), root};
}

} // namespace

void RegisterFtpBackend(BackendRegistry& registry)
{
    registry.add({dtFTP, {}}, &ConnectFtp);
}

FtpAccountTestResult TestFTPAccount(const EngineContext& context, const TFTPAccount& account, const TProxyOptions& proxyOptions)
{
    FtpAccountTestResult out;
    QString reason;
    const auto proxy = net::ProxyFromOptions(proxyOptions, context.translator, &reason);
    if (proxy) {
        // Only the login is tested, so the root is "/" and the session is closed whether it opened
        // or not.
        Storage storage(std::make_unique<FtpBackend>(FtpEndpointFromAccount(account), *proxy, QStringLiteral("/"),
                                                     context.network.ExtraCaFile()));
        storage.setTranslator(&context.translator);
        const Status r = storage.connect();
        (void)storage.disconnect();
        if (r) {
            out.ok = true;
            out.message = context.Translate(QStringLiteral("Successfully tested."));
            return out;
        }
        reason = r.message();
    }
    // Both a proxy error and a failed login end here, after "Connection failed: ".
    out.message = context.Translate(QStringLiteral("Connection failed: ")) + reason;
    return out;
}

} // namespace corvane
