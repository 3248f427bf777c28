// What a contact still owes or holds, for the payment screens: the payment-account settings, the
// open sales, journal charges and credits, and the terms discounts on offer.
#include "retail/services/retail_api.h"

namespace {

// The map rows of the answer's `data` list.
QJsonArray openItemRows(const QJsonValue& body)
{
    QJsonArray rows;
    const QJsonValue data = body.toObject().value(QStringLiteral("data"));
    for (const QJsonValue& v : data.toArray()) {
        if (v.isObject()) {
            rows.append(v);
        }
    }
    return rows;
}

// The first page of open sales of one payment status.
constexpr int kOpenInvoicePage = 300;

} // namespace

QCoro::Task<RetailResult<QJsonObject>> RetailApi::paymentAccounts()
{
    return get<QJsonObject>(QStringLiteral("accounting/payment-accounts"), asMap);
}

QCoro::Task<RetailResult<QJsonArray>> RetailApi::openInvoices(QString contactId)
{
    ListQuery dueQuery;
    dueQuery.paymentStatus = QStringLiteral("due");
    if (!contactId.isEmpty()) {
        dueQuery.contactId = contactId;
    }
    ListQuery partialQuery = dueQuery;
    partialQuery.paymentStatus = QStringLiteral("partial");

    const RetailResult<QJsonArray> due = co_await invoices(kOpenInvoicePage, dueQuery);
    if (!due.ok()) {
        co_return due;
    }
    const RetailResult<QJsonArray> partial = co_await invoices(kOpenInvoicePage, partialQuery);
    if (!partial.ok()) {
        co_return partial;
    }
    const QJsonArray dueRows = due.data().value_or(QJsonArray());
    const QJsonArray partialRows = partial.data().value_or(QJsonArray());
    // Only the first page of each is read: say so when there may be more.
    m_openInvoicesCapped =
        dueRows.size() >= kOpenInvoicePage || partialRows.size() >= kOpenInvoicePage;
    QJsonArray rows = dueRows;
    for (const QJsonValue& v : partialRows) {
        rows.append(v);
    }
    co_return RetailResult<QJsonArray>::success(rows);
}

QCoro::Task<QJsonArray> RetailApi::journalOpenItems(QString contactId, QString side)
{
    const std::optional<Query> query = Query{{QStringLiteral("contact_id"), contactId},
                                             {QStringLiteral("side"), side},
                                             {QStringLiteral("kind"), QStringLiteral("charges")}};
    // Through the core so that an expired session still ends; any failure reads as no items.
    const QString path = QStringLiteral("accounting/journal-open-items");
    const JsonAnswer answer = co_await getJson(path, query);
    if (!answer.ok) {
        co_return QJsonArray();
    }
    const QJsonArray rows = openItemRows(answer.value);
    co_return rows;
}

QCoro::Task<QJsonArray> RetailApi::openCustomerCredits(QString contactId)
{
    const std::optional<Query> query = Query{{QStringLiteral("contact_id"), contactId}};
    const QString path = QStringLiteral("sell-returns/open-credits");
    const JsonAnswer answer = co_await getJson(path, query);
    if (!answer.ok) {
        co_return QJsonArray();
    }
    const QJsonArray rows = openItemRows(answer.value);
    co_return rows;
}

QCoro::Task<RetailResult<QJsonObject>> RetailApi::qbTermsDiscounts(QList<qint64> ids,
                                                                   QString paidOn)
{
    QStringList joined;
    for (const qint64 id : ids) {
        joined.append(QString::number(id));
    }
    const Query query{{QStringLiteral("ids"), joined.join(QLatin1Char(','))},
                      {QStringLiteral("paid_on"), paidOn}};
    return get<QJsonObject>(QStringLiteral("qb/terms-discounts"), asMap, query);
}

QCoro::Task<QJsonArray> RetailApi::openSupplierCredits(QString contactId)
{
    const std::optional<Query> query = Query{{QStringLiteral("contact_id"), contactId}};
    const QString path = QStringLiteral("purchase-returns/open-credits");
    const JsonAnswer answer = co_await getJson(path, query, m_timeouts.write);
    if (!answer.ok) {
        co_return QJsonArray();
    }
    const QJsonArray rows = openItemRows(answer.value);
    co_return rows;
}
