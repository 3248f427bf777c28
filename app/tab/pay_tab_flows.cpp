// The tender screen's steps that wait: loading, the amount owed, the details panel's dialogs,
// Pay, the credit sale, the sale's completion and the notice of a refused sale.

#include "tab/pay_tab.h"

#include "functions/printing/receipt_steps.h"

#include "Local_db/local_db.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "helpers/legacy_cart.h"
#include "dialog/discount.h"
#include "dialog/redeem.h"
#include "dialog/shipping.h"
#include "admin/widgets/admin_dialog.h"
#include "dialog/line_dialog_parts.h"
#include "functions/check_internet.h"
#include "functions/common_functions.h"
#include "functions/payment_functions.h"
#include "functions/payment_outbox.h"
#include "functions/paytm.h"
#include "functions/printing/qr.h"
#include "navigator.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/widgets/r_alert_dialog.h"
#include "tab/display_summary.h"
#include "tab/qsr_charge.h"
#include "tab/register_hold_print.h"
#include "tab/register_request.h"
#include "tab/register_totals.h"
#include "tab/split_pay_tab.h"
#include "tab/tab_navigator.h"
#include "tab/waiter_picker.h"
#include "utils/money.h"
#include "widgets/app_modal.h"
#include "widgets/pay_button_size_dialog.h"
#include "widgets/kit_widgets.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// A location counts as live when deleted_at is SQL NULL or holds the text 'null', so both forms
// have to stay in the test. Several locations can match one business; the callers read the first
// row.
const QString kAccountsSql = QString::fromUtf8("SELECT default_payment_accounts FROM business_locations WHERE business_id = ? "
                       "AND (deleted_at IS NULL OR deleted_at = 'null')");
// The join to currencies is an inner one, so a business whose currency_id matches no currency
// yields no row at all, just like an inactive business. fetchData then takes its fallback
// currency, even though the business row itself exists.
const QString kBusinessSql = QString::fromUtf8("SELECT business.pos_settings, business.custom_labels, currencies.symbol, currencies.code FROM business "
                       "JOIN currencies ON business.currency_id = currencies.id "
                       "WHERE business.id = ? AND business.is_active = 1");
const QString kCartPrintOff = QString::fromUtf8(
    "You can print Invoice from here only if it is on HOLD.\n\n"
    "To enable cart printing, go to Settings and turn on \"Enable Cart Print\".");
// The arguments go in as business id first, contact id second. The join is tied to the business id
// alone and not to the contact, and being a left join it still returns the contact's points, with
// a null value per point, when that business is not found.
const QString kPointsSql = QString::fromUtf8("SELECT contacts.total_rp, business.redeem_amount_per_unit_rp FROM contacts "
                       "LEFT JOIN business ON business.id = ? WHERE contacts.id = ?");

PreferenceStore& payPrefs()
{
    return platform::preferences();
}

// A key that was not stored and a key holding an empty string give the same result here. Code that
// must tell them apart asks contains() first, as fetchData does for the balance.
QString prefText(const QString& key)
{
    return payPrefs().getString(key).value_or(QString());
}

// The figure may be stored as a double or as text. The double is tried first and the text form is
// parsed when there is none, so a caller need not know which kind of write came last.
double prefNumber(const QString& key)
{
    PreferenceStore& p = payPrefs();
    if (const std::optional<double> d = p.getDouble(key)) {
        return *d;
    }
    return money::parseOrZero(p.getString(key).value_or(QString()));
}

// Text that is missing, unparsable or a JSON object gives an empty list, so callers cannot tell a
// broken cart text from an empty cart.
QVariantList decodedProducts()
{
    const QString text = prefText(QStringLiteral("products"));
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    return doc.isArray() ? doc.array().toVariantList() : QVariantList();
}

// A dialog titled "Alert !" with a warning sign, the text and its actions; the value of the
// action pressed (invalid when closed otherwise).
using AlertActions = QList<std::pair<QString, QVariant>>;

// The arguments are taken by value because this is a coroutine: its frame must own the text and
// the actions while the dialog is open. The context is a QPointer for the same reason, and if its
// widget is already gone the answer is an invalid variant, as when the dialog is closed without a
// choice.
QCoro::Task<QVariant> alertChoice(QPointer<QWidget> context, QString text, AlertActions actions)
{
    if (!context) {
        co_return QVariant();
    }
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    auto* label = new QLabel(text, content);
    label->setObjectName(QStringLiteral("kb_alert_text"));
    label->setWordWrap(true);
    // A short sentence stays on one line; a longer one wraps within the dialog.
    int widest = 0;
    // The label does not wrap at a width of its own choosing, so the widest line is measured
    // first. A widest line of 150 pixels gives a minimum width of 158; one of 600 is held to 400
    // and wraps.
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        widest = std::max(widest, label->fontMetrics().horizontalAdvance(line));
    }
    label->setMinimumWidth(std::min(widest + 8, 400));
    column->addWidget(label);
    QList<QWidget*> buttons;
    for (const auto& [caption, value] : actions) {
        auto* b = new KitButton(caption, KitButton::Variant::Text, KitButton::Tone::Primary);
        b->setObjectName(QStringLiteral("kb_alert_") + caption);
        // The action lives inside the button it refers to, so it holds a guarded pointer and does
        // nothing once the button is destroyed. The value is copied out of the loop's binding,
        // which is gone by the time the button is pressed.
        QPointer<KitButton> guard(b);
        const QVariant v = value;
        b->setAction([guard, v] {
            if (guard) {
                linedlg::closeDialog(guard, v);
            }
        });
        buttons << b;
    }
    RAlertDialog* frame = AdminDialog::build(
        AdminDialog::titleRow(QStringLiteral("⚠"), PayTab::kAlertTitle), content, buttons, 460);
    const QVariant chosen = co_await showOverlayDialog(context, frame);
    co_return chosen;
}

} // namespace

