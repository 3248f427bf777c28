/*
 * Builds one e-mail and submits it as a single libcurl transfer. sendMail copies server and
 * message data into an SmtpJob, points the curl handle's options at it, then awaits CurlMulti and
 * returns the outcome as a MailSendResult. The helpers before it shape the text: oneLine flattens
 * line breaks, mailbox and encodeMailHeaderText put names and subjects into header form, and
 * smtpUrl writes the server address. The job has to live until the transfer ends, because libcurl
 * reads its lists and MIME tree while sending.
 */
#include "services/smtp_mail_sender.h"

#include "utils/curl_multi.h"

#include <curl/curl.h>

namespace {

struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct MimeDeleter {
    void operator()(curl_mime* m) const { curl_mime_free(m); }
};

// Header values come from settings and reports: no line breaks may reach the header block.
QString oneLine(const QString& s)
{
    // Each break becomes one space, so "a\r\nb" turns into "a", two spaces and "b"; breaks at the
    // ends vanish with the trim.
    QString out = s;
    out.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return out.trimmed();
}

bool isPlainAscii(const QString& s)
{
    // Control characters, tabs included, count as not plain; an empty text passes.
    for (const QChar c : s) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e) {
            return false;
        }
    }
    return true;
}

QByteArray mailbox(const QString& name, const QString& address)
{
    const QByteArray addr = "<" + oneLine(address).toUtf8() + ">";
    const QString n = oneLine(name);
    if (n.isEmpty()) {
        return addr;
    }
    if (isPlainAscii(n)) {
        // Backslashes are doubled first. In the other order, the backslashes put before quotes
        // would be doubled too and the quotes would end the string early.
        QString quoted = n;
        quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
            .replace(QLatin1Char('"'), QStringLiteral("\\\""));
        return "\"" + quoted.toUtf8() + "\" " + addr;
    }
    // Encoded words are not recognised inside a quoted string, so this form carries no quotes.
    return encodeMailHeaderText(n) + " " + addr;
}

QByteArray smtpUrl(const SmtpServer& s)
{
    QString host = oneLine(s.host);
    if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('['))) {
        host = QLatin1Char('[') + host + QLatin1Char(']');
    }
    return QStringLiteral("smtp://%1:%2").arg(host).arg(s.port).toUtf8();
}

} // namespace

QByteArray encodeMailHeaderText(const QString& text)
{
    if (isPlainAscii(text)) {
        return text.toUtf8();
    }
    // Encoded words stay within 75 characters: at most 45 bytes of UTF-8 each, cut between
    // characters.
    QByteArray out;
    QByteArray chunk;
    // 45 bytes give 60 Base64 characters, and the 12 around them make 72. The space between two
    // words is dropped by mail readers, so the text joins up again.
    const auto flush = [&] {
        if (chunk.isEmpty()) {
            return;
        }
        if (!out.isEmpty()) {
            out += ' ';
        }
        out += "=?UTF-8?B?" + chunk.toBase64() + "?=";
        chunk.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        qsizetype len = 1;
        // A surrogate pair is converted as one character; half a pair has no UTF-8 form of its
        // own.
        if (text[i].isHighSurrogate() && i + 1 < text.size()) {
            len = 2;
        }
        const QByteArray ch = text.mid(i, len).toUtf8();
        // The chunk is closed before a character that would overfill it: of 30 two-byte letters,
        // 22 (44 bytes) go into the first word and 8 into the second.
        if (chunk.size() + ch.size() > 45) {
            flush();
        }
        chunk += ch;
        i += len - 1;
    }
    flush();
    return out;
}

namespace {

// The transfer and every buffer its options point to.
struct SmtpJob final : CurlJob {
    QByteArray url, user, password, caFile, from, to;
    QList<QByteArray> headerLines;
    QByteArray body;
    QList<MailAttachment> attachments;
    // libcurl keeps only pointers to these lists and the MIME tree, so the job owns them.
    std::unique_ptr<curl_slist, ListDeleter> recipients;
    std::unique_ptr<curl_slist, ListDeleter> headers;
    std::unique_ptr<curl_mime, MimeDeleter> mime;
};

} // namespace

