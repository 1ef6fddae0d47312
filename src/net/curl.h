#pragma once
// The one place that sets up libcurl for every network transfer of the program (SMTP, FTP and
// the cloud clients). curl.h stays out of headers: files that need options of their own include
// it in their .cpp and reach the handle through CurlEasy::handle().
//
// Every handle gets: no signals (worker threads), a connect time-out, a low-speed abort instead
// of a hard time-out (large uploads may take hours), the proxy of the options, and TLS 1.2 or
// later with the peer certificate and host name always verified against the system trust store.

#include "core/translation.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {
struct TProxyOptions;
}

namespace corvane::net {

enum class ProxyKind { Http, Socks4, Socks5 };

struct ProxySettings {
    bool enabled = false;
    ProxyKind kind = ProxyKind::Http;
    QString host;
    int port = 0;
    QString username; // empty: no proxy authentication
    QString password;
};

// The proxy of the options. nullopt with `error` set when the proxy is enabled and its port is
// not a decimal number in 1..65535; an unknown type means no proxy at all.
std::optional<ProxySettings> ProxyFromOptions(const TProxyOptions& options, const TextTranslator& tr,
                                              QString* error = nullptr);

// A decimal port text in 1..65535 (blanks around it allowed).
std::optional<int> ParsePort(const QString& text);

struct Timeouts {
    int connectSeconds = 10;
    // The transfer is aborted when fewer than lowSpeedBytes per second move for this long.
    int lowSpeedSeconds = 60;
    int lowSpeedBytes = 1;
};

// Owns a list of texts in libcurl's list form (recipients, FTP commands).
class CurlStringList {
public:
    CurlStringList() = default;
    ~CurlStringList();
    CurlStringList(const CurlStringList&) = delete;
    CurlStringList& operator=(const CurlStringList&) = delete;

    void append(const QByteArray& text);
    void* get() const { return list_; } // struct curl_slist*
    bool empty() const { return list_ == nullptr; }

private:
    void* list_ = nullptr;
};

struct [[nodiscard]] CurlResult {
    int code = 0;          // CURLcode; 0 = success
    bool cancelled = false; // the progress callback asked to stop
    QString error;         // one line, no CR LF; empty on success

    bool ok() const { return code == 0; }
};

// One libcurl easy handle. Not thread-safe: one thread uses it at a time. The connection it
// opened stays cached inside it between performs (FTP keeps its login this way).
class CurlEasy {
public:
    // extraCaFile: a certificate authority trusted in addition to the system store
    // (NetworkSettings::ExtraCaFile of the context; only tests set one).
    explicit CurlEasy(const QString& extraCaFile = QString());
    ~CurlEasy();
    CurlEasy(const CurlEasy&) = delete;
    CurlEasy& operator=(const CurlEasy&) = delete;

    void* handle() const { return handle_; } // CURL*

    // Clears the options of the previous transfer (cached connections stay) and sets the common
    // options above. Call before every transfer, then add the transfer's own options.
    void prepare(const Timeouts& timeouts, const ProxySettings& proxy);

    // Called during transfers with the byte counts; returning false stops the transfer.
    using ProgressFn = std::function<bool(std::int64_t downloadTotal, std::int64_t downloadNow,
                                          std::int64_t uploadTotal, std::int64_t uploadNow)>;
    void setProgress(ProgressFn fn) { progress_ = std::move(fn); }

    // Runs the transfer; the error text joins libcurl's message with the server's last reply
    // when the server refused.
    CurlResult perform();

    // The last line the server answered (FTP and SMTP replies).
    QString lastServerReply() const { return lastReply_; }
    // Closes cached connections and clears every option (the next perform logs in again).
    void resetConnection();

    // Runs a callback body for libcurl: an exception is kept and reported by perform() rather
    // than crossing the C library. Returns false when the body threw.
    bool guard(const std::function<void()>& body) noexcept;

    // Internal, for the C trampolines.
    int onProgress(std::int64_t dlTotal, std::int64_t dlNow, std::int64_t ulTotal, std::int64_t ulNow) noexcept;
    void onServerLine(const char* data, std::size_t size) noexcept;

private:
    void* handle_ = nullptr;
    ProgressFn progress_;
    QString lastReply_;
    bool cancelled_ = false;
    std::exception_ptr callbackError_;
    QByteArray caFile_;
    char errorBuffer_[256 + 1] = {}; // CURL_ERROR_SIZE
};

// Escapes a path for an ftp:// or similar URL: every segment percent-encoded as UTF-8, "/"
// kept; a leading "/" becomes "%2F" so the server takes it as absolute.
QByteArray EncodeUrlPath(const QString& path);

// A host for a URL: IPv6 literals in brackets. Empty when the text cannot be a host name (blanks,
// slashes, '@' and the like would change what the URL means).
QByteArray UrlHost(const QString& host);

} // namespace corvane::net
