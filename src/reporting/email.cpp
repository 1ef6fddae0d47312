/*
 * Builds and sends the SMTP e-mails. The helpers encode headers, dates, file names and base64
 * bodies, and BuildMimeMessage assembles them into one multipart message. SendEmail validates the
 * addresses, builds the message with a fresh boundary and message id, and uploads it through a
 * libcurl handle whose read callback streams the finished bytes. SendNotificationToEmail,
 * SendBackupReportIfDue and SendTestEmail turn the job's or dialog's e-mail options into an
 * SmtpServer and an EmailMessage and report the outcome: a bool for the backup report, a
 * TestEmailOutcome for the dialog.
 */
#include "reporting/email.h"

#include "core/context.h"
#include "model/job.h"
#include "core/text.h"
#include "core/translation.h"
#include "core/logtext.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>

#include <curl/curl.h>

namespace corvane {

namespace {

// True only for printable ASCII, 0x20 to 0x7e; an empty text counts as plain.
bool IsPlainHeaderText(const QString& text)
{
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    return true;
}

// RFC 2047 encoded words of at most 75 characters, cut on character boundaries. Besides
// non-ASCII text this also keeps CR and LF of a job name from starting a header of their own.
QByteArray EncodeHeaderText(const QString& text)
{
    if (IsPlainHeaderText(text))
        return text.toUtf8();
    QByteArray out;
    QByteArray chunk;
    // Each encoded word is wrapped as =?UTF-8?B?...?=, and each one after the first starts on a
    // folded line, CRLF then a blank.
    auto flush = [&] {
        if (chunk.isEmpty())
            return;
        if (!out.isEmpty())
            out += "\r\n ";
        out += "=?UTF-8?B?" + chunk.toBase64() + "?=";
        chunk.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        qsizetype len = 1;
        // A surrogate pair is taken whole, so its four UTF-8 bytes stay in one chunk. A lone high
        // surrogate at the end is taken alone.
        if (text[i].isHighSurrogate() && i + 1 < text.size())
            len = 2;
        const QByteArray piece = text.mid(i, len).toUtf8();
        // At most 45 bytes go in a chunk: 45 bytes become 60 base64 characters, and with the 12 of
        // the wrapper that makes 72, within the 75 allowed.
        if (chunk.size() + piece.size() > 45)
            flush();
        chunk += piece;
        i += len - 1;
    }
    flush();
    return out;
}

QByteArray Base64Lines(const QByteArray& data)
{
    const QByteArray b64 = data.toBase64();
    QByteArray out;
    // Each 76-character line gets one CRLF. Empty data gives empty output, since the loop does not
    // run.
    out.reserve(b64.size() + b64.size() / 76 * 2 + 2);
    for (qsizetype i = 0; i < b64.size(); i += 76) {
        out += b64.mid(i, 76);
        out += "\r\n";
    }
    return out;
}

QByteArray Rfc5322Date(const QDateTime& date)
{
    // The C locale gives the English day and month names the date format requires, whatever the
    // user's locale.
    const QLocale c = QLocale::c();
    // The offset is in minutes. For example, -19800 seconds gives -330, then a = 330, and the zone
    // is written "-0530".
    const int offset = date.offsetFromUtc() / 60;
    const QChar sign = offset < 0 ? QLatin1Char('-') : QLatin1Char('+');
    const int a = std::abs(offset);
    return (c.toString(date, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss ")) + sign
            + QStringLiteral("%1%2").arg(a / 60, 2, 10, QLatin1Char('0')).arg(a % 60, 2, 10, QLatin1Char('0')))
        .toLatin1();
}

QByteArray FileNameParameter(const QString& name)
{
    // A quote or backslash would end or escape the quoted value, so such names go to the
    // percent-encoded UTF-8 form of RFC 2231 instead.
    bool plain = IsPlainHeaderText(name) && !name.contains(QLatin1Char('"')) && !name.contains(QLatin1Char('\\'));
    if (plain)
        return "filename=\"" + name.toLatin1() + "\"";
    return "filename*=UTF-8''" + QUrl::toPercentEncoding(name);
}

struct ReadState {
    const QByteArray* data;
    qsizetype pos = 0;
};

// This is libcurl's read callback. It copies the next part of the message that fits into buffer
// and advances pos; returning 0 once everything is sent ends the upload.
size_t ReadMessage(char* buffer, size_t size, size_t nitems, void* userdata)
{
    auto* s = static_cast<ReadState*>(userdata);
    const qsizetype room = static_cast<qsizetype>(size * nitems);
    const qsizetype n = std::min(room, s->data->size() - s->pos);
    std::memcpy(buffer, s->data->constData() + s->pos, static_cast<size_t>(n));
    s->pos += n;
    return static_cast<size_t>(n);
}

QByteArray RandomToken()
{
    // Fills 16 bytes as four 32-bit words from the system generator; base64url without padding
    // turns them into 22 characters.
    QByteArray raw(16, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(raw.data()),
                                         reinterpret_cast<quint32*>(raw.data()) + raw.size() / 4);
    return raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QString JobLogAttachment(const TJob& job)
{
    if (job.LogList.isEmpty())
        return {};
    // The newest log is the last entry of LogList.
    const QString path = GetLogFilePath(job.JobOptions.Logging.PathForLogFiles, job.stJobName,
                                        job.LogList.last() + QStringLiteral(".txt"));
    const QFileInfo info(path);
    // A missing log, or one of kMaxEmailAttachmentSize bytes or more, gives no attachment.
    if (!info.isFile() || info.size() >= kMaxEmailAttachmentSize)
        return {};
    return path;
}

} // namespace

SmtpTls SmtpTlsMode(std::int32_t security, int port)
{
    if (security == 0)
        return SmtpTls::None;
    // For example, security 1 gives Implicit on port 465 and StartTls on 587. Every non-zero
    // security value is treated alike.
    return port == 587 ? SmtpTls::StartTls : SmtpTls::Implicit;
}

std::optional<QStringList> ParseRecipientList(const QString& text)
{
    static const QRegularExpression angle(QStringLiteral("<([^<>]*)>\\s*$"));
    QStringList out;
    const QStringList parts = text.split(QRegularExpression(QStringLiteral("[,;]")), Qt::SkipEmptyParts);
    for (QString part : parts) {
        part = part.trimmed();
        if (part.isEmpty())
            continue;
        // One control character anywhere rejects the whole list, not just that entry.
        for (QChar c : part)
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                return std::nullopt;
        const auto m = angle.match(part);
        // "B <b@y>" gives "b@y". An entry without a trailing <...> is taken whole as the address.
        QString address = m.hasMatch() ? m.captured(1).trimmed() : part;
        const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
        // The last "@" must have text on both sides, so "@x" and "a@" are rejected.
        if (at <= 0 || at == address.size() - 1)
            return std::nullopt;
        // Blanks are rejected here, so a display name outside angle brackets, as in "B b@y", fails
        // the list.
        for (QChar c : address)
            if (c.unicode() <= 0x20 || c.unicode() == 0x7f || c == QLatin1Char('<') || c == QLatin1Char('>'))
                return std::nullopt;
        out << address;
    }
    // A text with no entries, such as only ", ;", is rejected like an invalid one.
    if (out.isEmpty())
        return std::nullopt;
    return out;
}

QByteArray BuildMimeMessage(const EmailMessage& message, const QDateTime& date, const QByteArray& boundary,
                            const QByteArray& messageId)
{
    QByteArray m;
    // An empty name gives a bare "<address>". A plain name without quotes is quoted as is, and any
    // other name goes as encoded words.
    QByteArray from = message.fromName.isEmpty() ? QByteArray() : (IsPlainHeaderText(message.fromName) && !message.fromName.contains(QLatin1Char('"'))
                                                                       ? QByteArray("\"" + message.fromName.toUtf8() + "\" ")
                                                                       : QByteArray(EncodeHeaderText(message.fromName) + " "));
    m += "From: " + from + "<" + message.fromAddress.toUtf8() + ">\r\n";
    // The recipients are joined unencoded, so they must already be bare addresses.
    m += "To: " + message.recipients.join(QStringLiteral(", ")).toUtf8() + "\r\n";
    m += "Subject: " + EncodeHeaderText(message.subject) + "\r\n";
    m += "Date: " + Rfc5322Date(date) + "\r\n";
    m += "Message-ID: <" + messageId + ">\r\n";
    m += "MIME-Version: 1.0\r\n";
    m += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n";
    m += "\r\n";
    m += "This is a multi-part message in MIME format.\r\n";
    // Base64Lines ends each line with CRLF, and the CRLF before each "--boundary" belongs to the
    // delimiter.
    m += "\r\n--" + boundary + "\r\n";
    m += "Content-Type: text/plain; charset=\"UTF-8\"\r\n";
    m += "Content-Transfer-Encoding: base64\r\n\r\n";
    m += Base64Lines(message.body.toUtf8());
    if (!message.attachmentPath.isEmpty()) {
        QFile f(message.attachmentPath);
        // The size is checked again while building. A file that grew past the limit or cannot be
        // opened is left out without any error.
        if (f.open(QIODevice::ReadOnly) && f.size() < kMaxEmailAttachmentSize) {
            const QByteArray content = f.readAll();
            const QString name = QFileInfo(message.attachmentPath).fileName();
            m += "\r\n--" + boundary + "\r\n";
            m += "Content-Type: text/plain; charset=\"UTF-8\"\r\n";
            m += "Content-Transfer-Encoding: base64\r\n";
            m += "Content-Disposition: attachment; " + FileNameParameter(name) + "\r\n\r\n";
            m += Base64Lines(content);
        }
    }
    m += "\r\n--" + boundary + "--\r\n";
    return m;
}

EmailSendResult SendEmail(const EngineContext& context, const SmtpServer& server, const net::ProxySettings& proxy,
                          const EmailMessage& message)
{
    const Translator& tr = context.translator;
    EmailSendResult result;
    const QByteArray host = net::UrlHost(server.host);
    if (host.isEmpty()) {
        result.error = tr.Translate(QStringLiteral("The SMTP server name is not valid."));
        return result;
    }
    // This is checked before any connection is made, because a CR or LF would end the SMTP command
    // the address goes into.
    for (const QString& a : message.recipients)
        if (a.contains(QLatin1Char('\r')) || a.contains(QLatin1Char('\n')))
            return {false, tr.Translate(QStringLiteral("The recipient address is not valid."))};
    if (message.fromAddress.contains(QLatin1Char('\r')) || message.fromAddress.contains(QLatin1Char('\n'))
        || message.fromAddress.contains(QLatin1Char('<')) || message.fromAddress.contains(QLatin1Char('>')))
        return {false, tr.Translate(QStringLiteral("The sender address is not valid."))};

    // The boundary begins with "=_", a pair that standard base64 output never contains, so no
    // encoded line can equal a boundary line.
    const QByteArray boundary = "=_corvane_" + RandomToken();
    // The domain of the id is the text after the last "@" of the sender, or "corvane.invalid" when
    // the sender has none.
    const QByteArray messageId = RandomToken() + "@" + (message.fromAddress.contains(QLatin1Char('@'))
                                                              ? message.fromAddress.section(QLatin1Char('@'), -1).toUtf8()
                                                              : QByteArray("corvane.invalid"));
    const QByteArray body = BuildMimeMessage(message, QDateTime::currentDateTime(), boundary, messageId);

    try {
        net::CurlEasy curl(context.network.ExtraCaFile());
        net::Timeouts timeouts;
        timeouts.connectSeconds = 10;
        timeouts.lowSpeedSeconds = 10;
        curl.prepare(timeouts, proxy);
        CURL* h = static_cast<CURL*>(curl.handle());
        const QByteArray url = (server.tls == SmtpTls::Implicit ? "smtps://" : "smtp://") + host + ":"
            + QByteArray::number(server.port);
        curl_easy_setopt(h, CURLOPT_URL, url.constData());
        // Limits the handle to the SMTP schemes, so the URL cannot lead it to any other protocol.
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
        // CURLUSESSL_ALL makes the transfer fail when the server does not offer STARTTLS, rather
        // than going on unencrypted. Implicit TLS is chosen by the smtps scheme instead.
        curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(server.tls == SmtpTls::StartTls ? CURLUSESSL_ALL : CURLUSESSL_NONE));
        const QByteArray user = server.username.toUtf8();
        const QByteArray password = server.password.toUtf8();
        if (server.authenticate) {
            curl_easy_setopt(h, CURLOPT_USERNAME, user.constData());
            curl_easy_setopt(h, CURLOPT_PASSWORD, password.constData());
        }
        const QByteArray from = "<" + message.fromAddress.toUtf8() + ">";
        curl_easy_setopt(h, CURLOPT_MAIL_FROM, from.constData());
        // The recipient list must stay alive until perform returns, since libcurl keeps only its
        // pointer.
        net::CurlStringList rcpt;
        for (const QString& a : message.recipients)
            rcpt.append("<" + a.toUtf8() + ">");
        curl_easy_setopt(h, CURLOPT_MAIL_RCPT, rcpt.get());
        // ReadMessage reads state during perform, so state must also stay in this scope until
        // then.
        ReadState state{&body};
        curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(h, CURLOPT_READFUNCTION, &ReadMessage);
        curl_easy_setopt(h, CURLOPT_READDATA, &state);
        // The declared size equals the bytes ReadMessage will hand out.
        curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(body.size()));
        const net::CurlResult r = curl.perform();
        result.ok = r.ok();
        result.error = r.error;
    } catch (const std::exception& e) {
        result.ok = false;
        result.error = QString::fromLocal8Bit(e.what());
    }
    return result;
}

namespace {

// The report and the test message reach the server the same way: the user name, when given,
// is both the sender and the login.
SmtpServer ServerFromOptions(const TEmailOptions& o, int port)
{
    SmtpServer server;
    server.host = o.SMTPHost;
    server.port = port;
    server.tls = SmtpTlsMode(o.Security, port);
    server.authenticate = !o.Username.isEmpty();
    server.username = o.Username;
    server.password = o.Password;
    return server;
}

} // namespace

bool SendNotificationToEmail(TJob& job, const QString& strBackupResultText)
{
    const TEmailOptions& o = job.JobOptions.Email;
    // An invalid port, proxy or recipient field means nothing is sent and false is returned.
    const auto port = net::ParsePort(o.SMTPPort);
    if (!port)
        return false;
    const auto proxy = net::ProxyFromOptions(job.JobOptions.Proxy, job.context().translator);
    if (!proxy)
        return false;
    const auto recipients = ParseRecipientList(o.RecipientEmail);
    if (!recipients)
        return false;

    EmailMessage message;
    message.fromAddress = o.Username;
    message.fromName = kApplicationTitle;
    message.recipients = *recipients;
    // The job name is appended untranslated, and EncodeHeaderText encodes it when it holds
    // non-ASCII or control characters.
    message.subject = job.TranslateForJob(QStringLiteral("Backup Report: ")) + job.stJobName;
    message.body = strBackupResultText;
    message.attachmentPath = JobLogAttachment(job);

    return SendEmail(job.context(), ServerFromOptions(o, *port), *proxy, message).ok;
}

bool SendBackupReportIfDue(TJob& job, bool connectedToStorage, const QString& text)
{
    const TEmailOptions& o = job.JobOptions.Email;
    if (!o.SendEmailNotificationWhenFinishedBackup)
        return false;
    // For example, with only-on-cancel set, a completed run that reached storage sends nothing,
    // while a run that failed to connect sends regardless of that setting.
    if (connectedToStorage && o.SendOnlyIfJobIscancelledDueToErrors && !job.LastJobResult.Cancelled)
        return false;
    return SendNotificationToEmail(job, text);
}

TestEmailOutcome SendTestEmail(const EngineContext& context, const TEmailOptions& email, const TProxyOptions& proxyOptions)
{
    const Translator& tr = context.translator;
    TestEmailOutcome out;
    const auto port = net::ParsePort(email.SMTPPort);
    const auto proxy = net::ProxyFromOptions(proxyOptions, tr);
    // Port and proxy problems are both reported as invalid settings, without saying which one
    // failed.
    if (!port || !proxy) {
        out.kind = TestEmailOutcome::Kind::InvalidSettings;
        out.message = tr.Translate(QStringLiteral("Please verify SMTP and proxy settings."));
        return out;
    }

    EmailSendResult sent;
    const auto recipients = ParseRecipientList(email.RecipientEmail);
    // A bad recipient field is reported as a failed send, with the reason after the line break,
    // not as invalid settings.
    if (!recipients) {
        sent.error = tr.Translate(QStringLiteral("The recipient address is not valid."));
    } else {
        EmailMessage message;
        message.fromAddress = email.Username;
        message.fromName = kApplicationTitle;
        message.recipients = *recipients;
        message.subject = Format(tr.Translate(QStringLiteral("Test Email from %s")), kApplicationTitle);
        message.body = tr.Translate(QStringLiteral("This is a test message."));

        sent = SendEmail(context, ServerFromOptions(email, *port), *proxy, message);
    }

    if (sent.ok) {
        out.kind = TestEmailOutcome::Kind::Sent;
        out.message = tr.Translate(QStringLiteral("Email has been sent successfully!"));
        return out;
    }
    out.kind = TestEmailOutcome::Kind::Failed;
    // The failure text names the recipient field as the user typed it, not the parsed addresses.
    out.message = Format(tr.Translate(QStringLiteral("Failed to send email to %s")), email.RecipientEmail) + QLatin1Char('\n') + sent.error;
    // Matching is on the lower-cased host, so "smtp.gmail.com" qualifies.
    if (email.SMTPHost.toLower().contains(QStringLiteral(".gmail."))) {
        out.showGmailHelp = true;
        out.gmailHelpText =
            tr.Translate(QStringLiteral("It looks like Google is your email provider. By default, Google blocks access to email account from desktop applications."))
            + QStringLiteral("\n\n")
            + tr.Translate(QStringLiteral("You must generate a special App Password in your Google Account, and use it here instead of your actual gmail password."))
            + QStringLiteral("\n\n") + tr.Translate(QStringLiteral("Click \"OK\" and learn the instruction."));
        out.gmailHelpUrl = QStringLiteral("https://") + context.config.webSiteHost + QStringLiteral("/manual/generate-app-password.html");
    }
    return out;
}

} // namespace corvane
