/*
 * Carries order data between the preference store, the cart service and the `RegisterState` that
 * the screen draws from. `startUp` and `afterFirstFrame` fill the state, then each
 * `AppState::changed` notice runs `onAppStateChanged`, which clears, reloads or switches layout.
 * The cart path goes through `reloadCartStateFromShared`, which must store the line maps before
 * `getPaymentAmount` prices them. State writes that should redraw the screen pass through
 * `update`. Coroutines hold a shared pointer to the controller and look at `m_shown` again after a
 * suspension where a closed screen matters.
 */
#include "tab/register_controller.h"

#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "diagnostics/safe_run.h"
#include "functions/payment_outbox.h"
#include "functions/service_type_defaults.h"
#include "models/app_state.h"
#include "tab/qsr_split_lock.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "tab/qsr_quick_pay_service.h"
#include "tab/register_seams.h"
#include "tab/register_totals.h"
#include "utils/money.h"
#include "widgets/active_register_hold.h"

#include <QApplication>
#include <QDebug>
#include <QWidget>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QObject>
#include <QSet>

#include <algorithm>

namespace {

// Per-order keys dropped when the screen opens.
const QStringList kPerOrderKeys{QStringLiteral("Discountt"),     QStringLiteral("Discountt_for_db"),
                                QStringLiteral("DiscountType"),  QStringLiteral("Ammount"),
                                QStringLiteral("Balance"),       QStringLiteral("tipAmount"),
                                QStringLiteral("Redeemed Points"),
                                QStringLiteral("Redeemed Points Amount")};

PreferenceStore& prefs()
{
    return platform::preferences();
}

bool prefBool(const QString& key, bool fallback)
{
    return prefs().getBool(key).value_or(fallback);
}

// Answers 0 when no `bid` is stored.
qint64 businessId()
{
    return prefs().getInt(QStringLiteral("bid")).value_or(0);
}

// A scale outside 1 to 2 is replaced by the fallback, not pulled to the nearest bound: with a
// fallback of 1.5, a stored 2.5 gives 1.5, while 1 and 2 are kept.
double scaleOr(const QString& key, double fallback)
{
    const double v = prefs().getDouble(key).value_or(fallback);
    return v < 1 || v > 2 ? fallback : v;
}

// Prefers the cart already in memory and loads from the service only when there is none. The first
// path does not suspend, so the reference to the current state is not held across a wait.
QCoro::Task<QList<CartLine>> storedCartLines()
{
    if (const std::optional<CartState>& current = CartRuntime::currentState()) {
        co_return current->lines;
    }
    const CartState stored = co_await CartRuntime::service().loadState();
    co_return stored.lines;
}

} // namespace

std::shared_ptr<RegisterController> RegisterController::create()
{
    // `std::make_shared` cannot reach the private constructor. The shared pointer must exist
    // before `shared_from_this` or `weak_from_this` is used, which is why objects are made through
    // this function alone.
    std::shared_ptr<RegisterController> c(new RegisterController());
    c->m_qsrPayService = std::make_shared<QsrPayService>();
    return c;
}

// Writes the state directly, so a call outside `update` changes the values without asking for a
// rebuild. `cartLines` and `amountToPay` are not touched here; they follow with the next cart
// reload.
void RegisterController::clearQsrOrderView()
{
    RegisterState& s = m_state;
    s.qsrHistoryLabel.clear();
    s.qsrHistoryCustomer.clear();
    s.qsrViewingHistory = false;
    s.qsrHistoryPosition = 1;
    s.qsrHistoryExhausted = false;
    s.cartLineMaps.clear();
    s.qsrProducts.clear();
    s.discountAmount = 0;
    s.tipAmount = 0;
    s.redeemedPointsAmount = 0;
    s.redeemedPoints = 0;
    // This flag lives outside `RegisterState`, so emptying the state's own fields would leave it
    // set.
    PaymentOutbox::splitInProgress = false;
    register_seams::hooks().resetSplitState(shared_from_this());
    s.qsrChargeAmount = 0;
}

// The dereference relies on `create` installing a service and `setQsrPayService` refusing null. Do
// not keep the reference across a replacement: the earlier service may be destroyed with its last
// owner.
QsrPayService& RegisterController::qsrPayService()
{
    return *m_qsrPayService;
}

