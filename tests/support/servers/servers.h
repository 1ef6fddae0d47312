#pragma once
// Real servers for the network tests, started on 127.0.0.1 on free ports and stopped when the
// fixture object goes: an FTP server (plain or explicit TLS), an SMTP server (plain, STARTTLS,
// TLS from the first byte; with or without AUTH), SOCKS5 (microsocks), SOCKS4 (dante) and an
// HTTP CONNECT proxy (tinyproxy). A test certificate authority and server certificate are made
// with openssl once per test process.

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace corvane::testing {

// A TCP port on 127.0.0.1 that nobody listens on right now.
int FreeLocalPort();
// True once something accepts connections on 127.0.0.1:port (polled up to timeoutMs).
bool WaitForPort(int port, int timeoutMs = 10000);

struct TestCertificates {
    QString caFile;          // the authority the tests trust
    QString certFile;        // server certificate for 127.0.0.1 / localhost, signed by caFile
    QString keyFile;
    QString untrustedCertFile; // a self-signed certificate for 127.0.0.1 nobody trusts
    QString untrustedKeyFile;
};
// Generated on first use; nullptr (with the reason printed) when openssl failed.
const TestCertificates* TestCerts();

// A child process that is terminated and reaped when the object goes.
class ServerProcess {
public:
    ServerProcess() = default;
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts the program. With portLine the child prints "PORT <n>" when it listens; otherwise
    // `port` is the port it was told to use and the start waits until it accepts connections.
    bool start(const QString& program, const QStringList& args, bool portLine, int port = 0);
    void stop();
    bool running() const;
    int port() const { return port_; }
    QString lastError() const { return error_; }

private:
    std::unique_ptr<QProcess> process_;
    int port_ = 0;
    QString error_;
};

class FtpTestServer {
public:
    // Serves no machine listing (MLSD), as some servers do; set before start.
    bool withoutMachineListing = false;

    // Serves `root` (created when missing) to one user; tls = explicit TLS required. Port 0
    // lets the system choose; `untrusted` serves the certificate no client trusts.
    bool start(const QString& root, const QString& user, const QString& password, bool tls, int port = 0,
               bool untrusted = false);
    void stop() { process_.stop(); }
    int port() const { return process_.port(); }
    QString lastError() const { return process_.lastError(); }

private:
    ServerProcess process_;
};

enum class SmtpMode { Plain, StartTls, Tls };

struct DeliveredMail {
    QJsonObject envelope; // mail_from, rcpt_tos, authenticated, login, tls
    QByteArray message;   // the message as received
};

class SmtpTestServer {
public:
    // An empty user: no AUTH; otherwise AUTH is required. `untrusted` serves the certificate no
    // client trusts.
    bool start(SmtpMode mode, const QString& user = {}, const QString& password = {}, bool untrusted = false);
    void stop() { process_.stop(); }
    int port() const { return process_.port(); }
    QList<DeliveredMail> messages() const;
    QString lastError() const { return process_.lastError(); }

private:
    QTemporaryDir maildir_;
    ServerProcess process_;
};

enum class ProxyType { Http, Socks4, Socks5 };

class ProxyTestServer {
public:
    // Http: tinyproxy (CONNECT, BasicAuth when a user is given); Socks4: dante (no auth);
    // Socks5 with a user: microsocks (user and password); Socks5 without one: dante. (microsocks
    // closes both sides at the client's end of stream, so a TLS data channel through it can lose
    // its tail when the server answers the close; the FTP backend detects that by the size check,
    // but steady tests of TLS through SOCKS5 want a proxy that relays half-closed streams.)
    bool start(ProxyType type, const QString& user = {}, const QString& password = {});
    void stop() { process_.stop(); }
    int port() const { return process_.port(); }
    QString lastError() const { return process_.lastError(); }

private:
    bool startDante(int port);

    QTemporaryDir dir_;
    ServerProcess process_;
};

// The folder of the python servers.
QString ServerScriptsDir();

} // namespace corvane::testing
