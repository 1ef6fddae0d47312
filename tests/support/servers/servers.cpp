/*
 * Starts helper servers for network tests as child processes: the FTP and SMTP scripts run under
 * python3 and announce their port on a first PORT line, while the proxies get a free port chosen
 * beforehand and are polled until they accept connections. ServerProcess owns the child, waits for
 * readiness and terminates it on stop or destruction. TLS servers share one set of certificates
 * that openssl makes once per process.
 */
#include "support/servers/servers.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

namespace corvane::testing {

namespace {

const char* kPython = "/usr/bin/python3"; // Debian's python sees the python3-* packages

// Merges stdout and stderr, gives up after 10 seconds to start or 60 to finish, and counts a crash
// or nonzero exit as failure after printing the output.
bool RunTool(const QString& program, const QStringList& args, QString* output = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(10000) || !p.waitForFinished(60000))
        return false;
    const QString out = QString::fromLocal8Bit(p.readAll());
    if (output)
        *output = out;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), qPrintable(out));
        return false;
    }
    return true;
}

// True only if the file opened and every byte was written; an existing file is overwritten.
bool WriteText(const QString& path, const QByteArray& text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

} // namespace

QString ServerScriptsDir()
{
    return QStringLiteral(CORVANE_SOURCE_DIR "/tests/support/servers");
}

// Binding to port 0 on loopback lets the kernel choose an unused port, read back with getsockname;
// the socket is closed before returning, and 0 means none was found.
int FreeLocalPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    int port = 0;
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

// Tries a loopback connect every 50 ms until one succeeds or the wait passes timeoutMs; a
// timeoutMs of 1000 allows 21 attempts.
bool WaitForPort(int port, int timeoutMs)
{
    for (int waited = 0; waited <= timeoutMs; waited += 50) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        if (ok)
            return true;
        QThread::msleep(50);
    }
    return false;
}

// The first call runs openssl and later calls return the same result, including nullptr after a
// failure; the static folder keeps the files until the process exits.
const TestCertificates* TestCerts()
{
    static std::unique_ptr<QTemporaryDir> dir;
    static std::optional<TestCertificates> certs;
    static bool tried = false;
    if (tried)
        return certs ? &*certs : nullptr;
    tried = true;
    dir = std::make_unique<QTemporaryDir>();
    const QString d = dir->path() + QLatin1Char('/');
    const QString openssl = QStringLiteral("openssl");
    TestCertificates c{d + "ca.pem", d + "server.pem", d + "server.key", d + "untrusted.pem", d + "untrusted.key"};
    const bool ok =
        WriteText(d + "ext.cnf", "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                                 "extendedKeyUsage=serverAuth\n")
        && RunTool(openssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "ca.key", "-out", c.caFile,
                             "-days", "2", "-subj", "/CN=Corvane Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
                             "-addext", "keyUsage=critical,keyCertSign,cRLSign"})
        && RunTool(openssl, {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", c.keyFile, "-out", d + "server.csr",
                             "-subj", "/CN=localhost"})
        && RunTool(openssl, {"x509", "-req", "-in", d + "server.csr", "-CA", c.caFile, "-CAkey", d + "ca.key",
                             "-CAcreateserial", "-out", c.certFile, "-days", "2", "-extfile", d + "ext.cnf"})
        && RunTool(openssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", c.untrustedKeyFile, "-out",
                             c.untrustedCertFile, "-days", "2", "-subj", "/CN=localhost", "-addext",
                             "subjectAltName=IP:127.0.0.1,DNS:localhost"});
    if (ok)
        certs = c;
    return certs ? &*certs : nullptr;
}

ServerProcess::~ServerProcess()
{
    stop();
}

bool ServerProcess::start(const QString& program, const QStringList& args, bool portLine, int port)
{
    // Any earlier child is ended first, so one ServerProcess holds at most one child.
    stop();
    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    process_->setStandardErrorFile(QProcess::nullDevice());
    process_->start(program, args);
    if (!process_->waitForStarted(10000)) {
        error_ = program + QStringLiteral(" did not start: ") + process_->errorString();
        process_.reset();
        return false;
    }
    if (portLine) {
        QByteArray line;
        // Waits 100 ms per round for up to 200 rounds, about 20 seconds, until a newline arrives,
        // stopping early once the child has exited.
        for (int i = 0; i < 200 && !line.contains('\n'); ++i) {
            if (!process_->waitForReadyRead(100) && process_->state() != QProcess::Running)
                break;
            line += process_->readAll();
        }
        if (!line.startsWith("PORT ")) {
            error_ = program + QStringLiteral(" did not report its port: ") + QString::fromUtf8(line);
            stop();
            return false;
        }
        // The text after PORT and its space is the number, so PORT 2121 gives 2121.
        port_ = line.mid(5).trimmed().toInt();
    } else {
        // Without a port line the given port is polled until the server accepts connections.
        port_ = port;
        if (!WaitForPort(port_)) {
            error_ = program + QStringLiteral(" does not listen on port ") + QString::number(port);
            stop();
            return false;
        }
    }
    return true;
}