void RegisterController::setQsrPayService(std::shared_ptr<QsrPayService> service)
{
    if (service) {
        m_qsrPayService = std::move(service);
    }
}

RegisterController::~RegisterController()
{
    // The listener is the context object of the `AppState` connection, so deleting it also
    // disconnects the lambda. After `dispose` the pointer is null and the delete does nothing.
    delete m_listener.data();
}

void RegisterController::setScreen(QWidget* screen)
{
    // Held in a `QPointer`, so `screen()` answers null once the widget is destroyed, without a
    // call to clear it.
    m_screen = screen;
}

QWidget* RegisterController::screen() const
{
    return m_screen.data();
}

void RegisterController::update(const std::function<void()>& change)
{
    // Runs before the shown check, so work finishing after the screen has closed still leaves its
    // values. It also runs before this function returns, which lets callers capture locals and
    // state by reference.
    change();
    if (m_shown && m_rebuild) {
        ++m_rebuildsAsked;
        m_rebuild();
    }
}

// ---- life ----

void RegisterController::startUp()
{
    // The published hold captures a weak pointer: a strong one would keep the controller alive for
    // as long as the hook stays published. Once the controller is gone the hook does nothing.
    const std::weak_ptr<RegisterController> weak = weak_from_this();
    activeRegisterHold().publish(this, [weak]() -> QCoro::Task<void> {
        if (auto self = weak.lock()) {
            co_await self->qsrHold();
        }
    });
    auto self = shared_from_this();
    diagnostics::safeRun([self] { return self->startMenusThenFetch(); });
    diagnostics::safeRun([self] { return self->initializeProducts(); });
    diagnostics::safeRun([]() -> QCoro::Task<void> { co_await PaymentOutbox::recoverPending(); });
    diagnostics::safeRun([]() -> QCoro::Task<void> {
        co_await ServiceTypeDefaults::ensureDefault();
    });
}

QCoro::Task<void> RegisterController::startMenusThenFetch()
{
    // A member coroutine stores only a raw `this`. The shared pointer in its frame keeps the
    // controller alive across both waits; the same line serves this purpose in the other
    // coroutines.
    auto keep = shared_from_this();
    co_await initPosMenus();
    co_await fetch();
}

QCoro::Task<void> RegisterController::afterFirstFrame(AppState* appState)
{
    auto keep = shared_from_this();
    // `setShown(true)` has to come before this call, otherwise nothing is connected, pruned or
    // read.
    if (!m_shown) {
        co_return;
    }
    // 1. Listen to the app state.
    if (appState) {
        m_appState = appState;
        // Dropping an earlier listener first keeps a second call from connecting twice, which
        // would handle each notice two times.
        delete m_listener.data();
        m_listener = new QObject();
        const std::weak_ptr<RegisterController> weak = weak_from_this();
        QObject::connect(appState, &AppState::changed, m_listener.data(), [weak] {
            if (auto self = weak.lock()) {
                diagnostics::safeRun([self] { return self->onAppStateChanged(); });
            }
        });
        // Takes the present version as already seen, so opening the screen does not count as a
        // reload request. With version 4 here, a later notice still carrying 4 reloads nothing and
        // one carrying 5 does.
        m_state.posCartReloadSeen = appState->posCartReloadVersion();
    }
    // 2. The layout preference.
    const bool qsr = prefBool(QStringLiteral("isQsrMode"), false);
    if (qsr != m_state.isQsrMode) {
        update([this, qsr] { m_state.isQsrMode = qsr; });
    }
    // 3. A recalled order shown in the compact cart.
    const QString historyView = prefs().getString(QStringLiteral("qsr_history_view")).value_or(QString());
    if (!historyView.isEmpty()) {
        // The history view needs the id of the recalled order. Without it the stored view is a
        // leftover and is removed. The flag is set without `update` because the mirror read at the
        // end asks for the rebuild.
        if (!prefs().getString(QStringLiteral("resumed_order_id")).value_or(QString()).isEmpty()) {
            m_state.qsrViewingHistory = true;
        } else {
            prefs().remove(QStringLiteral("qsr_history_view"));
        }
    }
    // 4. Only the line maps of lines still in the cart stay.
    const QList<CartLine> lines = co_await storedCartLines();
    const QString products = prefs().getString(QStringLiteral("products")).value_or(QString());
    QString kept;
    if (!lines.isEmpty() && !products.isEmpty() && products != QLatin1String("null")) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(products.toUtf8(), &error);
        if (error.error == QJsonParseError::NoError && doc.isArray()) {
            QSet<QString> serials;
            for (const CartLine& l : lines) {
                serials.insert(QString::number(l.cartLineId));
            }
            QJsonArray out;
            const QJsonArray in = doc.array();
            for (const QJsonValue& v : in) {
                // Both sides are compared as text, since the cart holds a numeric id while the
                // stored JSON value may be of another type.
                const QString serial =
                    RegisterTotals::serialText(v.toObject().value(QStringLiteral("product_sr_no")).toVariant());
                if (serials.contains(serial)) {
                    out.append(v);
                }
            }
            kept = QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Compact));
        }
    }
    const QString productsKey = QStringLiteral("products");
    co_await prefs().setString(productsKey, kept);
    // 5. The per-order keys.
    for (const QString& key : kPerOrderKeys) {
        // After this, a cart reload reads a tip of 0 and `getPaymentAmount` reads no discount type
        // or value until the new order sets them.
        co_await prefs().remove(key);
    }
    // 6. Part of the quick-service settings mirror; the rest comes with the first notice.
    update([this] { readQsrMirror(false); });
}

