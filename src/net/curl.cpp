/*
 * Wraps libcurl for the program's transfers. Constructing a CurlEasy runs libcurl's global set-up
 * once per process, prepare() puts the shared options on the handle before each transfer, and
 * perform() runs it and folds the outcome into a CurlResult. During a transfer libcurl calls the C
 * trampolines, which hand progress and incoming server lines to the same CurlEasy. Exceptions
 * thrown in callbacks are held in callbackError_ until perform() reports them. Free helpers check
 * ports, build proxy settings and escape URL hosts and paths.
 */
#include "net/curl.h"

#include "core/options.h"
#include "core/text.h"
#include "core/translation.h"

#include <QUrl>

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <mutex>

namespace corvane::net {

namespace {

// curl_global_init must not race other libcurl set-up, so std::call_once runs it in the first
// constructor only and makes concurrent callers wait until it has finished.
void GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// "\r\n" is replaced first so a CRLF becomes one blank, not two. trimmed() drops the blank a reply
// line ends with: "550 Denied\r\n" becomes "550 Denied".
QString OneLine(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text.trimmed();
}

// clientp is the CurlEasy that prepare() stored as XFERINFODATA. A nonzero return makes libcurl
// abort with CURLE_ABORTED_BY_CALLBACK.
int ProgressTrampoline(void* clientp, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow)
{
    return static_cast<CurlEasy*>(clientp)->onProgress(dltotal, dlnow, ultotal, ulnow);
}

// libcurl calls this for every verbose item because prepare() turns VERBOSE on. Server reply lines
// of FTP and SMTP arrive as CURLINFO_HEADER_IN, and 0 must be returned in every case.
int DebugTrampoline(CURL*, curl_infotype type, char* data, size_t size, void* clientp)
{
    // Only what the server said: outgoing lines carry the password and are never looked at.
    if (type == CURLINFO_HEADER_IN)
        static_cast<CurlEasy*>(clientp)->onServerLine(data, size);
    return 0;
}

// Runs on the SSL context before the handshake and adds the file's certificates to the store
// verification uses, so the system authorities stay trusted too. A file that does not load fails
// the transfer. parm is &caFile_, which lives as long as its CurlEasy.
CURLcode AddTestCa(CURL*, void* sslctx, void* parm)
{
    const auto* path = static_cast<const QByteArray*>(parm);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslctx));
    if (!store || X509_STORE_load_file(store, path->constData()) != 1)
        return CURLE_SSL_CACERT_BADFILE;
    return CURLE_OK;
}

} // namespace