// The loading flag that fetchData raises is lowered here, after it returns, so its early exits
// need not do it themselves. The counter goes up and the flag goes down before loaded() is
// emitted, which lets a listener see the finished state.
QCoro::Task<void> PayTab::initializePaymentData()
{
    // The widget can be destroyed while a coroutine is suspended, and the frame would then resume
    // with a dangling this. The QPointer turns null in that case and is tested after an await
    // before members are used.
    QPointer<PayTab> self(this);
    m_model.payButtonScale = loadPayButtonScale();
    co_await fetchData();
    if (self) {
        ++m_loadsDone;
        refresh([this] { m_model.loading = false; });
        emit loaded();
    }
}

// Fills the model in stages: the tender accounts, the figures kept in preferences, the credit
// limit, the currency and rounding, and last the tender list. It returns an empty list if the tab
// goes away midway, otherwise a copy of the tender list.
QCoro::Task<QStringList> PayTab::fetchData()
{
    QPointer<PayTab> self(this);
    refresh([this] { m_model.loading = true; });
    PreferenceStore& prefs = payPrefs();
    const qint64 bid = prefs.getInt(QStringLiteral("bid")).value_or(0);
    LocalDB db;
    const QVariantList bidArgs{bid};
    const DbResult<DbRows> accounts = co_await db.getDataTable(kAccountsSql, bidArgs);
    if (!self) {
        co_return QStringList();
    }
    QString accountsText;
    // This stays empty when the query failed, found no row or found a null, so those three cases
    // reach enabledAccounts as the same empty text.
    if (!accounts.failed && !accounts.value.isEmpty()) {
        const QVariant v = accounts.value.first().value(QStringLiteral("default_payment_accounts"));
        accountsText = v.isNull() ? QString() : v.toString();
    }
    m_model.amount = m_model.args.amount;
    m_model.discountAmount = prefNumber(QStringLiteral("Discountt"));
    m_model.alreadyPaid = prefs.getBool(QStringLiteral("is_already_paid")).value_or(false);
    m_model.partialPaid = prefs.getBool(QStringLiteral("is_partial_paid")).value_or(false);
    const QJsonDocument voidDoc = QJsonDocument::fromJson(prefText(QStringLiteral("voidParam")).toUtf8());
    m_model.voidParams = voidDoc.isObject() ? voidDoc.object().toVariantMap() : QVariantMap();
    // Without a stored balance the load stops here. The credit limit, currency, rounding and
    // tender list keep what the model already held, and that existing tender list is returned.
    if (!prefs.contains(QStringLiteral("balance"))) {
        qWarning().noquote() << QStringLiteral("Error initializing payment data: no balance stored");
        co_return QStringList(m_model.paymentMethods); // a copy: the member must not be moved from
    }
    m_model.balance = money::roundCents(prefNumber(QStringLiteral("balance")));
    m_model.refundPayMethod = prefText(QStringLiteral("refundPayMethod"));
    // select() is started without waiting. A QCoro task runs at once up to its first suspension,
    // so the model has already switched tender when the next line runs. For a card refund the card
    // type is therefore written after the switch, not before it.
    if (m_model.refundPayMethod == QLatin1String("cash")) {
        select(QStringLiteral("Cash"));
    } else if (m_model.refundPayMethod == QLatin1String("card")) {
        select(QStringLiteral("Card"));
        m_model.cardType = QStringLiteral("Credit");
    }
    const double limit = co_await CommonFunctions::custCreditLimit();
    if (!self) {
        co_return QStringList();
    }
    m_model.creditLimit = limit;
    const DbResult<DbRows> business = co_await db.getDataTable(kBusinessSql, bidArgs);
    if (!self) {
        co_return QStringList();
    }
    // The tender labels: the register's copy, else the business's own.
    QString labelsText = prefText(QStringLiteral("custom_labels_json"));
    // A copy holding nothing but spaces counts as missing, and the business's labels are used in
    // its place.
    if (labelsText.trimmed().isEmpty() && !business.failed && !business.value.isEmpty()) {
        const QVariant v = business.value.first().value(QStringLiteral("custom_labels"));
        labelsText = v.isNull() ? QString() : v.toString();
    }
    // With no business row the symbol last written to preferences is kept, or "$" if there is
    // none, the code becomes USD and no rounding step applies.
    if (business.failed || business.value.isEmpty()) {
        qInfo().noquote() << QStringLiteral("No business/currency data found for business ID: %1").arg(bid);
        m_model.currencySymbol = prefs.getString(QStringLiteral("currency_symbol")).value_or(QStringLiteral("$"));
        co_await prefs.setString(QStringLiteral("currencyCode"), QStringLiteral("USD"));
        m_model.amountRounding.clear();
    } else {
        const DbRow& row = business.value.first();
        m_model.currencySymbol = row.value(QStringLiteral("symbol")).toString();
        const QVariant code = row.value(QStringLiteral("code"));
        const QString codeText = code.isNull() ? QString() : code.toString();
        co_await prefs.setString(QStringLiteral("currencyCode"), codeText);
        const QJsonDocument settings =
            QJsonDocument::fromJson(row.value(QStringLiteral("pos_settings")).toString().toUtf8());
        // Settings that do not parse, or a step that is not a JSON string, leave the rounding text
        // empty instead of failing the load.
        const QJsonValue step = settings.object().value(QStringLiteral("amount_rounding_method"));
        m_model.amountRounding = step.isString() ? step.toString() : QString();
    }
    // Storing the symbol is what gives the fallback above its value: after a load that found "€",
    // a later load whose query fails still shows "€" and not "$".
    co_await prefs.setString(QStringLiteral("currency_symbol"), m_model.currencySymbol);
    if (!self) {
        co_return QStringList();
    }
    m_model.setTenders(PayTabModel::enabledAccounts(accountsText), PayTabModel::customLabels(labelsText));
    // The refund tender is applied again because the tender list has just been rebuilt; the
    // earlier select() ran against the list as it was before setTenders. Here function() changes
    // the model alone, and the rebuild below shows the result.
    if (m_model.refundPayMethod == QLatin1String("cash")) {
        function(QStringLiteral("Cash"));
    } else if (m_model.refundPayMethod == QLatin1String("card")) {
        function(QStringLiteral("Card"));
    }
    rebuild();
    co_return QStringList(m_model.paymentMethods); // a copy: the member must not be moved from
}

