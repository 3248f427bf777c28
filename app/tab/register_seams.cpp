/*
 * Builds the table of functions through which the register screen reaches its quick-service and
 * classic actions. The defaults mostly forward to one function each, and some adapt the call: they
 * guard the screen pointer, start a coroutine from a void hook, or refuse the action first. One
 * table lives for the whole process behind hooks(); code may overwrite its entries, and a platform
 * reset puts the defaults back.
 */
#include "tab/register_seams.h"

#include "platform/platform_services.h"
#include "diagnostics/safe_run.h"
#include "tab/cart_line_row.h"
#include "tab/qsr_button_style.h"
#include "tab/qsr_buttons.h"
#include "tab/qsr_card_pay.h"
#include "tab/qsr_charge.h"
#include "tab/qsr_compact_cart.h"
#include "tab/qsr_edit_item_dialog.h"
#include "tab/qsr_tap.h"
#include "tab/qsr_grid.h"
#include "tab/qsr_history.h"
#include "tab/qsr_hold.h"
#include "tab/qsr_layout_editor.h"
#include "tab/qsr_product_body.h"
#include "tab/qsr_resets.h"
#include "tab/qsr_split_lock.h"
#include "tab/qsr_split_panel.h"
#include "tab/qsr_split_pay.h"
#include "widgets/onboarding_coach.h"
#include "tab/product_search_bar.h"
#include "tab/register_cart_actions.h"
#include "tab/register_controller.h"
#include "tab/register_hold_print.h"
#include "tab/register_selection.h"

#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "platform/preference_store.h"
#include "tab/qsr_keypad.h"
#include "tab/qsr_payments.h"

#include <QDebug>
#include <QLabel>
#include <QVBoxLayout>