std::optional<int> ParsePort(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    // Checking each character keeps signs and inner blanks away from toInt; toInt then rejects
    // digit strings too long for an int. " 8080 " gives 8080, while "0", "+80" and "65536" give
    // nullopt.
    for (QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const int port = t.toInt(&ok);
    if (!ok || port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

std::optional<ProxySettings> ProxyFromOptions(const TProxyOptions& options, const TextTranslator& tr, QString* error)
{
    ProxySettings p;
    // A disabled proxy or an unknown type is not an error: the default settings, with enabled
    // false, come back and prepare() then turns proxies off.
    if (!options.Enabled || options.PrType < 0 || options.PrType > 2)
        return p;
    const auto port = ParsePort(options.Port);
    if (!port) {
        if (error)
            *error = Format(tr.Translate(QStringLiteral("The proxy port is not a number: %s")), options.Port);
        return std::nullopt;
    }
    p.enabled = true;
    p.kind = options.PrType == 0 ? ProxyKind::Http : options.PrType == 1 ? ProxyKind::Socks4 : ProxyKind::Socks5;
    p.host = options.Host.trimmed();
    p.port = *port;
    p.username = options.Username;
    p.password = options.Password;
    return p;
}

CurlStringList::~CurlStringList()
{
    curl_slist_free_all(static_cast<curl_slist*>(list_));
}

void CurlStringList::append(const QByteArray& text)
{
    // curl_slist_append copies the text and returns the new head, or null with the old list
    // untouched. list_ is only replaced on success, so the destructor still frees everything
    // already appended.
    curl_slist* next = curl_slist_append(static_cast<curl_slist*>(list_), text.constData());
    if (!next)
        throw std::bad_alloc();
    list_ = next;
}

CurlEasy::CurlEasy(const QString& extraCaFile) : caFile_(extraCaFile.toLocal8Bit())
{
    GlobalInit();
    handle_ = curl_easy_init();
    if (!handle_)
        throw std::bad_alloc();
}

CurlEasy::~CurlEasy()
{
    curl_easy_cleanup(static_cast<CURL*>(handle_));
}

void CurlEasy::prepare(const Timeouts& timeouts, const ProxySettings& proxy)
{
    CURL* h = static_cast<CURL*>(handle_);
    // The reset removes the previous transfer's options but keeps open connections, so each
    // transfer starts from the same base.
    curl_easy_reset(h);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // errorBuffer_ belongs to the object, so libcurl may keep writing into it for the handle's
    // whole life.
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer_);
    curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, &DebugTrampoline);
    curl_easy_setopt(h, CURLOPT_DEBUGDATA, this);
    // Without 0 here libcurl never calls the XFERINFOFUNCTION, and setProgress callbacks would not
    // run.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &ProgressTrampoline);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(timeouts.connectSeconds));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(timeouts.lowSpeedBytes));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(timeouts.lowSpeedSeconds));
    // Server replies (FTP, SMTP) wait through the same window as a stalled transfer.
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(timeouts.lowSpeedSeconds));

    // TLS 1.2 is the lowest version accepted.
    curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile_.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &AddTestCa);
        curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &caFile_);
    }

    if (proxy.enabled) {
        long type = CURLPROXY_HTTP;
        if (proxy.kind == ProxyKind::Socks4)
            type = CURLPROXY_SOCKS4;
        else if (proxy.kind == ProxyKind::Socks5)
            type = CURLPROXY_SOCKS5_HOSTNAME; // the proxy resolves, as a client behind it expects
        curl_easy_setopt(h, CURLOPT_PROXY, proxy.host.toUtf8().constData());
        curl_easy_setopt(h, CURLOPT_PROXYPORT, static_cast<long>(proxy.port));
        curl_easy_setopt(h, CURLOPT_PROXYTYPE, type);
        if (!proxy.username.isEmpty()) {
            curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, proxy.username.toUtf8().constData());
            curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, proxy.password.toUtf8().constData());
        }
        // FTP and SMTP are no HTTP: they reach their server through a CONNECT tunnel.
        if (proxy.kind == ProxyKind::Http)
            curl_easy_setopt(h, CURLOPT_HTTPPROXYTUNNEL, 1L);
    } else {
        // An empty text switches off proxies taken from the environment as well.
        curl_easy_setopt(h, CURLOPT_PROXY, "");
    }
}

CurlResult CurlEasy::perform()
{
    // Clears what the previous transfer left, so an old cancel flag, exception or reply cannot
    // mark this run.
    cancelled_ = false;
    callbackError_ = nullptr;
    lastReply_.clear();
    errorBuffer_[0] = '\0';
    const CURLcode rc = curl_easy_perform(static_cast<CURL*>(handle_));

    CurlResult r;
    r.code = rc;
    if (rc == CURLE_OK && !callbackError_)
        return r;
    // An exception from a callback outranks libcurl's own code. When libcurl still reported
    // success, the code becomes CURLE_ABORTED_BY_CALLBACK so ok() is false.
    if (callbackError_) {
        if (r.code == 0)
            r.code = CURLE_ABORTED_BY_CALLBACK;
        try {
            std::rethrow_exception(callbackError_);
        } catch (const std::exception& e) {
            r.error = QString::fromLocal8Bit(e.what());
        } catch (...) {
            r.error = QStringLiteral("Unknown failure");
        }
        return r;
    }
    // Only a stop asked for through the progress function counts as cancelled; other aborts stay
    // plain failures.
    r.cancelled = rc == CURLE_ABORTED_BY_CALLBACK && cancelled_;
    QString message = QString::fromUtf8(errorBuffer_);
    if (message.isEmpty())
        message = QString::fromUtf8(curl_easy_strerror(rc));
    const QString reply = lastReply_;
    // Only 4xx and 5xx replies are refusals. With message "Access denied" and reply "550 No
    // access", the error reads "Access denied (550 No access)".
    if (!reply.isEmpty() && (reply.startsWith(QLatin1Char('4')) || reply.startsWith(QLatin1Char('5')))
        && !message.contains(reply))
        message += QStringLiteral(" (") + reply + QLatin1Char(')');
    r.error = OneLine(message);
    return r;
}