// Works out the same labels as fetchData but on a model of its own, so the tab's state is left
// alone and no preference is written. A failed query and an empty one both count as empty text.
QCoro::Task<QStringList> PayTab::tenderLabels()
{
    PreferenceStore& prefs = payPrefs();
    const QVariantList bidArgs{prefs.getInt(QStringLiteral("bid")).value_or(0)};
    LocalDB db;
    const DbResult<DbRows> accounts = co_await db.getDataTable(kAccountsSql, bidArgs);
    const DbResult<DbRows> business = co_await db.getDataTable(kBusinessSql, bidArgs);
    const auto firstText = [](const DbResult<DbRows>& rows, const QString& column) {
        if (rows.failed || rows.value.isEmpty()) {
            return QString();
        }
        const QVariant v = rows.value.first().value(column);
        return v.isNull() ? QString() : v.toString();
    };
    QString labelsText = prefText(QStringLiteral("custom_labels_json"));
    if (labelsText.trimmed().isEmpty()) {
        labelsText = firstText(business, QStringLiteral("custom_labels"));
    }
    PayTabModel model;
    model.setTenders(PayTabModel::enabledAccounts(firstText(accounts, QStringLiteral("default_payment_accounts"))),
                     PayTabModel::customLabels(labelsText));
    co_return QStringList(model.paymentMethods);
}

// Collects the cart lines, the stored discounts and points, the tip, the charges and the rounding
// step into one input, lets owedTotal do the arithmetic, and then applies the outcome to the
// model. The balance that Pay and the split screen use comes from this step.
QCoro::Task<QString> PayTab::totalAmount()
{
    QPointer<PayTab> self(this);
    PreferenceStore& prefs = payPrefs();
    const QList<CartLine> lines = co_await qsr_charge::currentLines();
    if (!self) {
        co_return QString();
    }
    PayTabModel::OwedInputs in;
    in.lines = lines;
    in.lineMaps = decodedProducts();
    in.alreadyPaid = m_model.alreadyPaid;
    in.partialPaid = m_model.partialPaid;
    // This amount is read as text and handed over as text, unlike the discount and points figures
    // beside it, which are turned into numbers first.
    in.partialPaidAmount = prefs.getString(QStringLiteral("partial_paid_amt")).value_or(QStringLiteral("0"));
    in.discountType = prefText(QStringLiteral("DiscountType"));
    in.discountForDb = prefNumber(QStringLiteral("Discountt_for_db"));
    in.redeemedPointsAmount = prefNumber(QStringLiteral("Redeemed Points Amount"));
    // The tip is read straight from the field, so what the cashier has typed counts even if the
    // model has not taken it over yet.
    in.tipText = m_tipField->text();
    in.shipping = m_model.shippingCharge;
    in.packing = m_model.packingCharge;
    in.returned = RegisterTotals::returnedAmount;
    in.roundStep = m_model.amountRounding;
    const PayTabModel::Owed owed = PayTabModel::owedTotal(in);
    // For an order paid before, the tip in preferences is left as it was; just a new sale
    // overwrites it with the tip worked out here.
    if (!m_model.alreadyPaid) {
        co_await prefs.setDouble(QStringLiteral("tipAmount"), owed.tip);
        if (!self) {
            co_return QString();
        }
    }
    refresh([this, owed] { m_model.applyOwed(owed); });
    co_await pushDisplaySummary();
    co_return money::wire(m_model.balance);
}

// Nothing reaches the customer display until an amount has been calculated. That is why
// calculatePressed and splitPressed raise amountCalculated before they call totalAmount, which
// pushes the summary at its end; raised afterwards, the flag would make that push do nothing.
QCoro::Task<void> PayTab::pushDisplaySummary()
{
    if (!m_model.amountCalculated) {
        co_return;
    }
    co_await PayTabDisplay::pushDisplaySummary(m_model.displaySummary());
}

// The model decides what a choice means: whether a method name has to be stored, and whether the
// choice starts a credit sale at once. creditSale may call back into here with "Cash" when the
// credit cannot be used, so the two methods call each other.
QCoro::Task<void> PayTab::select(QString name)
{
    QPointer<PayTab> self(this);
    const PayTabModel::SelectOutcome out = m_model.select(name);
    if (out.method) {
        co_await payPrefs().setString(QStringLiteral("method"), *out.method);
        if (!self) {
            co_return;
        }
    }
    rebuild();
    if (out.credit) {
        co_await creditSale();
    }
}