void RegisterController::readQsrMirror(bool whole)
{
    // Fields are written directly, so both callers wrap this in `update` to get one rebuild for
    // the whole set.
    RegisterState& s = m_state;
    // Clamped as a 64-bit value before the cast, so a huge stored number cannot wrap when narrowed
    // to `int`: 0 becomes 1, 20000 becomes 9999, and a missing key gives 8.
    s.qsrCategoryCount = static_cast<int>(
        std::clamp<qint64>(prefs().getInt(QStringLiteral("qsr_category_count")).value_or(8), 1, 9999));
    s.qsrProductColumns = static_cast<int>(prefs().getInt(QStringLiteral("qsr_product_columns")).value_or(5));
    s.qsrProductCaps = prefBool(QStringLiteral("qsr_product_caps"), true);
    s.qsrCategoryCaps = prefBool(QStringLiteral("qsr_category_caps"), false);
    s.qsrShowSearch = prefBool(QStringLiteral("qsr_show_search"), false);
    s.qsrShowSplit = prefBool(QStringLiteral("qsr_show_split"), true);
    s.qsrShowDeliveryButton = prefBool(QStringLiteral("qsr_show_delivery_button"), false);
    s.qsrCategoryColumns = static_cast<int>(prefs().getInt(QStringLiteral("qsr_category_columns")).value_or(1));
    s.qsrShowFoodDots = prefBool(QStringLiteral("qsr_show_food_dots"), false);
    s.qsrShowProductImage = prefBool(QStringLiteral("qsr_show_product_image"), false);
    s.qsrPrintAll = prefBool(QStringLiteral("qsr_print_all"), true);
    if (whole) {
        // Turned on with print-all; print-all off leaves the order's toggle as it is.
        if (s.qsrPrintAll) {
            s.qsrPrintToggle = true;
        }
        s.qsrShowClearBtn = prefBool(QStringLiteral("qsr_show_clear_btn"), true);
        s.qsrShowAdjustBtn = prefBool(QStringLiteral("qsr_show_adjust_btn"), false);
        s.qsrShowPrintToggleBtn = prefBool(QStringLiteral("qsr_show_print_toggle_btn"), false);
        s.payButtonScale = scaleOr(QStringLiteral("pay_button_scale"), 1.5);
        s.utilityButtonScale = scaleOr(QStringLiteral("utility_button_scale"), 1.0);
        s.qtyKeypadScale = scaleOr(QStringLiteral("qty_keypad_scale"), 1.0);
    } else {
        // On opening, the toggle starts equal to print-all, off included. Later whole reads can
        // only switch it on, so a notice in mid-order does not undo the cashier's choice.
        s.qsrPrintToggle = s.qsrPrintAll;
    }
    s.qsrQuantityFirst = prefBool(QStringLiteral("qsr_quantity_first"), false);
    s.qsrCartPositionRight = prefBool(QStringLiteral("qsr_cart_position_right"), true);
}

