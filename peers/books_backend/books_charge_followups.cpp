// What follows charging a sales document in the editor: the terms saved on the new invoice
// (PUT qb/document-terms), an estimate marked invoiced (POST sell/<id>/estimate-invoiced), the
// print and e-mail queues (PUT qb/forms/later) and the form templates with the choice made at
// the company, contact or document level (GET qb/form-templates, GET and PUT
// qb/form-template-choice). Failures come from the per-path switches (`setAnswer`, `script`).
#include "books_backend/books_backend.h"

#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrlQuery>

namespace books {

namespace {

// The refusal shows twice, in the HTTP status and as `success` 0 in the body, so a caller may
// check either.
Answer refused(int status, const QString& msg)
{
    return Answer::json(status, QJsonObject{{QStringLiteral("success"), 0},
                                            {QStringLiteral("msg"), msg}});
}

// Without data the answer still carries `data` as an empty object, not null.
Answer accepted(const QString& msg, const QJsonObject& data = {})
{
    return Answer::json(200, QJsonObject{{QStringLiteral("success"), 1},
                                         {QStringLiteral("msg"), msg},
                                         {QStringLiteral("data"), data}});
}

// A whole number above 0 from a JSON number or digits; none otherwise.
std::optional<qint64> positiveId(const QJsonValue& v)
{
    qint64 id = 0;
    if (v.isDouble()) {
        const double d = v.toDouble();
        // The trip through a whole number and back exposes a fraction: 12.5 becomes 12, which
        // differs, and is refused, while 12.0 passes as 12.
        if (d != double(qint64(d))) {
            return std::nullopt;
        }
        id = qint64(d);
    } else {
        bool ok = false;
        // Reached by text and by everything else that isn't a number. "12" gives 12; a missing or
        // null value reads as empty text, which fails to convert.
        id = v.toString().toLongLong(&ok);
        if (!ok) {
            return std::nullopt;
        }
    }
    return id > 0 ? std::optional<qint64>(id) : std::nullopt;
}

// The demo company's invoice templates.
QJsonArray demoFormTemplates(const QString& formType)
{
    // Other form types have no templates here and get an empty array, which still goes out as a
    // successful answer.
    if (formType != QStringLiteral("invoice")) {
        return {};
    }
    return QJsonArray{QJsonObject{{QStringLiteral("id"), 11}, {QStringLiteral("name"), QStringLiteral("Classic invoice")}},
                      QJsonObject{{QStringLiteral("id"), 12}, {QStringLiteral("name"), QStringLiteral("Packing invoice")}}};
}

} // namespace

// Matches path and method together and returns nothing for any other pair, so a GET of
// `qb/document-terms` is left to the caller. A body that isn't a JSON object becomes an empty one,
// and the PUT and POST branches then refuse it with 422 because their ids are missing.
std::optional<Answer> BooksBackend::chargeFollowUpAnswer(const QByteArray& method,
                                                         const QString& path,
                                                         const QHttpServerRequest& request)
{
    const QUrlQuery query = request.query();
    const QJsonObject body = QJsonDocument::fromJson(request.body()).object();
    if (path == QStringLiteral("qb/document-terms") && method == "PUT") {
        const std::optional<qint64> id = positiveId(body.value(QStringLiteral("transaction_id")));
        const QJsonValue termsValue = body.value(QStringLiteral("terms_id"));
        const std::optional<qint64> terms = positiveId(termsValue);
        // A `terms_id` of 0 is allowed and means no terms. `positiveId` rejects it, so the number
        // is checked separately; the default of -1 makes a missing, null or text value fail that
        // check instead of passing as 0.
        if (!id || (!terms && termsValue.toDouble(-1) != 0)) {
            return refused(422, QStringLiteral("transaction_id and terms_id are required"));
        }
        // Left empty when the terms are 0, so `documentTermsOf` can tell a document saved without
        // terms (an empty object) from one never saved (none).
        QJsonObject stored;
        if (terms) {
            stored.insert(QStringLiteral("terms_id"), *terms);
        }
        m_documentTerms.insert(*id, stored);
        return accepted(QStringLiteral("Terms saved"));
    }
    // Built once, on the first call. The anchors and the digits-only group keep longer paths, and
    // ids that aren't numbers, from matching.
    static const QRegularExpression kEstimate(QStringLiteral("^sell/([0-9]+)/estimate-invoiced$"));
    const QRegularExpressionMatch estimate = kEstimate.match(path);
    if (estimate.hasMatch() && method == "POST") {
        const std::optional<qint64> invoice = positiveId(body.value(QStringLiteral("invoice_id")));
        if (!invoice) {
            return refused(422, QStringLiteral("invoice_id is required"));
        }
        // The estimate's id comes from the path and the invoice's from the body;
        // `estimateInvoicedAs` looks the pair up by the estimate.
        m_estimatesInvoiced.insert(estimate.captured(1).toLongLong(), *invoice);
        return accepted(QStringLiteral("Estimate marked invoiced"));
    }
    if (path == QStringLiteral("qb/forms/later") && method == "PUT") {
        const std::optional<qint64> id = positiveId(body.value(QStringLiteral("transaction_id")));
        if (!id) {
            return refused(422, QStringLiteral("transaction_id is required"));
        }
        // Keeps the whole body, not just the id. No other field in it is checked.
        m_formsLater.insert(*id, body);
        return accepted(QStringLiteral("Saved"));
    }
    if (path == QStringLiteral("qb/form-templates") && method == "GET") {
        const QString formType = query.queryItemValue(QStringLiteral("form_type"));
        return Answer::json(200, QJsonObject{{QStringLiteral("success"), true},
                                             {QStringLiteral("data"), demoFormTemplates(formType)}});
    }
    if (path == QStringLiteral("qb/form-template-choice") && method == "GET") {
        const QString formType = query.queryItemValue(QStringLiteral("form_type"));
        const QString contact = query.queryItemValue(QStringLiteral("contact_id"));
        const QString doc = query.queryItemValue(QStringLiteral("transaction_id"));
        // Keys read "invoice|company" or "invoice|contact:4", just as the PUT below writes them.
        // Null means that no choice was made at that level, while a stored 0 comes back as 0.
        const auto level = [&](const QString& key) -> QJsonValue {
            const auto it = m_formTemplateChoices.constFind(formType + QLatin1Char('|') + key);
            return it == m_formTemplateChoices.cend() ? QJsonValue() : QJsonValue(*it);
        };
        // Reports the three levels side by side and doesn't decide which one wins. A level whose
        // id wasn't in the query is null without a lookup.
        const QJsonObject data{
            {QStringLiteral("company"), level(QStringLiteral("company"))},
            {QStringLiteral("contact"),
             contact.isEmpty() ? QJsonValue() : level(QStringLiteral("contact:") + contact)},
            {QStringLiteral("document"),
             doc.isEmpty() ? QJsonValue() : level(QStringLiteral("document:") + doc)}};
        return Answer::json(200, QJsonObject{{QStringLiteral("success"), true},
                                             {QStringLiteral("data"), data}});
    }
    if (path == QStringLiteral("qb/form-template-choice") && method == "PUT") {
        const QString formType = body.value(QStringLiteral("form_type")).toString();
        const QJsonValue templateValue = body.value(QStringLiteral("template_id"));
        const std::optional<qint64> templateId = positiveId(templateValue);
        // As with the terms, the number 0 is accepted as a choice of no template, while a missing
        // or unreadable value is refused.
        if (formType.isEmpty() || (!templateId && templateValue.toDouble(-1) != 0)) {
            return refused(422, QStringLiteral("form_type and template_id are required"));
        }
        QString key = QStringLiteral("company");
        // The narrowest level wins: a body with both ids saves for the document alone. With
        // transaction 20 and contact 4 the key is "document:20"; with neither id usable, the
        // choice is saved for the company.
        if (const auto doc = positiveId(body.value(QStringLiteral("transaction_id")))) {
            key = QStringLiteral("document:") + QString::number(*doc);
        } else if (const auto contact = positiveId(body.value(QStringLiteral("contact_id")))) {
            key = QStringLiteral("contact:") + QString::number(*contact);
        }
        m_formTemplateChoices.insert(formType + QLatin1Char('|') + key, templateId.value_or(0));
        return accepted(QStringLiteral("Template saved"));
    }
    return std::nullopt;
}

// None when the estimate was never marked; otherwise the id of the invoice it became.
std::optional<qint64> BooksBackend::estimateInvoicedAs(qint64 estimateId) const
{
    const auto it = m_estimatesInvoiced.constFind(estimateId);
    return it == m_estimatesInvoiced.cend() ? std::nullopt : std::optional<qint64>(*it);
}

std::optional<QJsonObject> BooksBackend::documentTermsOf(qint64 transactionId) const
{
    const auto it = m_documentTerms.constFind(transactionId);
    return it == m_documentTerms.cend() ? std::nullopt : std::optional<QJsonObject>(*it);
}

} // namespace books
