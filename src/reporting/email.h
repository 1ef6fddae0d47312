#pragma once
// The e-mail report after a backup and the test message of the options dialog, sent over SMTP
// through libcurl (optionally through the proxy of the options).
//
// Security 0 sends in the clear; 1 ("SSL") or 2 ("TLS") on port 587 upgrade with STARTTLS
// (required: a server that does not offer it gets no password in the clear) and on any other
// port speak TLS from the first byte. Whatever the choice, TLS is 1.2 or later and the server's
// certificate is verified against the system trust store.

#include "net/curl.h"
#include "core/options.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace corvane {

class TJob;
class EngineContext;

// A log file is attached only below this size (a file of exactly this size is not).
inline constexpr std::int64_t kMaxEmailAttachmentSize = 2097152;

struct EmailMessage {
    QString fromAddress;     // the SMTP user name; may be empty
    QString fromName;        // the application title
    QStringList recipients;  // bare addresses
    QString subject;
    QString body;
    QString attachmentPath;  // empty: none
};

enum class SmtpTls { None, StartTls, Implicit };

// The TLS mode for a security choice and port (see the top of this file).
SmtpTls SmtpTlsMode(std::int32_t security, int port);

struct SmtpServer {
    QString host;
    int port = 25;
    SmtpTls tls = SmtpTls::None;
    bool authenticate = false;
    QString username;
    QString password;
};

// Splits the recipient field ("a@x, B <b@y>; c@z") into bare addresses. nullopt when an entry
// is not a plausible address (no "@", blanks or control characters, which could smuggle SMTP
// commands) or when there is none.
std::optional<QStringList> ParseRecipientList(const QString& text);

// The whole message in RFC 5322/MIME form: UTF-8 text, multipart/mixed, the attachment (when
// readable) in base64. `boundary` and `messageId` are passed in so the tests can compare.
QByteArray BuildMimeMessage(const EmailMessage& message, const QDateTime& date, const QByteArray& boundary,
                            const QByteArray& messageId);

struct [[nodiscard]] EmailSendResult {
    bool ok = false;
    QString error; // one line
};

// Connects (10 s connect, 10 s without progress), authenticates when asked, sends, disconnects.
// Texts in the context's current language; the context's extra certificate authority is trusted.
EmailSendResult SendEmail(const EngineContext& context, const SmtpServer& server, const net::ProxySettings& proxy,
                          const EmailMessage& message);

// The job's report: subject "Backup Report: " + job name in the job's language, the text, the
// newest run log attached when below kMaxEmailAttachmentSize. Best effort: true when sent;
// nothing is logged and the run's result does not change.
bool SendNotificationToEmail(TJob& job, const QString& strBackupResultText);

// The rule at the end of every backup run: after a run that reached its storage the report goes
// out when reports are on and either every run is reported or this one was cancelled; after a
// failed connect it goes out whenever reports are on. Returns whether a report was sent.
bool SendBackupReportIfDue(TJob& job, bool connectedToStorage, const QString& text);

// The options dialog's "Send Test" with the values being edited.
struct TestEmailOutcome {
    enum class Kind { Sent, InvalidSettings, Failed } kind = Kind::Failed;
    QString message;      // "Email has been sent successfully!", "Please verify SMTP and proxy
                          // settings." or "Failed to send email to ..." + line break + reason
    bool showGmailHelp = false; // the host looks like Google's: offer the app-password help
    QString gmailHelpText;      // the text of that offer
    QString gmailHelpUrl;       // opened when the user accepts it
};
TestEmailOutcome SendTestEmail(const EngineContext& context, const TEmailOptions& email, const TProxyOptions& proxy);

} // namespace corvane