QCoro::Task<void> RegisterController::onAppStateChanged()
{
    auto keep = shared_from_this();
    AppState* app = m_appState.data();
    if (!m_shown || !app) {
        co_return;
    }
    register_seams::Hooks& hooks = register_seams::hooks();
    // 1. Delivery clear.
    if (app->deliveryClearRequested()) {
        // Each request is consumed before its work begins, so another notice arriving during the
        // wait below does not run it a second time.
        app->consumeDeliveryClear();
        co_await hooks.resetQsrDeliveryState(keep);
        resetToDefaultMenu();
    }
    // The wait above may have let the screen close or the `AppState` be destroyed, so both are
    // checked again and the raw pointer is taken afresh.
    if (!m_shown || !m_appState) {
        co_return;
    }
    app = m_appState.data();
    // 2. Hard reset.
    if (app->qsrHardResetRequested()) {
        app->consumeQsrHardReset();
        hooks.qsrHardReset(keep);
    }
    // 3. Cart clear.
    if (app->qsrCartClearRequested() &&
        qsr_split_lock::refuseWhileSplitLeg(keep, QPointer<QWidget>(QApplication::activeWindow()))) {
        // A split leg is charged: the order stays until the split is finished.
        app->consumeQsrCartClear();
    } else if (app->qsrCartClearRequested()) {
        // Reached only when the split check let the clear through. A refused request is consumed
        // as well, so it is dropped and not retried on a later notice.
        app->consumeQsrCartClear();
        // If this key stayed, `afterFirstFrame` could bring the history view back at the next
        // opening while `resumed_order_id` is still set.
        prefs().remove(QStringLiteral("qsr_history_view"));
        update([this] { clearQsrOrderView(); });
        if (!m_state.categories.isEmpty()) {
            diagnostics::safeRun([keep] { return keep->handleCategorySelection(0); });
        }
        resetToDefaultMenu();
    }
    // 4. Cart reload counter.
    if (app->posCartReloadVersion() != m_state.posCartReloadSeen) {
        // Recorded before the reload starts, so a further bump during the reload triggers another
        // one. Several bumps between notices cost a single reload: seen 4, now 6, runs once.
        m_state.posCartReloadSeen = app->posCartReloadVersion();
        diagnostics::safeRun([keep] { return keep->reloadCartStateFromShared(); });
    }
    // 5. Menu reset.
    if (app->menuResetRequested()) {
        app->clearMenuReset();
        qInfo().noquote() << QStringLiteral("[REGISTER] menu reset: default menu, cart reloaded");
        resetToDefaultMenu();
        diagnostics::safeRun([keep] { return keep->reloadCartStateFromShared(); });
    }
    // 6. The layout flag.
    const bool qsr = app->isQsr();
    if (qsr != m_state.isQsrMode) {
        update([this, qsr] { m_state.isQsrMode = qsr; });
        // Products are loaded only on the switch into the quick-service layout; leaving it changes
        // the flag alone.
        if (qsr && !m_state.categories.isEmpty()) {
            const QString categoryId = currentCategoryId();
            const qint64 business = businessId();
            diagnostics::safeRun(
                [keep, business, categoryId] { return keep->loadQsrProducts(business, categoryId); });
        }
    }
    // 7. The settings mirror.
    diagnostics::safeRun([keep] { return keep->reloadQsrSettings(); });
}

QCoro::Task<void> RegisterController::loadCustomPayLabels()
{
    auto keep = shared_from_this();
    const QString text = prefs().getString(QStringLiteral("custom_labels_json")).value_or(QString());
    // Missing or unreadable text keeps the labels already in the state. A valid object without
    // `payments` gives an empty list, which replaces them.
    if (text.isEmpty()) {
        co_return;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        co_return;
    }
    const QJsonObject payments = doc.object().value(QStringLiteral("payments")).toObject();
    QStringList labels;
    for (int i = 1; i <= 7; ++i) {
        const QJsonValue v = payments.value(QStringLiteral("custom_pay_%1").arg(i));
        // Numbers are accepted as labels, so 12 becomes "12"; other types count as blank. Blanks
        // are skipped, so a position in the list is not the slot number: with slots 1 and 3 filled
        // and 2 blank, slot 3 lands at index 1.
        QString label = v.isString() ? v.toString() : v.isDouble() ? QString::number(v.toDouble()) : QString();
        label = label.trimmed();
        if (!label.isEmpty()) {
            labels << label;
        }
    }
    if (m_shown) {
        update([this, labels] { m_state.customPayLabels = labels; });
    }
}

