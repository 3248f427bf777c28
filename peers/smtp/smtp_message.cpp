/*
 * Turns the raw bytes of a mail message into a SmtpReceivedMessage. parseSmtpMessage splits the
 * top-level headers from the body, decodes the subject and address headers, then hands the whole
 * to collectParts. That function walks nested multipart bodies recursively, splitting each piece
 * with the same splitPart, and sorts the leaves into one text body and a list of attachments.
 * Transfer encoding is undone before charset decoding, because the charset describes the decoded
 * bytes. Malformed input is not reported: the helpers fall back to empty values, unchanged bytes
 * or UTF-8.
 */
#include "smtp_message.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace {

// One MIME entity, either the whole message or a piece of a multipart body. Header values are
// unfolded but otherwise raw, and body still carries its transfer encoding.
struct Part {
    QList<QPair<QString, QString>> headers;
    QByteArray body;

    QString header(const QString& name) const
    {
        for (const auto& [k, v] : headers) {
            if (k.compare(name, Qt::CaseInsensitive) == 0) {
                return v;
            }
        }
        return {};
    }
};

// Keeps headers in order of arrival and keeps duplicates, which a map would lose. Lines may end in
// CRLF or a bare LF.
QList<QPair<QString, QString>> parseHeaderBlock(const QByteArray& block)
{
    QList<QPair<QString, QString>> out;
    for (const QByteArray& line : block.split('\n')) {
        QByteArray l = line;
        if (l.endsWith('\r')) {
            l.chop(1);
        }
        if (l.isEmpty()) {
            continue;
        }
        // A line that starts with a blank continues the previous header, so "Subject: a" followed
        // by " b" becomes "a b". With no header before it, such a line goes through the normal
        // colon test.
        if ((l.startsWith(' ') || l.startsWith('\t')) && !out.isEmpty()) {
            out.last().second += QLatin1Char(' ') + QString::fromUtf8(l.trimmed());
            continue;
        }
        const qsizetype colon = l.indexOf(':');
        // Covers both a missing colon (-1) and an empty name (0); such lines are dropped.
        if (colon <= 0) {
            continue;
        }
        out.append({QString::fromUtf8(l.left(colon).trimmed()),
                    QString::fromUtf8(l.mid(colon + 1).trimmed())});
    }
    return out;
}

// The first blank line ends the headers. CRLF is tried before bare LF over the entire data, and
// skip is the length of the separator found. Without a blank line everything is read as headers
// and the body stays empty.
Part splitPart(const QByteArray& data)
{
    Part p;
    qsizetype end = data.indexOf("\r\n\r\n");
    qsizetype skip = 4;
    if (end < 0) {
        end = data.indexOf("\n\n");
        skip = 2;
    }
    if (end < 0) {
        p.headers = parseHeaderBlock(data);
        return p;
    }
    p.headers = parseHeaderBlock(data.left(end));
    p.body = data.mid(end + skip);
    return p;
}

// A parameter of a structured header: `boundary`, `charset`, `filename`, `name`.
QString headerParameter(const QString& value, const QString& name)
{
    const QRegularExpression re(
        QStringLiteral("(?:^|;)\\s*%1\\s*=\\s*(\"([^\"]*)\"|[^;\\s]+)").arg(name),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(value);
    if (!m.hasMatch()) {
        return {};
    }
    // Group 2 is null only when the value was unquoted. For name="a b" it holds a b without the
    // quotes; for name=x it did not take part, so group 1 supplies x.
    return m.captured(2).isNull() ? m.captured(1) : m.captured(2);
}

// Serves bodies and Q encoded words; headerForm adds the rule that an underscore means a space. An
// "=" that starts neither a hex pair nor a line break is copied as it stands, so a trailing "=4"
// survives.
QByteArray decodeQuotedPrintable(const QByteArray& in, bool headerForm)
{
    QByteArray out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (headerForm && c == '_') {
            out += ' ';
        } else if (c == '=' && i + 2 < in.size() &&
                   isxdigit(static_cast<unsigned char>(in[i + 1])) &&
                   isxdigit(static_cast<unsigned char>(in[i + 2]))) {
            out += QByteArray::fromHex(in.mid(i + 1, 2));
            // The loop's own ++i passes the last character: for "=3D" at index 0, i becomes 2 here
            // and 3 on the next round.
            i += 2;
        } else if (c == '=' && i + 1 < in.size() && (in[i + 1] == '\r' || in[i + 1] == '\n')) {
            // soft line break
            i += (in[i + 1] == '\r' && i + 2 < in.size() && in[i + 2] == '\n') ? 2 : 1;
        } else {
            out += c;
        }
    }
    return out;
}

QByteArray decodeTransfer(const QByteArray& body, const QString& encoding)
{
    const QString e = encoding.trimmed().toLower();
    if (e == QLatin1String("base64")) {
        // fromBase64 skips characters outside the alphabet by default, so the line breaks of a
        // wrapped body need no removal.
        return QByteArray::fromBase64(body);
    }
    if (e == QLatin1String("quoted-printable")) {
        return decodeQuotedPrintable(body, false);
    }
    // Any other encoding, including an absent header, leaves the bytes as they are.
    return body;
}

