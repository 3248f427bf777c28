/*
 * Reads five status and setup answers from the backend as maps, and restores the fiscal year's
 * starting month from the stored preferences. The reads are plain functions that hand back the
 * task of get, while primeFiscalYearStart is a coroutine that awaits adoptFiscalYearStart.
 */
#include "retail/services/retail_api.h"

#include "platform/platform_services.h"
#include "platform/preference_store.h"

QCoro::Task<RetailResult<QJsonObject>> RetailApi::amazonHealth()
{
    return get<QJsonObject>(QStringLiteral("amazon-accounting/health"), asMap);
}

QCoro::Task<RetailResult<QJsonObject>> RetailApi::spsHealth()
{
    return get<QJsonObject>(QStringLiteral("sps/health"), asMap);
}

QCoro::Task<RetailResult<QJsonObject>> RetailApi::booksSetup()
{
    return get<QJsonObject>(QStringLiteral("books/setup"), asMap);
}

QCoro::Task<RetailResult<QJsonObject>> RetailApi::firmDashboard()
{
    return get<QJsonObject>(QStringLiteral("firm/dashboard"), asMap);
}

QCoro::Task<RetailResult<QJsonObject>> RetailApi::myFirms()
{
    return get<QJsonObject>(QStringLiteral("firm/my-firms"), asMap);
}

QCoro::Task<void> RetailApi::primeFiscalYearStart()
{
    const std::optional<qint64> stored = platform::preferences().getInt(kFiscalYearStartKey);
    // A month outside 1 to 12, such as 0 or 13, is ignored like a missing one, and nothing is
    // adopted.
    if (!stored || *stored < 1 || *stored > 12) {
        co_return;
    }
    const QJsonValue month(static_cast<int>(*stored));
    co_await adoptFiscalYearStart(month);
}