QCoro::Task<void> RegisterController::reloadQsrSettings()
{
    auto keep = shared_from_this();
    if (!m_shown) {
        co_return;
    }
    // Runs on each notice handled to the end, whatever caused it, so every such notice asks for at
    // least one rebuild.
    update([this] { readQsrMirror(true); });
    co_await loadCustomPayLabels();
}

QCoro::Task<void> RegisterController::initializeProducts()
{
    auto keep = shared_from_this();
    co_await reloadCartStateFromShared();
}

void RegisterController::dispose()
{
    // Jobs still running are not cancelled. They hold their own shared pointer, and clearing the
    // shown flag and the callback below stops their later updates from reaching a closed screen.
    activeRegisterHold().withdraw(this);
    delete m_listener.data();
    m_listener.clear();
    m_appState.clear();
    m_shown = false;
    m_rebuild = nullptr;
}

QCoro::Task<void> RegisterController::qsrHold()
{
    auto keep = shared_from_this();
    co_await register_seams::hooks().qsrHold(keep);
}

// ---- figures ----

QCoro::Task<void> RegisterController::reloadCartStateFromShared()
{
    auto keep = shared_from_this();
    const QString products = prefs().getString(QStringLiteral("products")).value_or(QString());
    const bool qsrPref = prefBool(QStringLiteral("isQsrMode"), false);
    // A live `AppState` decides the layout. Without one, a stored true wins, and a stored false or
    // missing key falls back to the flag already in the state.
    const bool qsr = m_appState ? m_appState->isQsr() : (qsrPref ? true : m_state.isQsrMode);
    const std::optional<bool> delivery = co_await RegisterTotals::isDeliveryServiceSelected();
    // An unreadable service type abandons the reload before any write, so the cart and amount on
    // screen stay as they were.
    if (!delivery) {
        qWarning().noquote() << QStringLiteral("[CART_RELOAD] the service type could not be read");
        co_return;
    }
    const double tip = prefs().getDouble(QStringLiteral("tipAmount")).value_or(0);
    const QList<CartLine> lines = co_await storedCartLines();
    if (!m_shown) {
        co_return;
    }
    // Stays empty for missing or unreadable text and still replaces the maps in the state, so old
    // maps are not paired with new lines.
    QVariantList maps;
    if (!products.isEmpty()) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(products.toUtf8(), &error);
        if (error.error == QJsonParseError::NoError && doc.isArray()) {
            maps = doc.toVariant().toList();
        } else {
            qWarning().noquote() << QStringLiteral("[CART_RELOAD] `products` is not a list (ignored)");
        }
    }
    const bool isDelivery = *delivery;
    update([this, maps, qsr, isDelivery, tip, lines] {
        RegisterState& s = m_state;
        s.cartLineMaps = maps;
        s.cartLines = lines;
        s.isQsrMode = qsr;
        // While a payment runs, the delivery mode and tip stay fixed so that a reload cannot
        // change them under it. Otherwise a tip of 3.5 gives the text "3.50" on a delivery order
        // and an empty text on others, with the amount kept in both cases.
        if (!s.qsrPaymentInProgress) {
            s.isDeliveryMode = isDelivery;
            s.tipAmount = tip;
            s.tipText = isDelivery && tip > 0 ? QString::number(tip, 'f', 2) : QString();
        }
    });
    // Must follow the update above, because the amount is computed from the line maps in the
    // state. The quick-service charge hook comes last, once the new amount is in place.
    co_await getPaymentAmount();
    if (qsr) {
        co_await register_seams::hooks().qsrCharge(keep);
    }
}

