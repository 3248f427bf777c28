// Charging the live document: the slot's side (live check, guard, lists told of the new sale).
#include "retail/sales/retail_charge.h"
#include "retail/sales/retail_checkout.h"
#include "retail/sales/retail_totals.h"
#include "retail/services/ledger_changes.h"

// Charges the live document and turns the outcome into one result for the caller. charge checks
// isLive, then passes _chargeLive to guard as an action; a failed check and a guard that gives no
// value both end in the same not-in-front failure. _chargeLive gathers the slot id, the figures
// and two callbacks into one request, and retail_charge::chargeLive does the recording.
// LedgerChanges is signalled after that, once the result is known.
QCoro::Task<RetailChargeResult> RetailCheckout::charge(QWidget* context, QString method,
                                                       bool printReceipt,
                                                       std::function<void()> refresh,
                                                       RetailTotals totals,
                                                       RetailChargeOptions options)
{
    if (!isLive()) {
        co_return RetailChargeResult::failure(retail_charge::kNotInFrontText);
    }
    // The arguments are copied into the closure, but the slot is reached through this, so the
    // RetailCheckout must outlive the awaited task.
    const std::function<QCoro::Task<RetailChargeResult>()> action =
        [this, context, method, printReceipt, refresh, totals, options]() {
            return _chargeLive(context, method, printReceipt, refresh, totals, options);
        };
    const QString name = QStringLiteral("charge");
    const std::optional<RetailChargeResult> result =
        co_await guard<RetailChargeResult>(name, action);
    if (!result) {
        co_return RetailChargeResult::failure(retail_charge::kNotInFrontText);
    }
    // A refused sale, or one whose result is not online, sends no signal to the ledger's
    // listeners.
    if (!result->refusedMessage() && result->online()) {
        LedgerChanges::moved();
    }
    const RetailChargeResult out = *result;
    co_return out;
}

QCoro::Task<RetailChargeResult> RetailCheckout::_chargeLive(QWidget* context, QString method,
                                                            bool printReceipt,
                                                            std::function<void()> refresh,
                                                            RetailTotals totals,
                                                            RetailChargeOptions options)
{
    retail_charge::Request r;
    // A document without a slot id is passed on as a null string.
    r.slot = m_slot.value_or(QString());
    r.context = context;
    r.method = method;
    r.printReceipt = printReceipt;
    // The recording applies each change, then the caller repaints.
    r.refresh = [refresh](const std::function<void()>& change) {
        change();
        // Calling an empty std::function throws, so a caller without a repaint is skipped; the
        // change has been applied by then.
        if (refresh) {
            refresh();
        }
    };
    r.figures.total = totals.total;
    r.figures.surcharge = totals.surcharge;
    r.figures.roundOff = totals.roundOff;
    r.figures.discount1 = totals.discount1;
    r.figures.discount2 = totals.discount2;
    r.options = options;
    // Nothing is reset here: the request carries the reset, and the recording decides if and when
    // to call it.
    r.resetSaleState = [this]() { return resetSaleState(); };
    RetailChargeResult result = co_await retail_charge::chargeLive(r);
    co_return result;
}