namespace register_seams {

namespace {

// A coroutine that finishes at once, so a refused action still hands its caller a task that can be
// awaited like an accepted one.
QCoro::Task<void> refusedOnPastSale()
{
    co_return;
}

// A recalled past sale is only viewed and reprinted: what would record or hold it refuses.
template <typename Run>
QCoro::Task<void> unlessPastSale(const Controller& c, const QPointer<QWidget>& context, Run run)
{
    // This is a plain function, so the check happens when the hook is called, not when its task is
    // awaited. The run object is destroyed on return: it must return another function's task, as
    // the lambdas below do. A lambda that was itself a coroutine would lose its captures at its
    // first suspension.
    if (qsr_history::refusePastSale(c, context.data())) {
        return refusedOnPastSale();
    }
    return run();
}

// Hooks that take payment or open a split go through unlessPastSale; stepping back, clearing,
// adjusting, editing and printing are forwarded without that check.
void addQsrOrderDefaults(Hooks& h)
{
    h.qsrStartFreshIfViewingHistory = [](Controller c, QPointer<QWidget> context) {
        return qsr_history::qsrStartFreshIfViewingHistory(c, context);
    };
    h.qsrGoBack = [](Controller c, QPointer<QWidget> context) {
        return qsr_history::qsrGoBack(c, context);
    };
    h.runQsrHardReset = [](Controller c, QPointer<QWidget> context) {
        // Leaves out the two trailing flags that the qsrHardReset hook passes.
        return qsr_resets::runQsrHardReset(c, context);
    };
    h.qsrShowAdjust = [](Controller c, QPointer<QWidget> context) {
        return qsr_hold::qsrShowAdjust(c, context);
    };
    h.qsrEditItem = [](Controller, QPointer<QWidget> context, int index, QVariantMap map, QString name) {
        return QsrEditItemDialog::open(context.data(), index, std::move(map), std::move(name));
    };
    h.qsrSplitPanel = [](Controller c, QWidget* parent) -> QWidget* {
        return new QsrSplitPanel(c, parent);
    };
    h.qsrCashPay = [](Controller c, QPointer<QWidget> context) {
        // The controller and the guarded widget are captured by value, so the payment works on its
        // own copies whatever the caller does with its own.
        return unlessPastSale(c, context, [c, context] { return qsr_payments::qsrCashPay(c, context); });
    };
    h.qsrCardPay = [](Controller c, QPointer<QWidget> context, QString kind) {
        return unlessPastSale(c, context, [c, context, kind] {
            return qsr_card_pay::qsrCardPay(c, context, kind);
        });
    };
    h.qsrDeliveryCardPay = [](Controller c, QPointer<QWidget> context, QString kind) {
        return unlessPastSale(c, context, [c, context, kind] {
            return qsr_card_pay::qsrDeliveryCardPay(c, context, kind);
        });
    };
    h.qsrCustomPay = [](Controller c, QPointer<QWidget> context, QString label) {
        return unlessPastSale(c, context, [c, context, label] {
            return qsr_payments::qsrCustomPay(c, context, label);
        });
    };
    h.qsrSplit = [](Controller c, QPointer<QWidget> context) {
        return unlessPastSale(c, context, [c, context] { return qsr_split_pay::qsrSplit(c, context); });
    };
    // Not wrapped in unlessPastSale, because a recalled sale may be reprinted.
    h.qsrQuickPrint = [](Controller c, QPointer<QWidget> context) {
        return qsr_payments::qsrQuickPrint(c, context);
    };
}

} // namespace

// Returns a fresh table on each call and only stores functions without running them, so it needs
// no controller or screen to exist yet.
Hooks defaults()
{
    Hooks h;
    h.loadQsrProducts = [](Controller c, qint64 business, QString categoryId) {
        return qsr_grid::loadQsrProducts(c, business, categoryId);
    };
    h.qsrCharge = [](Controller c) -> QCoro::Task<void> {
        // Awaiting here, instead of returning the call, drops whatever the function yields and
        // keeps the hook a plain Task<void>.
        co_await qsr_charge::qsrGetChargeAmount(c);
    };
    // The tablet action button reaches it without a widget: the register's own screen is the
    // context.
    h.qsrHold = [](Controller c) {
        return qsr_hold::qsrHold(c, QPointer<QWidget>(c->screen()));
    };
    h.resetQsrDeliveryState = [](Controller c) {
        // This hook gets no widget, so the context is a null QPointer; the flag asks for the
        // screen to be updated.
        return qsr_resets::resetQsrDeliveryOrderState(c, QPointer<QWidget>(), true);
    };
    // Another screen asked for it: the signals stay off, they would come back here.
    h.qsrHardReset = [](Controller c) {
        // A charged split leg stays with its order until the split is finished.
        if (qsr_split_lock::refuseWhileSplitLeg(c, QPointer<QWidget>(c->screen()))) {
            return;
        }
        // The hook returns void and its caller can't await, so the coroutine is handed to safeRun.
        // The captured shared pointer keeps the controller alive for it.
        diagnostics::safeRun(
            [c] { return qsr_resets::runQsrHardReset(c, QPointer<QWidget>(), false, true); });
    };
    h.resetSplitState = [](Controller c) { qsr_split_pay::dropSplit(c->state()); };
    h.saveQsrCategorySettings = [](Controller c, QString id, QVariantMap values) {
        return qsr_buttons::saveQsrCategorySettings(c, id, values);
    };
    h.enterQsrDragMode = [](Controller c, int index) {
        return qsr_layout_editor::enterQsrDragMode(c, index);
    };
    h.exitQsrDragMode = [](Controller c) { qsr_layout_editor::exitQsrDragMode(c); };
    // The "Button Style" dialog of a long press.
    h.presentCategoryStyle = [](QWidget* context, CategoryStyleRequest r) {
        return QsrButtonStyleDialog::open(context, QsrButtonStyleForm::forCategory(r));
    };
    h.presentProductStyle = [](QWidget* context, ProductStyleRequest r) {
        return QsrButtonStyleDialog::open(context, QsrButtonStyleForm::forProduct(r));
    };
    h.qsrProductTap = [](Controller c, QWidget* screen, QVariantMap record) {
        // The raw pointer is wrapped before the asynchronous work starts: if the screen is
        // destroyed meanwhile, context becomes null instead of dangling.
        QPointer<QWidget> context(screen);
        diagnostics::safeRun(
            [c, context, record] { return qsr_tap::handleQsrProductTap(c, context, record); });
    };
    h.showCoach = [](QWidget* screen, QList<CoachStep> steps) {
        OnboardingCoach::show(screen, steps);
    };
    h.qsrProductBody = [](Controller c, QWidget* parent) -> QWidget* {
        return new QsrProductBody(c, parent);
    };
    h.qsrCartPanel = [](Controller c, QWidget* parent) -> QWidget* {
        return new QsrCompactCart(c, parent);
    };
    h.classicAction = [](Controller c, QWidget* screen, QString action) {
        QPointer<QWidget> context(screen);
        // The lambda contains no co_await, so it is an ordinary function that passes on the chosen
        // action's task; its captures aren't needed once that task is returned.
        diagnostics::safeRun([c, context, action]() -> QCoro::Task<void> {
            if (action == QStringLiteral("HOLD")) {
                return register_cart::hold(c, context);
            }
            if (action == QStringLiteral("KOT")) {
                return register_actions::kotPressed(context);
            }
            if (action == QStringLiteral("PAY")) {
                return register_cart::pay(c, context);
            }
            if (action == QStringLiteral("BILL")) {
                return register_cart::bill(c, context);
            }
            // The fallback for "customer" and for any text not matched above. The comparison is
            // case-sensitive, so "Pay" would also land here.
            return register_cart::editCustomerName(c, context);
        });
    };
    // The index is passed on unchecked; handleProductSelection tests its range.
    h.productTapped = [](Controller c, QWidget* screen, int index) {
        QPointer<QWidget> context(screen);
        diagnostics::safeRun([c, context, index] {
            return register_selection::handleProductSelection(c, context, index);
        });
    };
    h.searchBar = [](Controller c, QWidget* parent) -> QWidget* {
        return new ProductSearchBar(c, parent);
    };
    h.classicLineRow = [](Controller c, QWidget* screen, int index, QWidget* parent) -> QWidget* {
        return new CartLineRow(c, screen, index, parent);
    };
    h.toggleDeliveryMode = [](Controller c, QPointer<QWidget> context) {
        return register_actions::toggleDeliveryMode(c, context);
    };
    // Fills the remaining entries. Without this call they would be empty std::function objects,
    // and calling one throws std::bad_function_call.
    addQsrOrderDefaults(h);
    return h;
}

Hooks& hooks()
{
    // Created on the first call and kept for the process. A reset assigns into this same object,
    // so references stay valid while the entries change; an entry copied out earlier keeps its old
    // function.
    static Hooks h = defaults();
    // The static flag makes the reset callback register once, however often hooks() is called.
    static const bool hooked = [] {
        platform::onReset([] { h = defaults(); });
        return true;
    }();
    (void)hooked;
    return h;
}

} // namespace register_seams