void CurlEasy::resetConnection()
{
    // The new handle is made before the old one is freed, so a failed allocation leaves a working
    // handle. The new handle carries no options, so prepare() is needed again.
    CURL* fresh = curl_easy_init();
    if (!fresh)
        throw std::bad_alloc();
    curl_easy_cleanup(static_cast<CURL*>(handle_));
    handle_ = fresh;
}

bool CurlEasy::guard(const std::function<void()>& body) noexcept
{
    try {
        body();
        return true;
    } catch (...) {
        // Only the first exception is kept, so the report names the cause rather than a follow-on
        // failure.
        if (!callbackError_)
            callbackError_ = std::current_exception();
        return false;
    }
}

int CurlEasy::onProgress(std::int64_t dlTotal, std::int64_t dlNow, std::int64_t ulTotal, std::int64_t ulNow) noexcept
{
    if (!progress_)
        return 0;
    bool goOn = true;
    if (!guard([&] { goOn = progress_(dlTotal, dlNow, ulTotal, ulNow); }))
        return 1;
    if (!goOn) {
        cancelled_ = true;
        return 1;
    }
    return 0;
}

void CurlEasy::onServerLine(const char* data, std::size_t size) noexcept
{
    try {
        // Empty lines do not overwrite the last real reply, and every exception is swallowed
        // because libcurl's C code cannot take one.
        const QString line = OneLine(QString::fromUtf8(data, static_cast<qsizetype>(size)));
        if (!line.isEmpty())
            lastReply_ = line;
    } catch (...) {
    }
}

// Each segment is percent-encoded as UTF-8: "/home/a b/x" gives "%2Fhome/a%20b/x", and an empty
// path gives an empty result.
QByteArray EncodeUrlPath(const QString& path)
{
    QByteArray out;
    QString rest = path;
    if (rest.startsWith(QLatin1Char('/'))) {
        out = "%2F";
        rest.remove(0, 1);
    }
    const QStringList parts = rest.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += '/';
        out += QUrl::toPercentEncoding(parts[i]);
    }
    return out;
}

QByteArray UrlHost(const QString& host)
{
    const QString h = host.trimmed();
    if (h.isEmpty())
        return {};
    for (QChar c : h) {
        if (c.unicode() <= 0x20 || c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('@')
            || c == QLatin1Char('?') || c == QLatin1Char('#') || c == QLatin1Char('%') || c.unicode() == 0x7f)
            return {};
    }
    // A colon is accepted only as an IPv6 literal: "::1" becomes "[::1]", "[::1]" stays as it is,
    // and any other bracket makes the host invalid.
    if (h.contains(QLatin1Char(':'))) {
        if (h.startsWith(QLatin1Char('[')) && h.endsWith(QLatin1Char(']')))
            return h.toUtf8();
        if (h.contains(QLatin1Char('[')) || h.contains(QLatin1Char(']')))
            return {};
        return "[" + h.toUtf8() + "]";
    }
    if (h.contains(QLatin1Char('[')) || h.contains(QLatin1Char(']')))
        return {};
    // Names with non-ASCII letters go out in their ACE form; when toAce yields nothing the UTF-8
    // text is used as it is.
    return QUrl::toAce(h).isEmpty() ? h.toUtf8() : QUrl::toAce(h);
}

} // namespace corvane::net