QString decodeCharset(const QByteArray& bytes, const QString& charset)
{
    if (charset.isEmpty() || charset.compare(QLatin1String("utf-8"), Qt::CaseInsensitive) == 0) {
        return QString::fromUtf8(bytes);
    }
    QStringDecoder dec(charset.toLatin1().constData());
    // A charset name Qt cannot resolve is treated as UTF-8 instead of losing the text.
    if (!dec.isValid()) {
        return QString::fromUtf8(bytes);
    }
    return dec(bytes);
}

// Visits parts depth first, so the order of attachments follows the order in the message. A
// multipart entity adds nothing itself; only its leaves reach msg.
void collectParts(const Part& part, SmtpReceivedMessage& msg)
{
    const QString type = part.header(QStringLiteral("Content-Type"));
    if (type.startsWith(QLatin1String("multipart/"), Qt::CaseInsensitive)) {
        const QByteArray boundary =
            "--" + headerParameter(type, QStringLiteral("boundary")).toUtf8();
        const QList<QByteArray> pieces = [&] {
            QList<QByteArray> out;
            qsizetype at = part.body.indexOf(boundary);
            while (at >= 0) {
                qsizetype start = at + boundary.size();
                // Two dashes straight after the boundary mark the closing delimiter, and what
                // follows it is ignored.
                if (part.body.mid(start, 2) == "--") {
                    break;
                }
                start = part.body.indexOf('\n', start) + 1;
                const qsizetype next = part.body.indexOf(boundary, start);
                // A piece counts only when another delimiter follows it, so a last part that was
                // cut off is dropped.
                if (next < 0) {
                    break;
                }
                QByteArray piece = part.body.mid(start, next - start);
                // The line break before a delimiter belongs to the delimiter. Only one is removed,
                // so blank lines at the end of the content stay.
                if (piece.endsWith("\r\n")) {
                    piece.chop(2);
                } else if (piece.endsWith('\n')) {
                    piece.chop(1);
                }
                out.append(piece);
                at = next;
            }
            return out;
        }();
        for (const QByteArray& piece : pieces) {
            collectParts(splitPart(piece), msg);
        }
        return;
    }
    const QString disposition = part.header(QStringLiteral("Content-Disposition"));
    QString fileName = headerParameter(disposition, QStringLiteral("filename"));
    if (fileName.isEmpty()) {
        fileName = headerParameter(type, QStringLiteral("name"));
    }
    const QByteArray data =
        decodeTransfer(part.body, part.header(QStringLiteral("Content-Transfer-Encoding")));
    // A file name alone is enough, so a text part with a name is not taken for the body.
    const bool isAttachment =
        !fileName.isEmpty() ||
        disposition.startsWith(QLatin1String("attachment"), Qt::CaseInsensitive);
    // The first unnamed text part wins, and a non-empty bodyContentType marks the place as taken.
    // In a message with a plain and an HTML version, the second one lands in attachments with an
    // empty file name.
    if (!isAttachment && msg.bodyContentType.isEmpty() &&
        (type.isEmpty() || type.startsWith(QLatin1String("text/"), Qt::CaseInsensitive))) {
        msg.bodyContentType = type.isEmpty() ? QStringLiteral("text/plain") : type;
        msg.body = decodeCharset(data, headerParameter(type, QStringLiteral("charset")));
        return;
    }
    msg.attachments.append({decodeEncodedWords(fileName.toUtf8()),
                            type.section(QLatin1Char(';'), 0, 0).trimmed(), data});
}

} // namespace

QString SmtpReceivedMessage::header(const QString& name) const
{
    for (const auto& [k, v] : headers) {
        if (k.compare(name, Qt::CaseInsensitive) == 0) {
            return v;
        }
    }
    return {};
}

// Replaces each encoded word and leaves the text around it alone: "Re: =?utf-8?Q?a_b?=" becomes
// "Re: a b". pos marks the end of the last word handled, so the text between matches can be
// copied.
QString decodeEncodedWords(const QByteArray& value)
{
    static const QRegularExpression word(QStringLiteral("=\\?([^?]+)\\?([bBqQ])\\?([^?]*)\\?="));
    const QString text = QString::fromUtf8(value);
    QString out;
    qsizetype pos = 0;
    bool lastWasWord = false;
    auto it = word.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        const QString between = text.mid(pos, m.capturedStart() - pos);
        // Whitespace between two encoded words is not part of the text.
        if (!(lastWasWord && between.trimmed().isEmpty())) {
            out += between;
        }
        const QByteArray payload = m.captured(3).toLatin1();
        const QByteArray bytes = m.captured(2).compare(QLatin1String("b"), Qt::CaseInsensitive) == 0
                                     ? QByteArray::fromBase64(payload)
                                     : decodeQuotedPrintable(payload, true);
        out += decodeCharset(bytes, m.captured(1));
        pos = m.capturedEnd();
        lastWasWord = true;
    }
    out += text.mid(pos);
    return out;
}

// Fills only what the data itself can tell. mailFrom, rcptTo and authUser stay empty for the
// caller, which knows the envelope.
SmtpReceivedMessage parseSmtpMessage(const QByteArray& data)
{
    SmtpReceivedMessage msg;
    msg.raw = data;
    const Part top = splitPart(data);
    msg.headers = top.headers;
    msg.subject = decodeEncodedWords(top.header(QStringLiteral("Subject")).toUtf8());
    msg.from = decodeEncodedWords(top.header(QStringLiteral("From")).toUtf8());
    msg.to = decodeEncodedWords(top.header(QStringLiteral("To")).toUtf8());
    collectParts(top, msg);
    return msg;
}