void ServerProcess::stop()
{
    if (!process_)
        return;
    if (process_->state() != QProcess::NotRunning) {
        process_->terminate();
        // The child gets 3 seconds to exit after terminate before it is killed.
        if (!process_->waitForFinished(3000)) {
            process_->kill();
            process_->waitForFinished(3000);
        }
    }
    process_.reset();
}

bool ServerProcess::running() const
{
    return process_ && process_->state() == QProcess::Running;
}

bool FtpTestServer::start(const QString& root, const QString& user, const QString& password, bool tls, int port,
                          bool untrusted)
{
    QDir().mkpath(root);
    QStringList args{ServerScriptsDir() + "/ftp_server.py", "--root", root, "--user", user, "--password", password,
                     "--port", QString::number(port)};
    if (withoutMachineListing)
        args << "--no-mlsd";
    if (tls) {
        const TestCertificates* c = TestCerts();
        if (!c)
            return false;
        args << "--cert" << (untrusted ? c->untrustedCertFile : c->certFile) << "--key"
             << (untrusted ? c->untrustedKeyFile : c->keyFile);
    }
    return process_.start(QString::fromLatin1(kPython), args, true);
}

bool SmtpTestServer::start(SmtpMode mode, const QString& user, const QString& password, bool untrusted)
{
    // Indexed by the SmtpMode value, so this order must follow the enum's numbering.
    const char* modes[] = {"plain", "starttls", "tls"};
    QStringList args{ServerScriptsDir() + "/smtp_server.py", "--mode", modes[static_cast<int>(mode)], "--maildir",
                     maildir_.path()};
    if (mode != SmtpMode::Plain) {
        const TestCertificates* c = TestCerts();
        if (!c)
            return false;
        args << "--cert" << (untrusted ? c->untrustedCertFile : c->certFile) << "--key"
             << (untrusted ? c->untrustedKeyFile : c->keyFile);
    }
    if (!user.isEmpty())
        args << "--user" << user << "--password" << password;
    return process_.start(QString::fromLatin1(kPython), args, true);
}

QList<DeliveredMail> SmtpTestServer::messages() const
{
    QList<DeliveredMail> out;
    // Reads pairs numbered from 1, a JSON metadata file plus the raw .eml, until the first number
    // whose pair cannot be opened.
    for (int n = 1;; ++n) {
        QFile meta(maildir_.path() + QStringLiteral("/%1.json").arg(n));
        QFile eml(maildir_.path() + QStringLiteral("/%1.eml").arg(n));
        if (!meta.open(QIODevice::ReadOnly) || !eml.open(QIODevice::ReadOnly))
            break;
        out.append({QJsonDocument::fromJson(meta.readAll()).object(), eml.readAll()});
    }
    return out;
}

bool ProxyTestServer::startDante(int port)
{
    const QString conf = dir_.path() + "/danted.conf";
    // Dante listens on the given loopback port, asks for no authentication and passes only
    // loopback clients.
    const QByteArray text = "logoutput: /dev/null\n"
                            "internal: 127.0.0.1 port = " + QByteArray::number(port) + "\n"
                            "external: 127.0.0.1\n"
                            "clientmethod: none\n"
                            "socksmethod: none\n"
                            "user.privileged: root\n"
                            "user.unprivileged: nobody\n"
                            "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                            "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 command: bind connect bindreply }\n";
    if (!WriteText(conf, text))
        return false;
    return process_.start(QStringLiteral("/usr/sbin/danted"), {"-f", conf, "-p", dir_.path() + "/danted.pid", "-N", "1"},
                          false, port);
}

bool ProxyTestServer::start(ProxyType type, const QString& user, const QString& password)
{
    // The port is picked beforehand because none of these proxies reports it.
    const int port = FreeLocalPort();
    const QString p = QString::number(port);
    switch (type) {
    case ProxyType::Socks5: {
        // SOCKS5 without credentials and SOCKS4 both use dante; SOCKS5 with a user uses
        // microsocks.
        if (user.isEmpty())
            return startDante(port);
        const QStringList args{"-i", "127.0.0.1", "-p", p, "-u", user, "-P", password};
        return process_.start(QStringLiteral("/usr/bin/microsocks"), args, false, port);
    }
    case ProxyType::Socks4:
        return startDante(port);
    case ProxyType::Http: {
        const QString conf = dir_.path() + "/tinyproxy.conf";
        QByteArray text = "Port " + p.toLatin1() + "\nListen 127.0.0.1\nAllow 127.0.0.1\nTimeout 60\nLogLevel Critical\n";
        if (!user.isEmpty())
            text += "BasicAuth " + user.toUtf8() + " " + password.toUtf8() + "\n";
        if (!WriteText(conf, text))
            return false;
        // -d keeps tinyproxy in the foreground, so the watched process is the proxy itself.
        return process_.start(QStringLiteral("/usr/bin/tinyproxy"), {"-d", "-c", conf}, false, port);
    }
    }
    return false;
}

} // namespace corvane::testing
