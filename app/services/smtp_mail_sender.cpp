#include "services/smtp_mail_sender.h"

#include "utils/curl_multi.h"


#include <curl/curl.h>

namespace {

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct MimeDeleter {
    void operator()(curl_mime* m) const { curl_mime_free(m); }
};

// Header values come from settings and reports: no line breaks may reach the header block.
QString oneLine(const QString& s)
{
    QString out = s;
    out.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return out.trimmed();
}

bool isPlainAscii(const QString& s)
{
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
        QString quoted = n;
        quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
            .replace(QLatin1Char('"'), QStringLiteral("\\\""));
        return "\"" + quoted.toUtf8() + "\" " + addr;
    }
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
        if (text[i].isHighSurrogate() && i + 1 < text.size()) {
            len = 2;
        }
        const QByteArray ch = text.mid(i, len).toUtf8();
        if (chunk.size() + ch.size() > 45) {
            flush();
        }
        chunk += ch;
        i += len - 1;
    }
    flush();
    return out;
}

QCoro::Task<MailSendResult> sendMail(SmtpServer server, MailMessage message,
                                     std::chrono::milliseconds bound)
{
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) {
        co_return MailSendResult{false, QStringLiteral("could not start the mail transfer")};
    }
    CURL* c = easy.get();

    const QByteArray url = smtpUrl(server);
    const QByteArray user = server.username.toUtf8();
    const QByteArray password = server.password.toUtf8();
    const QByteArray caFile = server.caFile.toUtf8();
    const QByteArray from = "<" + oneLine(message.fromAddress).toUtf8() + ">";
    const QByteArray to = "<" + oneLine(message.to).toUtf8() + ">";

    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp");
    curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_CAINFO, caFile.constData());
    }
    curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.constData());

    std::unique_ptr<curl_slist, ListDeleter> recipients(curl_slist_append(nullptr, to.constData()));
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());

    const QByteArray subjectHeader = "Subject: " + encodeMailHeaderText(oneLine(message.subject));
    const QByteArray fromHeader = "From: " + mailbox(message.fromName, message.fromAddress);
    const QByteArray toHeader = "To: " + mailbox(QString(), message.to);
    const QByteArray dateHeader = "Date: " + message.date.toString(Qt::RFC2822Date).toLatin1();
    std::unique_ptr<curl_slist, ListDeleter> headers;
    curl_slist* h = nullptr;
    for (const QByteArray* line : {&dateHeader, &fromHeader, &toHeader, &subjectHeader}) {
        h = curl_slist_append(h, line->constData());
    }
    headers.reset(h);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

    std::unique_ptr<curl_mime, MimeDeleter> mime(curl_mime_init(c));
    const QByteArray body = message.body.toUtf8();
    curl_mimepart* text = curl_mime_addpart(mime.get());
    curl_mime_data(text, body.constData(), static_cast<size_t>(body.size()));
    curl_mime_type(text, "text/plain; charset=UTF-8");
    curl_mime_encoder(text, "quoted-printable");
    for (const MailAttachment& a : std::as_const(message.attachments)) {
        curl_mimepart* part = curl_mime_addpart(mime.get());
        curl_mime_data(part, a.data.constData(), static_cast<size_t>(a.data.size()));
        curl_mime_filename(part, oneLine(a.fileName).toUtf8().constData());
        curl_mime_type(part, oneLine(a.contentType).toUtf8().constData());
        curl_mime_encoder(part, "base64");
    }
    curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());

    const CurlOutcome outcome = co_await CurlMulti::instance().perform(c, bound);
    co_return MailSendResult{outcome.ok(), outcome.error};
}
