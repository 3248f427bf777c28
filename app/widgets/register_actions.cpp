/*
 * Runs the register actions that the floating controls share. The drawer and the cash-out dialog
 * are handed to safeRun, with the widget held by QPointer because it may be destroyed meanwhile.
 * guardedClear is a coroutine for its caller to await and keeps a fixed order: split check, audit
 * record, then the clear.
 */
#include "widgets/register_actions.h"

#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "diagnostics/safe_run.h"
#include "functions/common_functions.h"
#include "models/app_state.h"
#include "dialog/cash_out.h"
#include "widgets/app_modal.h"

namespace register_actions {

QCoro::Task<void> guardedClear(QPointer<QWidget> context, ClearAction onClear,
                               bool onlyWhileShown)
{
    if (AppState::instance().splitInProgress()) {
        CommonFunctions::toastMsg(kSplitRefusal, context.data());
        co_return;
    }
    co_await CartRuntime::service().recordCartClearedForAudit();
    // The widget may have gone while the record was being written; without onlyWhileShown the
    // clear runs even so.
    if (onlyWhileShown && !context) {
        co_return;
    }
    if (onClear) {
        co_await onClear();
    }
}

void openDrawer(QWidget* context)
{
    diagnostics::safeRun([ctx = QPointer<QWidget>(context)] {
        return CommonFunctions::openCashDrawer(ctx);
    });
}

namespace {
QCoro::Task<void> runCashOut(QPointer<QWidget> context)
{
    if (!context) {
        co_return;
    }
    // The openers do not look at the result (true after a cash out).
    const QVariant closed = co_await showResponsiveModalValue(context.data(), [] {
        return new ResponsiveDialog(new CashOut, QStringLiteral("Cash Out"), std::nullopt, true);
    });
    (void)closed;
}
} // namespace

void showCashOut(QWidget* context)
{
    diagnostics::safeRun([ctx = QPointer<QWidget>(context)] { return runCashOut(ctx); });
}

} // namespace register_actions