QCoro::Task<MailSendResult> sendMail(SmtpServer server, MailMessage message,
                                     std::chrono::milliseconds bound)
{
    auto job = std::make_shared<SmtpJob>();
    CURL* c = job->easy();
    if (!c) {
        co_return MailSendResult{false, QStringLiteral("could not start the mail transfer")};
    }
    job->url = smtpUrl(server);
    job->user = server.username.toUtf8();
    job->password = server.password.toUtf8();
    job->caFile = server.caFile.toUtf8();
    job->from = "<" + oneLine(message.fromAddress).toUtf8() + ">";
    job->to = "<" + oneLine(message.to).toUtf8() + ">";

    curl_easy_setopt(c, CURLOPT_URL, job->url.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp");
    curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!job->caFile.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_CAINFO, job->caFile.constData());
    }
    // libcurl waits for some replies inside its own calls: never longer than the whole send.
    const long seconds = static_cast<long>(
        std::max<qint64>(1, std::chrono::duration_cast<std::chrono::seconds>(bound).count()));
    // Whole seconds, rounded down: a bound of 1,500 ms gives 1. One of 400 ms gives 0 and is
    // lifted to 1, since CURLOPT_TIMEOUT reads 0 as no limit.
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, seconds);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, seconds);
    curl_easy_setopt(c, CURLOPT_USERNAME, job->user.constData());
    curl_easy_setopt(c, CURLOPT_PASSWORD, job->password.constData());
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, job->from.constData());
    job->recipients.reset(curl_slist_append(nullptr, job->to.constData()));
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, job->recipients.get());

    job->headerLines = {
        "Date: " + message.date.toString(Qt::RFC2822Date).toLatin1(),
        "From: " + mailbox(message.fromName, message.fromAddress),
        "To: " + mailbox(QString(), message.to),
        "Subject: " + encodeMailHeaderText(oneLine(message.subject)),
    };
    // Each append copies its string and returns the head of the list, which the job takes over
    // after the loop.
    curl_slist* h = nullptr;
    for (const QByteArray& line : std::as_const(job->headerLines)) {
        h = curl_slist_append(h, line.constData());
    }
    job->headers.reset(h);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, job->headers.get());

    job->mime.reset(curl_mime_init(c));
    // Text parts travel with CRLF line ends.
    job->body = QString(message.body)
                    .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                    .replace(QLatin1Char('\n'), QStringLiteral("\r\n"))
                    .toUtf8();
    curl_mimepart* text = curl_mime_addpart(job->mime.get());
    curl_mime_data(text, job->body.constData(), static_cast<size_t>(job->body.size()));
    curl_mime_type(text, "text/plain; charset=UTF-8");
    // Quoted-printable keeps UTF-8 text and long lines within what a 7-bit mail path accepts.
    curl_mime_encoder(text, "quoted-printable");
    job->attachments = message.attachments;
    for (const MailAttachment& a : std::as_const(job->attachments)) {
        curl_mimepart* part = curl_mime_addpart(job->mime.get());
        // curl_mime_data copies the bytes.
        curl_mime_data(part, a.data.constData(), static_cast<size_t>(a.data.size()));
        curl_mime_filename(part, oneLine(a.fileName).toUtf8().constData());
        curl_mime_type(part, oneLine(a.contentType).toUtf8().constData());
        curl_mime_encoder(part, "base64");
    }
    curl_easy_setopt(c, CURLOPT_MIMEPOST, job->mime.get());

    // The coroutine's own reference keeps the job alive while it is suspended here.
    const CurlOutcome outcome = co_await CurlMulti::instance().perform(job, bound);
    co_return MailSendResult{outcome.ok(), outcome.error};
}