// This changes the model and nothing else: no preference is stored and no widget is rebuilt.
// Callers wrap it in refresh() or rebuild afterwards.
void PayTab::function(const QString& name)
{
    m_model.function(name);
}

// Runs as soon as credit is chosen, without a press of Pay. When the cart is empty or the credit
// is too small it falls back to Cash; otherwise it records the sale and prints the receipt that
// matches how the sale was recorded.
QCoro::Task<void> PayTab::creditSale()
{
    QPointer<PayTab> self(this);
    switch (m_model.creditStep()) {
    case PayTabModel::CreditStep::EmptyCart:
        CommonFunctions::toastMsg(kAddProducts, this);
        // The pause leaves the message about the empty cart standing for two seconds before the
        // tender jumps to Cash. The branch for too little credit switches at once.
        co_await platform::clock().sleep(std::chrono::seconds(2));
        if (self) {
            co_await select(QStringLiteral("Cash"));
            if (self) {
                refresh([this] { function(QStringLiteral("Cash")); });
            }
        }
        co_return;
    case PayTabModel::CreditStep::NotEnough:
        CommonFunctions::toastMsg(kNotEnoughCredit, this);
        co_await select(QStringLiteral("Cash"));
        if (self) {
            refresh([this] { function(QStringLiteral("Cash")); });
        }
        co_return;
    case PayTabModel::CreditStep::Record:
        break;
    }
    // payFunction uses the same flag, so a credit sale and a Pay press cannot record the order
    // side by side. It is raised before the first await of the sale, since a second press can
    // arrive as soon as this coroutine is suspended.
    if (m_model.tenderBusy) {
        co_return;
    }
    refresh([this] { m_model.tenderBusy = true; });
    CreditArgs args;
    args.amountText = m_model.amountText;
    args.hasInvoice = m_model.hasInvoice;
    args.kotJson = m_model.kotJson;
    args.refresh = refresher();
    args.total = m_model.balance;
    args.tip = m_model.tipAmount;
    args.context = this;
    // The temporary PaySellClass lives until the whole awaited expression is done, so it is still
    // there each time the sale resumes.
    const SellResult r = co_await PaySellClass().creditFunction(args);
    if (!self) {
        co_return;
    }
    refresh([this] { m_model.tenderBusy = false; });
    if (r.sellType == QLatin1String("offline")) {
        // The ticket text has to be in the model before printing starts, because receiptFinish
        // copies it from there and not from the result.
        refresh([this, r] {
            m_model.kotJson = r.kotJson;
            m_model.hasInvoice = r.hasInvoice;
        });
        co_await startPrintLocal(r.hasInvoice);
    } else if (r.sellType == QLatin1String("online")) {
        refresh([this, r] {
            m_model.kotJson = r.kotJson;
            m_model.hasInvoice = r.hasInvoice;
        });
        co_await startPrint(QString::number(payPrefs().getInt(QStringLiteral("bid")).value_or(0)),
                            QString::number(payPrefs().getInt(QStringLiteral("location_id")).value_or(0)),
                            r.orderID);
    } else if (r.sellType == QLatin1String("refused")) {
        // No card was charged for a credit sale, so the notice carries no charge warning and no
        // request id.
        co_await showRefused(r, false);
    }
}

// ---------------------------------------------------------------- details panel

QCoro::Task<void> PayTab::calculatePressed()
{
    QPointer<PayTab> self(this);
    // For the two Paytm modes the total is not worked out again: the present figures are marked as
    // calculated and sent to the display. Cash and card go through totalAmount, and any other
    // tender is left without a change.
    if (m_model.paytmLinkMode || m_model.paytmQrMode) {
        refresh([this] { m_model.amountCalculated = true; });
        co_await pushDisplaySummary();
        co_return;
    }
    if (!m_model.cashMode && !m_model.cardMode) {
        co_return;
    }
    refresh([this] { m_model.amountCalculated = true; });
    co_await totalAmount();
    if (self) {
        // The tendered amount is preset to the full balance, so an exact payment needs no typing.
        // This has to follow totalAmount, which sets that balance.
        refresh([this] { m_model.amountText = money::wire(m_model.balance); });
    }
}

QCoro::Task<void> PayTab::discountPressed()
{
    QPointer<PayTab> self(this);
    co_await payPrefs().setDouble(QStringLiteral("Discountt"), 0);
    const std::optional<bool> done = co_await Discount::open(this, m_model.amount, m_model.args.subTotal);
    // A dialog that is closed without an answer gives no value and counts as cancelled.
    if (!self || !done.value_or(false)) {
        co_return;
    }
    // The dialog's answer is a plain yes or no; the new figures are read back from preferences.
    // amountChanged() comes last so that it works from the new balance and amount. The points and
    // shipping dialogs below follow the same pattern.
    refresh([this] {
        m_model.balance = money::roundCents(prefNumber(QStringLiteral("balance")));
        m_model.amount = prefNumber(QStringLiteral("Ammount"));
        m_model.discountAmount = prefNumber(QStringLiteral("Discountt"));
        m_model.discountType = prefText(QStringLiteral("DiscountType"));
        m_model.amountChanged();
    });
}

