#include "storage/ftp_backend.h"

#include "core/context.h"

#include "core/text.h"
#include "core/translation.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <curl/curl.h>

namespace corvane {

namespace {

// Folders nested deeper than this are not followed when removing a tree (a server that shows
// a folder inside itself would otherwise never end).
constexpr int kMaxTreeDepth = 128;

// CR, LF and NUL would end the FTP command and start another one chosen by the file name.
bool IsSafeFtpPath(const QString& path)
{
    for (QChar c : path)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c.unicode() == 0)
            return false;
    return true;
}

StorageResult UnsafePath(const TextTranslator& texts, const QString& path)
{
    return StorageResult::remote(texts.Translate("The path contains characters that FTP cannot carry:") + QLatin1Char(' ')
                                 + QString(path).replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' ')));
}

QString NameOf(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString JoinPath(const QString& folder, const QString& name)
{
    if (folder.isEmpty())
        return name;
    if (folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

bool IsMissingReply(const net::CurlResult& r, const QString& reply)
{
    return r.code == CURLE_REMOTE_FILE_NOT_FOUND
        || ((r.code == CURLE_FTP_COULDNT_RETR_FILE || r.code == CURLE_QUOTE_ERROR) && reply.startsWith(QLatin1String("55")));
}

// A failure after which the server is still talking to us, so tidying up is worth a try.
bool ServerStillReachable(int code)
{
    switch (code) {
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_READ_ERROR:
    case CURLE_UPLOAD_FAILED:
    case CURLE_QUOTE_ERROR:
    case CURLE_REMOTE_DISK_FULL:
    case CURLE_PARTIAL_FILE:
        return true;
    default:
        return false;
    }
}

struct UploadSource {
    QFile* file;
    net::CurlEasy* curl;
};

size_t ReadFromFile(char* buffer, size_t size, size_t nitems, void* userdata)
{
    auto* s = static_cast<UploadSource*>(userdata);
    qint64 n = -1;
    if (!s->curl->guard([&] { n = s->file->read(buffer, static_cast<qint64>(size * nitems)); }) || n < 0)
        return CURL_READFUNC_ABORT;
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
    if (!t->curl->guard([&] { n = t->device->write(data, want); }) || n != want) {
        t->failed = true;
        return 0; // makes libcurl stop with a write error
    }
    return static_cast<size_t>(n);
}

size_t AppendToBuffer(char* data, size_t size, size_t nmemb, void* userdata)
{
    auto* buffer = static_cast<QByteArray*>(userdata);
    const qsizetype n = static_cast<qsizetype>(size * nmemb);
    if (buffer->size() + n > 64 * 1024 * 1024)
        return 0; // a listing this large is no listing
    buffer->append(data, n);
    return size * nmemb;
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

FtpBackend::FtpBackend(FtpEndpoint endpoint, net::ProxySettings proxy, const QString& extraCaFile, net::Timeouts timeouts)
    : endpoint_(std::move(endpoint)), proxy_(std::move(proxy)), timeouts_(timeouts),
      curl_(std::make_unique<net::CurlEasy>(extraCaFile))
{
    user_ = endpoint_.username.isEmpty() ? QByteArray("anonymous") : endpoint_.username.toUtf8();
    password_ = endpoint_.password.toUtf8();
    const QByteArray host = net::UrlHost(endpoint_.host);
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
    c.renameTakesFullPath = true;
    return c;
}

QByteArray FtpBackend::urlFor(const QString& path) const
{
    return url_ + net::EncodeUrlPath(path);
}

void FtpBackend::prepare(const QString& path)
{
    curl_->prepare(timeouts_, proxy_);
    curl_->setProgress({});
    CURL* h = static_cast<CURL*>(curl_->handle());
    const QByteArray url = urlFor(path);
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
    if (!endpoint_.passive)
        curl_easy_setopt(h, CURLOPT_FTPPORT, "-");
    curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
}

StorageResult FtpBackend::fromCurl(const net::CurlResult& r)
{
    if (r.ok()) {
        connected_ = true;
        return StorageResult::success();
    }
    if (r.cancelled)
        return StorageResult::failure(StorageStatus::Cancelled, tr("The transfer was cancelled."));
    return StorageResult::remote(r.error);
}

StorageResult FtpBackend::connect()
{
    if (url_.isEmpty())
        return StorageResult::remote(tr("The FTP server name is not valid:") + QLatin1Char(' ') + endpoint_.host);
    if (endpoint_.port < 1 || endpoint_.port > 65535)
        return StorageResult::remote(tr("The FTP port is not valid:") + QLatin1Char(' ') + QString::number(endpoint_.port));
    prepare(QString());
    curl_easy_setopt(static_cast<CURL*>(curl_->handle()), CURLOPT_NOBODY, 1L);
    const net::CurlResult r = curl_->perform();
    if (!r.ok()) {
        connected_ = false;
        curl_->resetConnection();
    }
    return fromCurl(r);
}

StorageResult FtpBackend::disconnect()
{
    if (connected_)
        curl_->resetConnection();
    connected_ = false;
    return StorageResult::success();
}

StorageResult FtpBackend::prepareAttempt()
{
    if (connected_)
        return StorageResult::success();
    return connect();
}

void FtpBackend::afterFailedAttempt()
{
    (void)disconnect();
}

StorageResult FtpBackend::runCommands(const QList<QByteArray>& commands)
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

StorageResult FtpBackend::upload(const QString& localPath, const QString& storagePath, const TransferOptions& options)
{
    if (!IsSafeFtpPath(storagePath))
        return UnsafePath(texts(), storagePath);
    QFile file(localPath);
    if (!QFileInfo(localPath).isFile())
        return StorageResult::failure(StorageStatus::LocalMissing, tr("The file does not exist."));
    if (!file.open(QIODevice::ReadOnly))
        return StorageResult::failure(StorageStatus::LocalLocked, file.errorString());
    const qint64 total = file.size();

    const QString partial = storagePath + kFtpPartialSuffix;
    prepare(partial);
    CURL* h = static_cast<CURL*>(curl_->handle());
    UploadSource source{&file, curl_.get()};
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, &ReadFromFile);
    curl_easy_setopt(h, CURLOPT_READDATA, &source);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(total));
    curl_->setProgress([&](std::int64_t, std::int64_t, std::int64_t, std::int64_t ulNow) {
        if (options.progress)
            options.progress(ulNow, total);
        return !(options.cancelled && options.cancelled());
    });
    const net::CurlResult r = curl_->perform();
    curl_->setProgress({});
    if (!r.ok()) {
        const StorageResult failed = fromCurl(r);
        if (ServerStillReachable(r.code))
            (void)runCommands({"DELE " + partial.toUtf8()});
        if (r.cancelled || !ServerStillReachable(r.code))
            (void)disconnect();
        if (file.error() != QFileDevice::NoError)
            return StorageResult::failure(StorageStatus::LocalFailed, file.errorString());
        return failed;
    }
    connected_ = true;

    // A data connection that ends early (a proxy that drops the tail, say) looks like the end
    // of the file to the server, so the size it stored is checked before the file takes its
    // final name.
    std::int64_t stored = -1;
    if (StorageResult sized = fileSize(partial, stored); !sized)
        return sized;
    if (stored >= 0 && stored != total) {
        (void)runCommands({"DELE " + partial.toUtf8()});
        return StorageResult::remote(Format(tr("The server stored %s of %s bytes."), QString::number(stored),
                                            QString::number(total)));
    }
    StorageResult renamed = runCommands({"RNFR " + partial.toUtf8(), "RNTO " + storagePath.toUtf8()});
    if (!renamed) {
        // Some servers do not rename over an existing file: remove the old one and try again.
        (void)runCommands({"DELE " + storagePath.toUtf8()});
        renamed = runCommands({"RNFR " + partial.toUtf8(), "RNTO " + storagePath.toUtf8()});
        if (!renamed)
            (void)runCommands({"DELE " + partial.toUtf8()});
    }
    return renamed;
}

StorageResult FtpBackend::download(const QString& storagePath, const QString& localPath, const TransferOptions& options)
{
    if (!IsSafeFtpPath(storagePath))
        return UnsafePath(texts(), storagePath);
    // The local file is replaced only once every byte is there.
    QSaveFile target(localPath);
    if (!target.open(QIODevice::WriteOnly))
        return StorageResult::failure(StorageStatus::LocalFailed, target.errorString());

    prepare(storagePath);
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
        if (!target.commit())
            return StorageResult::failure(StorageStatus::LocalFailed, target.errorString());
        return StorageResult::success();
    }
    target.cancelWriting();
    if (sink.failed)
        return StorageResult::failure(StorageStatus::LocalFailed, target.errorString());
    if (IsMissingReply(r, curl_->lastServerReply()))
        return StorageResult::remote(tr("The file does not exist."));
    if (r.cancelled)
        (void)disconnect();
    return fromCurl(r);
}

StorageResult FtpBackend::removeFile(const QString& storagePath)
{
    if (!IsSafeFtpPath(storagePath))
        return UnsafePath(texts(), storagePath);
    return runCommands({"DELE " + storagePath.toUtf8()});
}

StorageResult FtpBackend::removeEmptyFolder(const QString& storagePath)
{
    if (!IsSafeFtpPath(storagePath))
        return UnsafePath(texts(), storagePath);
    return runCommands({"RMD " + storagePath.toUtf8()});
}

StorageResult FtpBackend::removeTree(const QString& storagePath)
{
    if (!IsSafeFtpPath(storagePath))
        return UnsafePath(texts(), storagePath);
    return removeTreeAt(storagePath, 0);
}

StorageResult FtpBackend::removeTreeAt(const QString& folder, int depth)
{
    if (depth > kMaxTreeDepth)
        return StorageResult::remote(tr("The directory tree is too deep:") + QLatin1Char(' ') + folder);
    QStringList names;
    if (StorageResult listed = listNames(folder, names); !listed)
        return listed;
    for (const QString& name : std::as_const(names)) {
        const QString child = JoinPath(folder, name);
        if (!IsSafeFtpPath(child))
            return UnsafePath(texts(), child);
        std::int64_t size = -1;
        if (StorageResult sized = fileSize(child, size); !sized)
            return sized;
        StorageResult removed = size < 0 ? removeTreeAt(child, depth + 1) : runCommands({"DELE " + child.toUtf8()});
        if (!removed)
            return removed;
    }
    return runCommands({"RMD " + folder.toUtf8()});
}

StorageResult FtpBackend::createFolder(const QString& storagePath)
{
    if (!IsSafeFtpPath(storagePath))
        return UnsafePath(texts(), storagePath);
    StorageResult made = runCommands({"MKD " + storagePath.toUtf8()});
    if (made)
        return made;
    // An existing folder is what the caller wanted.
    const EntryInfo info = stat(storagePath);
    if (info.result && info.kind == EntryKind::Folder)
        return StorageResult::success();
    return made;
}

StorageResult FtpBackend::renameFolder(const QString& oldPath, const QString& newPath)
{
    return renameFile(oldPath, newPath);
}

StorageResult FtpBackend::renameFile(const QString& oldPath, const QString& newPath)
{
    if (!IsSafeFtpPath(oldPath))
        return UnsafePath(texts(), oldPath);
    if (!IsSafeFtpPath(newPath))
        return UnsafePath(texts(), newPath);
    return runCommands({"RNFR " + oldPath.toUtf8(), "RNTO " + newPath.toUtf8()});
}

StorageResult FtpBackend::listNames(const QString& folder, QStringList& names)
{
    names.clear();
    if (!IsSafeFtpPath(folder))
        return UnsafePath(texts(), folder);
    QString dir = folder;
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    prepare(dir);
    CURL* h = static_cast<CURL*>(curl_->handle());
    QByteArray listing;
    curl_easy_setopt(h, CURLOPT_DIRLISTONLY, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &AppendToBuffer);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &listing);
    const net::CurlResult r = curl_->perform();
    if (!r.ok())
        return fromCurl(r);
    connected_ = true;
    for (QByteArray line : listing.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        // Some servers answer with paths rather than names.
        const QString name = NameOf(QString::fromUtf8(line));
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        names << name;
    }
    return StorageResult::success();
}

