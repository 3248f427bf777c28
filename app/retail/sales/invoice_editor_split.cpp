// The editor's split payment: the dialog takes the legs and records the sale; the editor checks
// a remainder left on account and does the follow-ups of a recorded sale (`_splitPay`).
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/sales/invoice_charge_rules.h"
#include "retail/sales/invoice_editor_screen.h"
#include "retail/sales/split_payment_dialog.h"

#include <QPointer>

namespace {

// A free coroutine that holds the guarded pointer by value, so the guard stays in the coroutine's
// own frame while the credit check is awaited. An editor that is already gone counts as a failed
// check.
QCoro::Task<bool> remainderPasses(QPointer<InvoiceEditorScreen> editor, double remainder)
{
    if (!editor) {
        co_return false;
    }
    const bool passes = co_await editor->_creditCheckPassesFor(remainder);
    co_return passes;
}

} // namespace

QCoro::Task<std::optional<QString>> InvoiceEditorScreen::_openSplitDialog(bool onAccountAllowed)
{
    QPointer<InvoiceEditorScreen> self(this);
    SplitDialogOptions options;
    options.onAccountAllowed = onAccountAllowed;
    options.onAccountCheck = [self](double remainder) { return remainderPasses(self, remainder); };
    if (chargeCardForTest) {
        options.chargeCard = chargeCardForTest;
    }
    options.customLabelsJson = _customLabelsJson.value_or(QString());
    // A cap missing from the preferences falls back to the default from the charge rules.
    options.surchargeCap = platform::preferences()
                               .getDouble(charge_rules::kSurchargeCapKey)
                               .value_or(charge_rules::kDefaultSurchargeCap);
    const std::function<void()> refresh = [self] {
        if (self) {
            self->_refreshCart();
        }
    };
    // The dialog works on a copy, because the refresh callback can replace _totals while the
    // dialog is still open.
    const RetailTotals totals = _totals;
    const std::optional<RetailChargeResult> result =
        co_await showRetailSplitDialog(this, refresh, totals, options);
    // A dialog that ends without a result and an editor destroyed meanwhile both return nullopt,
    // so the caller can't tell them apart.
    if (!self || !result) {
        co_return std::nullopt;
    }
    const QString orderId = result->orderID();
    co_return orderId;
}
