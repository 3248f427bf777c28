// The back office's list, statement and banking reads, and the fiscal year's first month.
#include "retail/services/retail_api.h"

#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "platform/reset_value.h"

#include <cmath>

namespace {

// toObject on anything but an object yields an empty one, so a malformed body ends as an empty
// list, just like an answer without rows.
QJsonArray booksDataList(const QJsonValue& body)
{
    const QJsonValue data = body.toObject().value(QStringLiteral("data"));
    return data.isArray() ? data.toArray() : QJsonArray();
}

// Looks for `data` inside whatever asMap takes from the body, one step further than booksDataList.
// The purchases answer is read this way.
QJsonArray booksNestedDataList(const QJsonValue& body)
{
    return booksDataList(RetailApi::asMap(body));
}

// Puts together the paging, the caller's filters and the default order. `kind`, `status` and the
// dates of a ListQuery are not read here; purchasesQuery adds them for its own list.
RetailApi::Query booksListQuery(int perPage, const RetailApi::ListQuery& query, bool dateOrder)
{
    RetailApi::Query q{{QStringLiteral("page"), query.page}, {QStringLiteral("per_page"), perPage}};
    if (query.slim) {
        q.append({QStringLiteral("fields"), QStringLiteral("list")});
    }
    bool sorted = false;
    for (const auto& item : query.filters) {
        // A filter whose key begins with `order_by` or `sort` means that the caller has chosen an
        // order, and the default is then held back. With {"sort_by", "total"} among the filters,
        // no `order_by_date` is added, so the two can't compete.
        sorted = sorted || item.first.startsWith(QStringLiteral("order_by")) ||
                 item.first.startsWith(QStringLiteral("sort"));
        q.append(item);
    }
    if (dateOrder && !sorted) {
        q.append({QStringLiteral("order_by_date"), QStringLiteral("desc")});
    }
    if (query.paymentStatus) {
        q.append({QStringLiteral("payment_status"), *query.paymentStatus});
    }
    if (query.contactId) {
        q.append({QStringLiteral("contact_id"), *query.contactId});
    }
    return q;
}

RetailApi::Query booksPeriodQuery(const QString& startDate, const QString& endDate)
{
    return {{QStringLiteral("start_date"), startDate}, {QStringLiteral("end_date"), endDate}};
}

// Returns a reference to one shared slot: adoptFiscalYearStart writes it and fiscalYearStartMonth
// reads it. While it is empty, the stored preference decides.
std::optional<int>& fiscalMonthInMemory()
{
    static ResetValue<std::optional<int>> month;
    return *month;
}

std::optional<int> monthNumberOf(const QJsonValue& value)
{
    if (value.isDouble()) {
        const double d = value.toDouble();
        // The bound keeps the cast to int within range. So 4.0 gives 4, while 4.5 and 1e9 give no
        // month. Whether the number lies between 1 and 12 is left to adoptFiscalYearStart.
        if (std::isfinite(d) && d == std::floor(d) && std::abs(d) < 1e6) {
            return static_cast<int>(d);
        }
        return std::nullopt;
    }
    if (value.isString()) {
        bool ok = false;
        const int m = value.toString().trimmed().toInt(&ok);
        if (ok) {
            return m;
        }
    }
    return std::nullopt;
}

} // namespace

QCoro::Task<RetailResult<QJsonArray>> RetailApi::invoices(int perPage, ListQuery query)
{
    return get<QJsonArray>(QStringLiteral("sell"), booksDataList,
                           booksListQuery(perPage, query, true));
}