StorageResult FtpBackend::fileSize(const QString& path, std::int64_t& size)
{
    size = -1;
    if (!IsSafeFtpPath(path))
        return UnsafePath(texts(), path);
    prepare(path);
    CURL* h = static_cast<CURL*>(curl_->handle());
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    const net::CurlResult r = curl_->perform();
    if (!r.ok()) {
        if (IsMissingReply(r, curl_->lastServerReply())) {
            connected_ = true;
            return StorageResult::success();
        }
        return fromCurl(r);
    }
    connected_ = true;
    curl_off_t length = -1;
    if (curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
        size = length;
    return StorageResult::success();
}

EntryInfo FtpBackend::stat(const QString& storagePath)
{
    EntryInfo info;
    if (storagePath.isEmpty() || storagePath == QLatin1String("/")) {
        info.kind = EntryKind::Folder;
        return info;
    }
    QString path = storagePath;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (!IsSafeFtpPath(path)) {
        info.result = UnsafePath(texts(), path);
        return info;
    }
    // A file answers SIZE; a folder answers a listing; anything else is not there.
    prepare(path);
    CURL* h = static_cast<CURL*>(curl_->handle());
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    net::CurlResult r = curl_->perform();
    if (r.ok()) {
        connected_ = true;
        curl_off_t length = -1;
        curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        info.kind = EntryKind::File;
        info.size = length;
        return info;
    }
    if (!IsMissingReply(r, curl_->lastServerReply())) {
        info.result = fromCurl(r);
        return info;
    }
    QStringList names;
    const StorageResult listed = listNames(path, names);
    if (listed) {
        info.kind = EntryKind::Folder;
        return info;
    }
    const QString reply = curl_->lastServerReply();
    if (reply.startsWith(QLatin1Char('4')) || reply.startsWith(QLatin1Char('5'))) {
        connected_ = true;
        info.kind = EntryKind::Missing;
        return info;
    }
    info.result = listed;
    return info;
}

FtpAccountTestResult TestFTPAccount(const EngineContext& context, const TFTPAccount& account, const TProxyOptions& proxyOptions)
{
    FtpAccountTestResult out;
    QString reason;
    const auto proxy = net::ProxyFromOptions(proxyOptions, context.translator, &reason);
    if (proxy) {
        FtpBackend backend(FtpEndpointFromAccount(account), *proxy, context.network.ExtraCaFile());
        backend.setTranslator(&context.translator);
        const StorageResult r = backend.connect();
        (void)backend.disconnect();
        if (r) {
            out.ok = true;
            out.message = context.Translate(QStringLiteral("Successfully tested."));
            return out;
        }
        reason = r.error;
    }
    out.message = context.Translate(QStringLiteral("Connection failed: ")) + reason;
    return out;
}

} // namespace corvane
