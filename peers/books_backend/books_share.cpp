// Document sharing and the look-ups it needs: `share/email`, `share/whatsapp`, `sell/{id}` and
// `get-invoice-url`.
#include "books_backend/books_backend.h"
#include "books_backend/books_sale_lines.h"

#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>

namespace books {

namespace {

// Answers share posts, look-ups of one sale and requests for an invoice's web address. A share
// post is decoded and recorded first, then answered according to the mode set by setShareMode. The
// sale look-up prefers an uploaded sale to a demo row and lays stored payment status and total
// over it. Other requests get nullopt.
Answer shareRefusal(int status, const QString& msg)
{
    return Answer::json(status,
                        QJsonObject{{QStringLiteral("success"), 0}, {QStringLiteral("msg"), msg}});
}

} // namespace

// Both values stay in force until set again. The delay applies to all share answers, including the
// refused address, but not to the look-ups.
void BooksBackend::setShareMode(ShareMode mode, int delayMs)
{
    m_shareMode = mode;
    m_shareDelayMs = delayMs;
}

std::optional<Answer> BooksBackend::shareAnswer(const QByteArray& method, const QString& path,
                                                const QHttpServerRequest& request)
{
    const bool email = path == QStringLiteral("share/email");
    if (method == "POST" && (email || path == QStringLiteral("share/whatsapp"))) {
        const QJsonObject body = QJsonDocument::fromJson(request.body()).object();
        ShareRequest r;
        r.path = path;
        r.body = body;
        // Two body shapes are accepted. The presence of attachment_base64, even if empty, decides
        // both the data field and the name field, so the two always come from the same shape.
        const bool hasAttachment = body.contains(QStringLiteral("attachment_base64"));
        const QString data = body.value(hasAttachment ? QStringLiteral("attachment_base64")
                                                      : QStringLiteral("pdf_base64"))
                                 .toString();
        // By default Qt skips characters that are not base64, so damaged text gives other bytes
        // and no error. No bytes at all counts as not attached.
        r.attachment = QByteArray::fromBase64(data.toLatin1());
        r.attachmentName = body.value(hasAttachment ? QStringLiteral("attachment_name")
                                                    : QStringLiteral("filename"))
                               .toString();
        // Recorded before any outcome is chosen, so refused and failed posts are in the list as
        // well.
        m_shareRequests.append(r);
        const bool attached = !r.attachment.isEmpty();
        const QString to = body.value(QStringLiteral("to")).toString();
        Answer a;
        // Tested before the mode, so this address is refused even under SuccessTrue or Html.
        // Spaces around it and letter case make no difference, and WhatsApp posts are not
        // affected.
        if (email && m_refusedEmail && to.trimmed().compare(m_refusedEmail->first, Qt::CaseInsensitive) == 0) {
            return shareRefusal(422, m_refusedEmail->second).after(m_shareDelayMs);
        }
        switch (m_shareMode) {
        case ShareMode::SuccessTrue:
            a = Answer::json(
                200, QJsonObject{{QStringLiteral("success"), true},
                                 {QStringLiteral("msg"), QStringLiteral("Queued for review.")}});
            break;
        case ShareMode::ServerError:
            a = shareRefusal(500, QStringLiteral("The mail server refused the message."));
            break;
        case ShareMode::Html:
            // The status is 200 though the page speaks of an error, so a client that checks only
            // the status would take it for success.
            a = Answer::text(200,
                             "<!doctype html><html><body><h1>502 Bad Gateway</h1></body></html>",
                             "text/html; charset=utf-8");
            break;
        case ShareMode::Sent:
        case ShareMode::NoAttached: {
            // Only Sent and NoAttached require a recipient; the other modes answer without looking
            // at it.
            if (to.trimmed().isEmpty()) {
                a = shareRefusal(422, QStringLiteral("The recipient is required."));
                break;
            }
            QJsonObject sent{{QStringLiteral("success"), 1},
                             {QStringLiteral("msg"), email ? QStringLiteral("Email sent.")
                                                           : QStringLiteral("Message sent.")}};
            // NoAttached leaves the key out altogether, which differs from Sent with an empty
            // attachment, where the key is there and false.
            if (email && m_shareMode == ShareMode::Sent) {
                sent.insert(QStringLiteral("attached"), attached);
            }
            // A set m_whatsAppFreeform overrides the body. Otherwise missing or empty vars give
            // true, and at least one variable gives false.
            if (!email) {
                // Template variables mean an approved template went out.
                sent.insert(QStringLiteral("freeform"),
                            m_whatsAppFreeform.value_or(
                                body.value(QStringLiteral("vars")).toArray().isEmpty()));
            }
            a = Answer::json(200, sent);
            break;
        }
        }
        return a.after(m_shareDelayMs);
    }
    // Built once and anchored at both ends, so "sell/12" matches but "sell/12/lines" does not.
    static const QRegularExpression kSaleById(QStringLiteral("^sell/([0-9]+)$"));
    if (const QRegularExpressionMatch m = kSaleById.match(path); method == "GET" && m.hasMatch()) {
        const int id = m.captured(1).toInt();
        QJsonObject sale;
        // Ids are positions plus one: id 1 is m_sales[0]. The demo list is consulted only for ids
        // outside that range, so an uploaded sale hides a demo row with the same id.
        if (id >= 1 && id <= m_sales.size()) {
            sale = m_sales.at(id - 1);
            sale.insert(QStringLiteral("id"), id);
        } else if (const auto list = demoListAnswer(QStringLiteral("sell"), {})) {
            for (const QJsonValue& row : list->toObject().value(QStringLiteral("data")).toArray()) {
                if (row.toObject().value(QStringLiteral("id")).toInt() == id) {
                    sale = row.toObject();
                }
            }
        }
        // An empty object stands for "not found", so this test must come before the inserts below,
        // which would fill it.
        if (sale.isEmpty()) {
            return shareRefusal(404, QStringLiteral("Sale not found."));
        }
        sale = withSellLines(sale);
        // The overrides go in last and so win over the values the sale was uploaded or listed
        // with. They change this copy, not the recorded sale.
        if (m_paymentStatus.contains(id)) {
            sale.insert(QStringLiteral("payment_status"), m_paymentStatus.value(id));
        }
        if (m_saleFinalTotals.contains(id)) {
            sale.insert(QStringLiteral("final_total"), m_saleFinalTotals.value(id));
        }
        // The same sale is given bare or as a list of one, depending on the setting.
        const QJsonValue data = m_saleByIdAsList ? QJsonValue(QJsonArray{sale}) : QJsonValue(sale);
        return Answer::json(200, QJsonObject{{QStringLiteral("data"), data}});
    }
    if (method == "POST" && path == QStringLiteral("get-invoice-url")) {
        // Going through a variant lets the number arrive as 1024 or "1024" with the same result.
        const QString number = QJsonDocument::fromJson(request.body())
                                   .object()
                                   .value(QStringLiteral("invoice_number"))
                                   .toVariant()
                                   .toString()
                                   .trimmed();
        // `success` as the books' map posts carry it; the share look-up reads only `url`.
        if (m_invoiceUrlNull || number.isEmpty()) {
            return Answer::json(200, QJsonObject{{QStringLiteral("success"), 1},
                                                 {QStringLiteral("url"), QJsonValue::Null}});
        }
        // A fixed address wins over the built one, but not over the null answer above.
        if (m_invoiceUrl) {
            return Answer::json(200, QJsonObject{{QStringLiteral("success"), 1},
                                                 {QStringLiteral("url"), *m_invoiceUrl}});
        }
        QString base = baseUrl();
        base.chop(QByteArray(kPrefix).size() - 1); // keep the "/" after the host
        // Encoding keeps the number in one path segment: "INV/7" becomes "INV%2F7".
        return Answer::json(
            200, QJsonObject{{QStringLiteral("success"), 1},
                             {QStringLiteral("url"),
                              base + QStringLiteral("invoice/") +
                                  QString::fromLatin1(QUrl::toPercentEncoding(number))}});
    }
    // Reached for every other path, and for known paths asked with another method.
    return std::nullopt;
}

} // namespace books