QCoro::Task<void> PayTab::pointsPressed()
{
    QPointer<PayTab> self(this);
    QString customer = prefText(QStringLiteral("customer_id"));
    // An empty id becomes customer 1, the id that payFunction treats as no customer chosen.
    if (customer.isEmpty()) {
        customer = QStringLiteral("1");
    }
    LocalDB db;
    co_await db.getDB();
    // The point's value is the signed-in business's.
    const QVariantList pointsArgs{payPrefs().getInt(QStringLiteral("bid")).value_or(0), customer};
    const DbResult<DbRows> rows = co_await db.getDataTable(kPointsSql, pointsArgs);
    if (!self) {
        co_return;
    }
    if (rows.failed || rows.value.isEmpty()) {
        CommonFunctions::toastMsg(QStringLiteral("Customer not found"), this);
        co_return;
    }
    const DbRow& row = rows.value.first();
    // Fractions of a point are cut off, not rounded: 120.9 gives 120 points, and 0.7 gives 0,
    // which ends in the message that there is nothing to redeem.
    const qint64 points =
        static_cast<qint64>(RegisterTotals::parseLooseAmount(row.value(QStringLiteral("total_rp"))));
    const double perPoint = RegisterTotals::parseLooseAmount(row.value(QStringLiteral("redeem_amount_per_unit_rp")));
    if (points <= 0) {
        CommonFunctions::toastMsg(QStringLiteral("No points available to redeem"), this);
        co_return;
    }
    const std::optional<bool> done =
        co_await RedeemPoint::open(this, m_model.amount, m_model.balance, points, perPoint);
    if (!self || !done.value_or(false)) {
        co_return;
    }
    refresh([this] {
        m_model.balance = money::roundCents(prefNumber(QStringLiteral("balance")));
        m_model.amount = prefNumber(QStringLiteral("Ammount"));
        m_model.redeemedPoints = static_cast<int>(prefNumber(QStringLiteral("Redeemed Points")));
        m_model.amountChanged();
    });
}

QCoro::Task<void> PayTab::shippingPressed()
{
    QPointer<PayTab> self(this);
    const std::optional<bool> done = co_await Shipping::open(this, m_model.amount, m_model.balance);
    if (!self || !done.value_or(false)) {
        co_return;
    }
    // Both charges are kept in the model as well as in preferences, because totalAmount takes
    // shipping and packing from the model the next time it runs.
    refresh([this] {
        m_model.balance = money::roundCents(prefNumber(QStringLiteral("balance")));
        m_model.amount = prefNumber(QStringLiteral("Ammount"));
        m_model.shippingCharge = prefNumber(QStringLiteral("Shipping"));
        m_model.packingCharge = prefNumber(QStringLiteral("packing_charge"));
        m_model.amountChanged();
    });
}

// The total is worked out afresh before the split screen opens, so a tip typed just now is
// included. A tab that went away during that step opens nothing.
QCoro::Task<void> PayTab::splitPressed()
{
    QPointer<PayTab> self(this);
    const QVariantList products = decodedProducts();
    refresh([this] { m_model.amountCalculated = true; });
    co_await totalAmount();
    if (!self) {
        co_return;
    }
    // The values are copied into locals so that the builder captures them and not this tab, and
    // does not depend on the tab when it runs.
    const double total = m_model.balance;
    const double subTotal = m_model.args.subTotal;
    const QStringList methods = m_model.paymentMethods;
    TabNavigator::nearestNavigator(this).push(
        [products, total, subTotal, methods] { return new SplitPayTab(products, total, subTotal, methods); });
}

// ---------------------------------------------------------------- Pay

QCoro::Task<std::optional<QVariant>> PayTab::showBelowTotalAlert()
{
    // Closing the alert in another way gives an invalid variant, which payPressed reads as false,
    // the same as Go Back.
    const AlertActions actions{{QStringLiteral("Go Back"), false}, {QStringLiteral("Ok Continue"), true}};
    const QVariant chosen = co_await alertChoice(this, kBelowTotal, actions);
    co_return chosen;
}

// The typed amount goes into the model first, because payGate judges the model and not the field.
// It then ignores the press, pays, or asks about an amount below the total.
QCoro::Task<void> PayTab::payPressed(bool printReceipt)
{
    QPointer<PayTab> self(this);
    m_model.amountText = m_amountField->text();
    switch (m_model.payGate()) {
    case PayTabModel::PayGate::Ignore:
        co_return;
    case PayTabModel::PayGate::Pay:
        co_await payFunction(printReceipt);
        co_return;
    case PayTabModel::PayGate::Alert:
        break;
    }
    const std::optional<QVariant> chosen = co_await showBelowTotalAlert();
    if (!self || !chosen || !chosen->toBool()) {
        co_return;
    }
    // Agreeing to continue does not pay on this press: the model takes the choice in, the screen
    // is rebuilt, and payment needs another press. If the model turns the choice down, the cashier
    // is told the credit is not enough.
    if (!m_model.okContinue()) {
        CommonFunctions::toastMsg(kNotEnoughCredit, this);
    }
    rebuild();
}