QCoro::Task<QString> RegisterController::getPaymentAmount()
{
    auto keep = shared_from_this();
    // Zeroed before the first wait, so `rawAmountToPay` does not show the previous order's figure
    // during the computation. It stays 0 if the products cannot be decoded, although the displayed
    // amount is kept.
    m_rawAmountToPay = 0;
    const QString customer = prefs().getString(QStringLiteral("customer_name")).value_or(QString());
    const QString tableName = prefs().getString(QStringLiteral("table_name")).value_or(QString());
    const qint64 tableId = prefs().getInt(QStringLiteral("table_id")).value_or(0);
    RegisterTotals::AmountInputs in;
    in.isAlreadyPaid = prefBool(QStringLiteral("is_already_paid"), false);
    in.isPartialPaid = prefBool(QStringLiteral("is_partial_paid"), false);
    const bool isDue = prefBool(QStringLiteral("is_due"), false);
    in.discountType = prefs().getString(QStringLiteral("DiscountType")).value_or(QString());
    in.discountForDb = prefs().getDouble(QStringLiteral("Discountt_for_db")).value_or(0);
    in.partialPaidAmount = prefs().getString(QStringLiteral("partial_paid_amt")).value_or(QString());
    in.productsText = prefs().getString(QStringLiteral("products")).value_or(QString());
    in.lines = co_await storedCartLines();
    in.lineMaps = m_state.cartLineMaps;
    in.returned = RegisterTotals::returnedAmount;

    const RegisterTotals::Amount a = RegisterTotals::amountToPay(in);
    // The placeholder is filled in before the comparison below; comparing the empty stored name
    // with the shown one would ask for a rebuild on each call.
    const QString shownName = customer.isEmpty() ? QStringLiteral("Walk-In Customer") : customer;
    // Only what changed is written, so a panel at rest asks for no rebuild.
    RegisterState& s = m_state;
    if (s.customerName != shownName || s.tableName != tableName || s.tableId != tableId ||
        s.isAlreadyPaid != in.isAlreadyPaid || s.isDue != isDue || s.isPartialPaid != in.isPartialPaid ||
        s.cartLines.size() != in.lines.size()) {
        update([&s, shownName, tableName, tableId, in, isDue] {
            s.customerName = shownName;
            s.tableName = tableName;
            s.tableId = tableId;
            s.isAlreadyPaid = in.isAlreadyPaid;
            s.isDue = isDue;
            s.isPartialPaid = in.isPartialPaid;
            s.cartLines = in.lines;
        });
    }
    if (!a.decoded) {
        qWarning().noquote() << QStringLiteral("[CART_AMOUNT] `products` is not a list: the amount stays");
        co_return money::wire(s.amountToPay);
    }
    // Assigned outside `update`: new pay lines alone do not ask for a rebuild.
    s.payLineMaps = a.payLineMaps;
    // An empty cart returns before the discount is stored, so `Discountt` keeps its value in the
    // preferences.
    if (a.emptyCart) {
        m_rawAmountToPay = 0;
        if (s.amountToPay != 0) {
            update([&s] { s.amountToPay = 0; });
        }
        co_return a.text;
    }
    m_rawAmountToPay = a.amountToPay;
    if (s.amountToPay != a.amountToPay || s.cartSubTotal != a.cartSubTotal) {
        update([&s, a] {
            s.amountToPay = a.amountToPay;
            s.cartSubTotal = a.cartSubTotal;
        });
    }
    // The computation takes its discount from `Discountt_for_db` and writes the amount given under
    // this other key, so repeated calls do not feed a result back in as input.
    const QString discountKey = QStringLiteral("Discountt");
    const double discountGiven = a.discountGiven;
    co_await prefs().setDouble(discountKey, discountGiven);
    co_return a.text;
}

double RegisterController::calculateTotalPriceWithModifiers(int index) const
{
    // An index outside the lines, such as one left over after a line was removed, is worth 0.
    if (index < 0 || index >= m_state.cartLines.size()) {
        return 0;
    }
    return RegisterTotals::lineValue(m_state.cartLines.at(index), m_state.cartLineMaps);
}

QString RegisterController::normalizedRoundMethod() const
{
    return RegisterTotals::normalizedRoundMethod(m_state.amountRoundingMethod);
}

QCoro::Task<bool> RegisterController::showKOTFunction()
{
    // The answer comes from the preference, not from the state, and a missing key counts as off.
    const bool on = prefBool(QStringLiteral("show_kot_button"), false);
    if (on != m_state.showKotButton) {
        update([this, on] { m_state.showKotButton = on; });
    }
    co_return on;
}

QCoro::Task<bool> RegisterController::hasCashPermission()
{
    // A missing key means no permission.
    const bool on = prefBool(QStringLiteral("cash_register_permission"), false);
    if (on != m_state.cashRegisterPermission) {
        update([this, on] { m_state.cashRegisterPermission = on; });
    }
    co_return on;
}
