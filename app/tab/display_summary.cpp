/*
 * Turns the payment totals into JSON text and stores it under one preference key for the customer
 * display.
 */
#include "tab/display_summary.h"

#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "utils/ordered_json.h"

namespace PayTabDisplay {

// `show` is always true here, so hiding the summary takes an empty or removed key, not a call of
// this function.
QString summaryText(const DisplaySummary& summary)
{
    return OrderedJson::object({
                                   {QStringLiteral("discount"), summary.discount},
                                   {QStringLiteral("tip"), summary.tip},
                                   {QStringLiteral("shipping"), summary.shipping},
                                   {QStringLiteral("package"), summary.package},
                                   {QStringLiteral("final_total"), summary.finalTotal},
                                   {QStringLiteral("currency"), summary.currency},
                                   {QStringLiteral("show"), true},
                               })
        .toJson();
}

// Taken by value, so the coroutine owns the totals whatever the caller does while the write is
// pending.
QCoro::Task<bool> pushDisplaySummary(DisplaySummary summary)
{
    const QString text = summaryText(summary);
    const bool ok = co_await platform::preferences().setString(kDisplaySummaryKey, text);
    co_return ok;
}

} // namespace PayTabDisplay