// The purchases list names its filters in its own order: kind, contact, payment status, status
// and the period.
static RetailApi::Query purchasesQuery(int perPage, const RetailApi::ListQuery& query)
{
    // The contact and payment status are cleared in a copy, because booksListQuery would otherwise
    // add them and the table below would add them a second time.
    RetailApi::ListQuery paging = query;
    paging.paymentStatus.reset();
    paging.contactId.reset();
    RetailApi::Query q = booksListQuery(perPage, paging, false);
    // The order of this table is the order in which the filters are sent. It points into `query`,
    // the untouched original, and not into `paging`.
    const std::pair<const char*, const std::optional<QString>*> named[] = {
        {"kind", &query.kind},
        {"contact_id", &query.contactId},
        {"payment_status", &query.paymentStatus},
        {"status", &query.status},
        {"start_date", &query.startDate},
        {"end_date", &query.endDate}};
    for (const auto& [key, value] : named) {
        if (*value) {
            q.append({QString::fromLatin1(key), **value});
        }
    }
    return q;
}

QCoro::Task<RetailResult<QJsonArray>> RetailApi::purchases(int perPage, ListQuery query)
{
    return get<QJsonArray>(QStringLiteral("purchases"), booksNestedDataList,
                           purchasesQuery(perPage, query));
}

QCoro::Task<RetailResult<QJsonObject>> RetailApi::accountingBalanceSheet(QString startDate,
                                                                         QString endDate)
{
    return get<QJsonObject>(QStringLiteral("accounting/balance-sheet"), asMap,
                            booksPeriodQuery(startDate, endDate));
}

QCoro::Task<RetailResult<QJsonObject>> RetailApi::accountingProfitLoss(QString startDate,
                                                                       QString endDate)
{
    return get<QJsonObject>(QStringLiteral("accounting/profit-loss"), asMap,
                            booksPeriodQuery(startDate, endDate));
}

QCoro::Task<RetailResult<QJsonObject>> RetailApi::accountingTrialBalance(QString startDate,
                                                                         QString endDate)
{
    return get<QJsonObject>(QStringLiteral("accounting/trial-balance"), asMap,
                            booksPeriodQuery(startDate, endDate));
}

QCoro::Task<RetailResult<QJsonArray>> RetailApi::accountingAccounts(AccountsQuery query)
{
    Query q;
    if (query.onlyActive) {
        q.append({QStringLiteral("only_active"), QStringLiteral("1")});
    }
    if (query.noBalances) {
        q.append({QStringLiteral("no_balances"), QStringLiteral("1")});
    }
    // With neither flag set, the query stays unset and not merely empty, as in accountingTypes.
    std::optional<Query> sent;
    if (!q.isEmpty()) {
        sent = q;
    }
    return get<QJsonArray>(QStringLiteral("accounting/accounts"), booksDataList, sent);
}

QCoro::Task<RetailResult<QJsonArray>> RetailApi::bankAccounts()
{
    return get<QJsonArray>(QStringLiteral("bank/accounts"), booksDataList);
}

QCoro::Task<RetailResult<QJsonArray>> RetailApi::bankFeeds()
{
    return get<QJsonArray>(QStringLiteral("bank/feeds"), booksDataList);
}

QCoro::Task<RetailResult<QJsonObject>> RetailApi::accountingHealth()
{
    return get<QJsonObject>(QStringLiteral("accounting/health"), asMap);
}

// The month adopted in this session wins, then a stored one between 1 and 12, then January. The
// value in memory needs no range check, because adoptFiscalYearStart admits only valid months.
int RetailApi::fiscalYearStartMonth() const
{
    if (const auto m = fiscalMonthInMemory()) {
        return *m;
    }
    const auto stored = platform::preferences().getInt(kFiscalYearStartKey);
    if (stored && *stored >= 1 && *stored <= 12) {
        return static_cast<int>(*stored);
    }
    return 1;
}

QCoro::Task<void> RetailApi::adoptFiscalYearStart(QJsonValue month)
{
    const std::optional<int> m = monthNumberOf(month);
    // Nothing happens for an unreadable month, one out of range, or the one already in force. A 1
    // with nothing stored equals the fallback, so it is not written either.
    if (!m || *m < 1 || *m > 12 || *m == fiscalYearStartMonth()) {
        co_return;
    }
    // Memory is set before the write is awaited, so code that runs during the wait already sees
    // the new month.
    fiscalMonthInMemory() = *m;
    const qint64 value = *m;
    co_await platform::preferences().setInt(kFiscalYearStartKey, value);
}