// Sends the payment down the path of the active mode, tested in the order QR, link, cash, card.
// The busy flag stays up until that path has finished, which for cash includes the receipt or the
// wait at the end of completion.
QCoro::Task<void> PayTab::payFunction(bool printReceipt)
{
    QPointer<PayTab> self(this);
    if (m_model.tenderBusy) {
        co_return;
    }
    refresh([this] { m_model.tenderBusy = true; });
    PreferenceStore& prefs = payPrefs();
    // An id counts as chosen when it is above 1. An empty id stands for 1 and "1" itself fails,
    // "7" passes, and text that is not a number converts to 0 and fails too.
    const auto customerChosen = [&prefs] {
        const QString id = prefs.getString(QStringLiteral("customer_id")).value_or(QString());
        return (id.isEmpty() ? 1 : id.toLongLong()) > 1;
    };
    if (m_model.paytmQrMode) {
        if (!customerChosen()) {
            CommonFunctions::toastMsg(kCustomerNotFound, this);
        } else {
            const PaytmQrResult qr = co_await PayTmClass().createSellPaytm(
                m_model.amountText, m_model.changeText, m_model.paytmQR, refresher(), this,
                m_model.tipAmount, m_model.balance);
            if (self) {
                // The QR text is kept because printQrPressed prints it from the model.
                refresh([this, qr] { m_model.paytmQR = qr.qrText; });
            }
        }
    } else if (m_model.paytmLinkMode) {
        if (!customerChosen()) {
            CommonFunctions::toastMsg(kCustomerNotFound, this);
        } else {
            co_await PayTmClass().createSellPaytmLink(m_model.amountText, m_tipField->text(),
                                                      m_model.changeText, refresher(), this,
                                                      m_model.balance, m_model.tipAmount);
        }
    } else if (m_model.cashMode) {
        // The connection is tested just for an order paid before; a new cash sale goes ahead
        // without the test, since completion can handle a sale recorded offline. A check that
        // yields no answer counts as offline.
        bool online = true;
        if (m_model.alreadyPaid) {
            online = (co_await CheckInternetFunction().checkInternet()).value_or(false);
        }
        if (self && !online) {
            CommonFunctions::toastMsg(kConnectFirst, this);
        } else if (self) {
            // The method names do not tell the difference, so go by the argument they pass: an
            // order paid before has its returned lines reported, while for a new sale
            // returnThenRefresh passes false and nothing is reported.
            if (m_model.alreadyPaid) {
                co_await payThenRefresh(printReceipt);
            } else {
                co_await returnThenRefresh(printReceipt);
            }
        }
    } else if (m_model.cardMode) {
        // The card type is required before either card path starts, so nothing is charged while it
        // is empty.
        if (m_model.cardType.isEmpty()) {
            CommonFunctions::toastMsg(kSelectCardType, this);
        } else if (m_model.alreadyPaid) {
            co_await returnCard(printReceipt);
        } else {
            co_await regularCard(printReceipt);
        }
    }
    if (self) {
        refresh([this] { m_model.tenderBusy = false; });
    }
}

// ---------------------------------------------------------------- completion

QCoro::Task<void> PayTab::payThenRefresh(bool printReceipt)
{
    co_await completion(printReceipt, true, false);
}

QCoro::Task<void> PayTab::returnThenRefresh(bool printReceipt)
{
    // Returned lines of an order paid before are reported whichever way it was settled.
    co_await completion(printReceipt, m_model.alreadyPaid, false);
}

// Reports the stored list of returned lines. The outcome is logged and not handed back, so a
// failure here does not stop completion from going on to the receipt or the drawer.
QCoro::Task<void> PayTab::postReturnedLines()
{
    const QString list = prefText(QStringLiteral("return_product_list"));
    if (list.trimmed().isEmpty()) {
        co_return;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(list.toUtf8());
    // Valid JSON is sent in compact form; text that does not parse is sent just as it was stored.
    const QByteArray body = doc.isNull() ? list.toUtf8() : doc.toJson(QJsonDocument::Compact);
    const HttpHeaders headers{{"Content-Type", "Application/json"}, {"Accept", "Application/json"}};
    const RegisterAnswer a = co_await RegisterRequest::post(QStringLiteral("return-product"), body,
                                                            headers, RegisterRequest::newWriteKey());
    // An answer alone is not success: 201 is logged as done, 404 as failed with its status, and a
    // request without an answer as failed with the transport's error text.
    if (a.kind == RegisterAnswer::Kind::Answered && a.status >= 200 && a.status < 300) {
        qInfo().noquote() << QStringLiteral("[PAYMENT] return-product: HTTP %1").arg(a.status);
    } else {
        qWarning().noquote() << QStringLiteral("[PAYMENT] return-product failed: %1")
                                    .arg(a.kind == RegisterAnswer::Kind::Answered
                                             ? QStringLiteral("HTTP %1").arg(a.status)
                                             : a.error);
    }
}

// Records the sale, then acts on one of three outcomes: an error, a refusal, or a sale recorded
// online or offline. cardCharged tells whether money has already been taken, which changes what an
// error or a refusal must leave behind.
QCoro::Task<void> PayTab::completion(bool printReceipt, bool postReturns, bool cardCharged)
{
    QPointer<PayTab> self(this);
    SellArgs args;
    args.paymentStatus = m_model.paymentStatus;
    args.balance = m_model.balance;
    args.amountText = m_model.amountText;
    args.tip = m_model.tipAmount;
    args.changeText = m_model.changeText;
    args.hasInvoice = m_model.hasInvoice;
    args.kotJson = m_model.kotJson;
    args.isReturn = m_model.alreadyPaid;
    args.refresh = refresher();
    args.context = this;
    args.accountType = m_model.cardType;
    const SellResult r = co_await PaySellClass().createSell(args);
    if (!self) {
        co_return;
    }
    if (r.failed()) {
        if (cardCharged) {
            // The approved charge is in the outbox, which records the sale once the order has
            // left the register.
            qWarning().noquote()
                << QStringLiteral("[PAYMENT] sale_record_failed_after_charge (outbox recovers): ") + *r.error;
            CommonFunctions::toastMsg(kRecordLater, this);
            showNotice(kRecordLater, false);
            // Emptying both carts takes the order off the register, which is what the outbox waits
            // for. It also keeps the same goods from being tendered again on top of the approved
            // charge. When no card was charged the carts stay filled and the cashier can try
            // again.
            LegacyCart::instance().deleteAllCart();
            co_await CartRuntime::service().clear();
            if (self) {
                co_await CommonFunctions::refreshApp(QPointer<QWidget>(this), refresher());
            }
        } else {
            CommonFunctions::toastMsg(*r.error, this);
        }
        co_return;
    }
    const bool offline = r.sellType == QLatin1String("offline");
    const bool online = r.sellType == QLatin1String("online");
    // Any result that is neither an error nor one of the two recorded kinds is treated as a
    // refusal, whatever its sellType says.
    if (!offline && !online) {
        co_await showRefused(r, cardCharged);
        co_return;
    }
    refresh([this, r] {
        m_model.kotJson = r.kotJson;
        m_model.hasInvoice = r.hasInvoice;
    });
    // Returned lines are reported just for a sale recorded online; after an offline sale they are
    // not posted.
    if (online && postReturns) {
        co_await postReturnedLines();
        if (!self) {
            co_return;
        }
    }
    // When a receipt is printed, the waiter reset and the refresh are left to the callbacks that
    // receiptFinish supplies, so this branch ends here. Without a receipt the steps below open the
    // drawer, reset the waiter and refresh the app themselves.
    if (printReceipt) {
        if (offline) {
            co_await startPrintLocal(r.hasInvoice);
        } else {
            co_await startPrint(QString::number(payPrefs().getInt(QStringLiteral("bid")).value_or(0)),
                                QString::number(payPrefs().getInt(QStringLiteral("location_id")).value_or(0)),
                                r.orderID);
        }
        co_return;
    }
    co_await CommonFunctions::openCashDrawer(QPointer<QWidget>(this));
    if (!self) {
        co_return;
    }
    refresh([] { WaiterPickerState::instance().setWaiterChosen(false); });
    // The finished sale stays on the screen for five seconds before the refresh.
    co_await platform::clock().sleep(std::chrono::seconds(5));
    if (self) {
        co_await CommonFunctions::refreshApp(QPointer<QWidget>(this), refresher());
    }
}

// ---------------------------------------------------------------- refused sales

QCoro::Task<void> PayTab::showRefused(const SellResult& r, bool cardCharged)
{
    // The result is held by reference, so it has to outlive this coroutine; both callers keep it
    // in their own frame and await this call. A caller that started it without waiting would break
    // that.
    QPointer<PayTab> self(this);
    QString text = r.refusedMessage.value_or(QString());
    if (text.trimmed().isEmpty()) {
        text = kRefusedDefault;
    }
    QString reqId;
    if (cardCharged) {
        text += QStringLiteral("\n") + kChargedNotice;
        // The id is looked up before releaseCardAfterRefusal removes the active one. If none is
        // active, the transaction id in the stored terminal data is used; text that does not parse
        // gives an empty object and so an empty id.
        reqId = prefText(PaymentOutbox::kActiveReqIdKey);
        if (reqId.isEmpty()) {
            const QJsonObject global =
                QJsonDocument::fromJson(prefText(QStringLiteral("Global_payment_data")).toUtf8()).object();
            reqId = global.value(QStringLiteral("creditTransactionId")).toString();
        }
    }
    // The member keeps the id for voidedOnTerminal after the stored copy is gone. For a refusal
    // without a charge it is set to empty, which also drops the id of an earlier refusal.
    m_refusedReqId = reqId;
    showNotice(text, !reqId.isEmpty());
    rebuild();
    if (cardCharged) {
        co_await releaseCardAfterRefusal();
    }
}

QCoro::Task<void> PayTab::releaseCardAfterRefusal()
{
    // No later tender may carry or release this charge: its row stays pending for the void.
    co_await CommonFunctions::clearStoredTerminalPaymentData();
    // The outbox row is not touched here. Its id survives in m_refusedReqId, which is what lets
    // the cashier mark the row as voided later.
    co_await payPrefs().remove(PaymentOutbox::kActiveReqIdKey);
}

// Closing the dialog without a choice counts as Cancel, because an invalid variant converts to
// false.
QCoro::Task<bool> PayTab::confirmVoided(QPointer<QWidget> context)
{
    const AlertActions actions{{QStringLiteral("Cancel"), false}, {kVoidedLabel, true}};
    const QVariant chosen = co_await alertChoice(context, kVoidedConfirm, actions);
    co_return chosen.toBool();
}

// Marks the refused charge's outbox row as voided once the cashier confirms the void was done on
// the terminal. This method sends nothing to the terminal itself.
QCoro::Task<void> PayTab::voidedOnTerminal()
{
    QPointer<PayTab> self(this);
    if (m_refusedReqId.isEmpty()) {
        co_return;
    }
    const bool confirmed = co_await confirmVoided(QPointer<QWidget>(this));
    if (!self || !confirmed) {
        co_return;
    }
    // A local copy is used because the member may change, or the tab may be gone, while the row is
    // being updated; the log line after the await still needs the id.
    const QString reqId = m_refusedReqId;
    const bool voided = co_await PaymentOutbox::markVoided(reqId);
    qInfo().noquote() << QStringLiteral("[PAYMENT] charge %1 voided on the terminal: %2")
                             .arg(reqId, voided ? QStringLiteral("row voided") : QStringLiteral("no row"));
    if (self) {
        // The id is cleared whether or not a row was found, so a further press returns at the
        // first test.
        refresh([this] {
            m_refusedReqId.clear();
            m_voided->hide();
        });
    }
}

// ---------------------------------------------------------------- printing

QCoro::Task<void> PayTab::printPressed()
{
    // Three routes, tried in order: a stored invoice number prints the held receipt and updates
    // the table, an enabled cart print prints the cart's products, and otherwise a dialog explains
    // how to get either.
    QPointer<PayTab> self(this);
    PreferenceStore& prefs = payPrefs();
    const QString invoice = prefText(QStringLiteral("flutter_invoice_no"));
    if (!invoice.isEmpty()) {
        refresh([this] { m_model.loading = true; });
        const QString printed = co_await holdPrint(
            QString::number(prefs.getInt(QStringLiteral("bid")).value_or(0)),
            QString::number(prefs.getInt(QStringLiteral("location_id")).value_or(0)),
            prefText(QStringLiteral("order_id")));
        qDebug().noquote() << printed;
        const std::optional<qint64> table = prefs.getInt(QStringLiteral("table_id"));
        // The table id is sent as text: 12 goes out as "12", and a missing id as the text "null",
        // not as a JSON null.
        const QByteArray body =
            QJsonDocument(QJsonObject{{"table_id", table ? QString::number(*table) : QStringLiteral("null")},
                                      {"table_status", "processing"}})
                .toJson(QJsonDocument::Compact);
        const HttpHeaders headers{{"Content-Type", "Application/json"}, {"Accept", "Application/json"}};
        co_await RegisterRequest::post(QStringLiteral("change-table-status"), body, headers,
                                       RegisterRequest::newWriteKey());
        if (self) {
            refresh([this] { m_model.loading = false; });
        }
        co_return;
    }
    // A setting that was not stored counts as off.
    if (prefs.getBool(QStringLiteral("enableCartPrint")).value_or(false)) {
        refresh([this] { m_model.loading = true; });
        co_await register_actions::cartPrint(QPointer<QWidget>(this), OrderedJson::fromVariant(m_model.args.products),
                                             m_model.args.amount);
        if (self) {
            refresh([this] { m_model.loading = false; });
        }
        co_return;
    }
    const AlertActions ok{{QStringLiteral("Ok"), true}};
    co_await alertChoice(this, kCartPrintOff, ok);
}

QCoro::Task<void> PayTab::buttonSizePressed()
{
    QPointer<PayTab> self(this);
    // The dialog reports a new size through this callback, which may run while the tab is being
    // torn down, so it holds the guarded pointer and not this. Each reported size goes into the
    // model through refresh().
    const SizeChanged changed = [self](double scale) {
        if (self) {
            self->refresh([&] { self->m_model.payButtonScale = scale; });
        }
    };
    co_await showPayButtonSizeDialog(this, changed, m_model.payButtonScale);
}

QCoro::Task<void> PayTab::printQrPressed()
{
    QrRequest request;
    // The slip uses the balance as it stands now, while the QR text is the one payFunction kept
    // from its last QR sale; nothing is recalculated for the print.
    request.amount = doubleText(m_model.balance);
    request.paytmQR = m_model.paytmQR;
    co_await QRTemplate::printOnDefaultPrinter(request, this);
}

// The receipt steps: the tender screen adds a cash payment to a receipt without tenders and
// prints the kitchen tickets and the warranty slip of both kinds of sale.
receipt_steps::Finish PayTab::receiptFinish()
{
    QPointer<PayTab> self(this);
    receipt_steps::Finish f;
    f.context = this;
    f.kotJson = m_model.kotJson;
    // Both callbacks run later, from within the receipt steps, so they test the guarded pointer
    // before they touch the tab. The ticket text above is a copy taken now: changes to the model
    // after this point do not reach the receipt.
    f.waiterDone = [self] {
        if (self) {
            self->refresh([] { WaiterPickerState::instance().setWaiterChosen(false); });
        }
    };
    f.reset = [self] {
        if (self) {
            // The refresh is started and not awaited, since this is a plain callback; it carries
            // on by itself after the callback returns.
            CommonFunctions::refreshApp(QPointer<QWidget>(self.data()), self->refresher());
        }
    };
    return f;
}

QCoro::Task<void> PayTab::startPrint(QString businessId, QString locationId, QString orderId)
{
    // The finish steps are held in this coroutine's frame, so they stay alive until the awaited
    // receipt is done. startPrintLocal does the same, but finds its sale by invoice and needs no
    // business or location.
    const receipt_steps::Finish finish = receiptFinish();
    co_await receipt_steps::onlineReceipt(finish, businessId, locationId, orderId);
}

QCoro::Task<void> PayTab::startPrintLocal(QString invoice)
{
    const receipt_steps::Finish finish = receiptFinish();
    co_await receipt_steps::localReceipt(finish, invoice);
}

QCoro::Task<void> PayTab::printDeclinedReceipt()
{
    const QPointer<QWidget> context(this);
    co_await receipt_steps::declinedSlip(context);
}

QCoro::Task<QString> PayTab::holdPrint(QString businessId, QString locationId, QString orderId)
{
    const QPointer<QWidget> context(this);
    const bool printed = co_await receipt_steps::heldReceipt(context, businessId, locationId, orderId);
    // An empty string means the receipt was printed; a failure gives the fixed failure text, which
    // printPressed writes to the log.
    const QString out = printed ? QString() : receipt_steps::kFailed;
    co_return out;
}
