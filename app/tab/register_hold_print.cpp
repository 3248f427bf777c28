/*
 * Prints kitchen tickets and bills, switches the register between delivery and take-away, and
 * warns of paid sales the server does not have yet. Bills meet in printSaleData, which looks up
 * the default printer and passes a BillPrint to one of the replaceable functions in senders(). The
 * delivery switch writes the service type and shipping to the preferences, has the charge worked
 * out again, and only then changes the mode on screen. The notices are overlay dialogs whose
 * buttons close the route around them. Work here is done in coroutines, so widgets are held by
 * QPointer and checked again after a wait.
 */
#include "tab/register_hold_print.h"

#include "Local_db/local_db.h"
#include "admin/services/pos_permissions.h"
#include "admin/widgets/admin_dialog.h"
#include "functions/common_functions.h"
#include "functions/printing/cart_print_function.h"
#include "functions/printing/print_hold_kot_function.h"
#include "functions/printing/bluetooth_print.h"
#include "functions/printing/invoice_function.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "platform/reset_value.h"
#include "retail/widgets/r_alert_dialog.h"
#include "tab/qsr_keypad.h"
#include "tab/register_controller.h"
#include "tab/register_request.h"
#include "tab/register_seams.h"
#include "tab/shell_prefs.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "widgets/app_modal.h"
#include "widgets/dialog_components.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace register_actions {

namespace {

PreferenceStore& prefs()
{
    return platform::preferences();
}

// The receipt senders show their own notices; nothing is left to answer.
QCoro::Task<QString> usbReceipt(BillPrint p)
{
    // These named locals live in the coroutine frame, so they outlast the wait for the printer.
    // `p` is taken by value for the same reason: a reference to the caller's BillPrint could
    // dangle once this suspends.
    const QString noHeading;
    const QPointer<QWidget> noContext;
    co_await USBPrint::usbPrint(p.paperWidth, p.paymentIndex, p.sale, p.orderFrom, p.serviceTypeId,
                                noHeading, noContext);
    co_return QString();
}

QCoro::Task<QString> networkReceipt(BillPrint p)
{
    const QString noHeading;
    const QPointer<QWidget> noContext;
    co_await NetworkPrint::getNetworkPrinters(p.paperWidth, p.address, p.port, p.paymentIndex,
                                              p.sale, p.orderFrom, p.serviceTypeId, noHeading,
                                              noContext);
    // Always empty, which printSaleData reads as printed; a problem at the printer is not passed
    // on through this result.
    co_return QString();
}

// Builds the full set anew on each call, so a reset can drop replaced senders without keeping a
// copy of the originals.
PrintSenders defaultSenders()
{
    PrintSenders s;
    s.usb = [](BillPrint p) { return usbReceipt(p); };
    s.network = [](BillPrint p) { return networkReceipt(p); };
    // Unlike the other senders this one returns nothing to wait for, so its caller cannot learn
    // how the print ended.
    s.bluetooth = [](BillPrint p) {
        BlueToothPrint::getPrinter(p.profile, p.paperWidth, p.address, p.paymentIndex, p.sale,
                                   p.orderFrom, p.serviceTypeId);
    };
    s.holdKot = [](QPointer<QWidget> context, QString orderId) -> QCoro::Task<void> {
        // A failure is logged by the reprint; the cart's button shows nothing more.
        co_await HoldKotPrint::holdKOT(orderId, context);
    };
    return s;
}

// Empty until setDrainPass fills it; tryAgain then falls back to the offline-sale uploader. Being
// a function-local static, it exists from the first call, whatever the order in which globals are
// initialised.
DrainPass& drainPass()
{
    static DrainPass pass;
    return pass;
}

// The initialiser runs once at program start just to register the callback; the bool itself
// carries no information. On a platform reset, replaced senders and a replaced upload pass are
// both undone, so neither leaks into what runs next.
const bool g_actionsReset = [] {
    platform::onReset([] {
        senders() = defaultSenders();
        drainPass() = nullptr;
    });
    return true;
}();

// Returned without a parent, because the caller passes it on to the dialog builder as the title.
QWidget* cloudOffTitle(const QString& text)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // The style is a function of the theme, not a fixed colour, so the mark takes the error colour
    // of whichever theme it is given.
    auto* mark = new ThemedLabel(QStringLiteral("☁̸"), [](const AppTheme& t) {
        return TextStyle{kitFont(QString(), 20, 700), textRoles(t).errorText, 0, 0};
    });
    mark->setObjectName(QStringLiteral("kb_cloud_off"));
    layout->addWidget(mark);
    auto* label = new QLabel(text, row);
    label->setObjectName(QStringLiteral("kb_notice_title"));
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    // Stretch 1 gives the text the width left beside the mark.
    layout->addWidget(label, 1);
    return row;
}

QLabel* bodyLine(QWidget* parent, const QString& text, bool bold, double scale = 1.0,
                 const char* name = nullptr)
{
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    QFont f = l->font();
    f.setBold(bold);
    // The factor multiplies the label's own font size, so 1.4 turns 10 pt into 14 pt. At 1.0 the
    // size is left untouched.
    if (scale != 1.0) {
        f.setPointSizeF(f.pointSizeF() * scale);
    }
    l->setFont(f);
    if (name) {
        l->setObjectName(QLatin1String(name));
    }
    return l;
}

// Closes the dialog that contains `inside`, with `value` as its result. Does nothing when the
// widget is not in a modal route, for instance because the dialog has already gone.
void closeDialog(QWidget* inside, const QVariant& value = {})
{
    if (ModalRoute* route = ModalRoute::of(inside)) {
        route->pop(value);
    }
}

// Runs one upload pass for the "Try again now" button, which doubles as progress display and lock:
// disabled and relabelled while the pass runs, then either the dialog closes or the button comes
// back.
QCoro::Task<void> tryAgain(QPointer<KitButton> button)
{
    // The disabled state is what stops a second tap from starting another pass while one is still
    // waiting.
    if (!button || !button->isEnabled()) {
        co_return;
    }
    button->setEnabled(false);
    button->labelWidget()->setText(QStringLiteral("Sending…"));
    SaleDrainReport report;
    if (drainPass()) {
        report = co_await drainPass()();
    } else {
        report = co_await SaleSyncService::drain();
    }
    // The dialog and its button can be destroyed during the upload; the QPointer is then null and
    // there is nothing left to update.
    if (!button) {
        co_return;
    }
    // One upload is enough to close the dialog, with true as its result. With zero the button is
    // restored so the cashier can try again.
    if (report.uploaded >= 1) {
        closeDialog(button, true);
        co_return;
    }
    button->labelWidget()->setText(QStringLiteral("Try again now"));
    button->setEnabled(true);
}

// Reads an amount whatever type the column came back as, by way of its text: 12.5 and " 12.50 "
// both give 12.5. Null, blank or non-numeric values count as 0, so one bad row does not spoil a
// total.
double looseNumber(const QVariant& v)
{
    bool ok = false;
    const double d = v.toString().trimmed().toDouble(&ok);
    return ok ? d : 0;
}

} // namespace

// Returned by reference so that a caller can replace single senders; the change lasts until the
// platform reset puts the defaults back.
PrintSenders& senders()
{
    static PrintSenders s = defaultSenders();
    return s;
}

// An empty function is allowed and brings back the default uploader.
void setDrainPass(DrainPass pass)
{
    drainPass() = std::move(pass);
}

void logSlowStep(const QString& label, std::chrono::milliseconds took)
{
    // The limit itself counts as slow: 199 ms stays silent, 200 ms is logged.
    if (took.count() >= 200) {
        qInfo().noquote() << QStringLiteral("[DELIVERY_TIMING] SLOW %1 %2ms").arg(label).arg(took.count());
    }
}

QCoro::Task<void> showAlertDialog(QPointer<QWidget> context, QString title, QString text,
                                  QString button)
{
    // Checked before any widget is built, so nothing without an owner is left behind when the
    // screen has gone.
    if (!context) {
        co_return;
    }
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->addWidget(bodyLine(content, text, false, 1.0, "kb_alert_text"));
    auto* ok = new KitButton(button, KitButton::Variant::Text, KitButton::Tone::Primary);
    ok->setObjectName(QStringLiteral("kb_alert_ok"));
    // The action is stored in the button it refers to, so it holds a QPointer and not a bare
    // pointer that could outlive the button.
    QPointer<KitButton> guard(ok);
    ok->setAction([guard] {
        if (guard) {
            closeDialog(guard);
        }
    });
    RAlertDialog* frame =
        AdminDialog::build(AdminDialog::titleRow(QStringLiteral("⚠"), title), content, {ok}, 360);
    co_await showOverlayDialog(context, frame);
}

QCoro::Task<void> kotPressed(QPointer<QWidget> context)
{
    // The `order_id` preference names the held order the register is working on. When it is
    // missing or empty there is no held order to reprint, and the user gets a toast instead.
    const QString orderId = prefs().getString(QStringLiteral("order_id")).value_or(QString());
    if (orderId.isEmpty()) {
        CommonFunctions::toastMsg(kKotOnHold, context);
        co_return;
    }
    co_await senders().holdKot(context, orderId);
}

QCoro::Task<HoldPrintResult> holdPrint(QString businessId, QString locationId,
                                       QString transactionId)
{
    // Shared with fetchRecord, which can write the reason here while this coroutine is suspended.
    // It is read only when no record came back.
    auto error = std::make_shared<QString>();
    const std::optional<QJsonObject> record =
        co_await OnlinePrintTicket::fetchRecord(businessId, locationId, transactionId, error);
    if (!record) {
        co_return HoldPrintResult{false, *error};
    }
    // Tested after the fetch, so a failed fetch is reported even with printing switched off.
    // Switched off, or never set, counts as success with nothing printed.
    if (!prefs().getBool(QStringLiteral("isPrintEnabled")).value_or(false)) {
        co_return HoldPrintResult{};
    }
    const HoldPrintResult printed = co_await printSaleData(*record);
    co_return printed;
}

// Looks up the default printer and routes the bill by its connection type. `ok` means that no
// error was reported, not that paper came out: a missing printer, a failed lookup, an unknown
// connection type and a Bluetooth print all answer ok.
QCoro::Task<HoldPrintResult> printSaleData(QJsonObject sale)
{
    // Both values come from the preferences, not from `sale`, and are read before the first wait,
    // so a later change by another action does not reach this bill.
    const qint64 serviceType = prefs().getInt(QStringLiteral("types_of_service_id")).value_or(0);
    const QString orderFrom = prefs().getString(QStringLiteral("order_from")).value_or(QString());
    LocalDB db;
    const DbResult<DbRows> rows = co_await db.getDataTable(
        QStringLiteral("SELECT * FROM printers WHERE is_default = 1 AND (is_deleted IS NULL OR "
                       "is_deleted != 1) LIMIT 1"));
    if (rows.failed || rows.value.isEmpty()) {
        co_return HoldPrintResult{};
    }
    const DbRow printer = rows.value.first();
    BillPrint print;
    // The width is passed on as the text stored in `char_per_line`; getPrinter compares it with
    // values such as "80mm".
    print.paperWidth = printer.value(QStringLiteral("char_per_line")).toString();
    print.profile = printer.value(QStringLiteral("capability_profile")).toString();
    print.sale = sale;
    print.orderFrom = orderFrom;
    print.serviceTypeId = serviceType;
    print.address = printer.value(QStringLiteral("address")).toString();
    const QString kind = printer.value(QStringLiteral("connection_type")).toString();
    if (kind == QStringLiteral("bluetooth")) {
        getPrinter(print);
        co_return HoldPrintResult{};
    }
    if (kind == QStringLiteral("usb")) {
        const QString failed = co_await senders().usb(print);
        co_return HoldPrintResult{failed.isEmpty(), failed};
    }
    if (kind == QStringLiteral("network")) {
        bool ok = false;
        // Only a network printer needs the port. " 9100 " is trimmed and gives 9100, while empty
        // or non-numeric text stops here with an error before the sender is called.
        print.port = printer.value(QStringLiteral("port")).toString().trimmed().toInt(&ok);
        if (!ok) {
            co_return HoldPrintResult{false, QStringLiteral("the printer's port is not a number")};
        }
        const QString failed = co_await senders().network(print);
        co_return HoldPrintResult{failed.isEmpty(), failed};
    }
    co_return HoldPrintResult{};
}

QCoro::Task<void> cartPrint(QPointer<QWidget> context, OrderedJson products, double total)
{
    if (!prefs().getBool(QStringLiteral("enableCartPrint")).value_or(false)) {
        co_return;
    }
    // A held order's bill comes from the books through holdPrint.
    if (!shell_prefs::readText(QStringLiteral("order_id")).isEmpty()) {
        co_return;
    }
    CartPrintFunction builder;
    // The builder's answer is a list whose first item holds either `error` with a `msg` to show or
    // the sale under `data`. `products` is moved because it is not needed again.
    const OrderedJson built = co_await builder.buildCartPrinterData(std::move(products), total);
    const OrderedJson first = built.items().empty() ? OrderedJson() : built.items().front();
    if (first.contains(u"error")) {
        CommonFunctions::toastMsg(first.value(u"msg").text(), context.data());
        co_return;
    }
    const HoldPrintResult printed = co_await printSaleData(CartPrintFunction::toReceiptRecord(first.value(u"data")));
    if (!printed.ok) {
        CommonFunctions::toastMsg(printed.error, context.data());
    }
}

// Decides whether a Bluetooth printer is one that can be served. "ESC-POS" is accepted at any
// width, "Non ESC-POS" only at exactly "80mm" or "58mm"; for other combinations no print is
// started, and the answer is still empty.
QString getPrinter(const BillPrint& print)
{
    const bool esc = print.profile == QStringLiteral("ESC-POS");
    const bool plain80 = print.profile == QStringLiteral("Non ESC-POS") &&
                         print.paperWidth == QStringLiteral("80mm");
    const bool plain58 = print.profile == QStringLiteral("Non ESC-POS") &&
                         print.paperWidth == QStringLiteral("58mm");
    if (esc || plain80 || plain58) {
        senders().bluetooth(print);
    }
    return QString();
}

// Uses the steady clock, so setting the system time during a step does not distort its duration.
TimedDeliveryStep::TimedDeliveryStep(QString label)
    : m_label(std::move(label))
    , m_started(std::chrono::steady_clock::now())
{
}

TimedDeliveryStep::~TimedDeliveryStep()
{
    // Runs on leaving the scope, also through an early return or an exception. The cast cuts off
    // fractions, so 199.9 ms counts as 199 and is not logged.
    logSlowStep(m_label, std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - m_started));
}

// Switches between delivery and take-away. Every early return comes before the first preference is
// written, so a refused permission or a failed query leaves mode, fee and tip as they were.
QCoro::Task<void> toggleDeliveryMode(Controller c, QPointer<QWidget> context)
{
    if (c->state().deliveryToggleRunning) {
        co_return; // one switch at a time
    }
    c->state().deliveryToggleRunning = true;
    // Clears the running flag on every way out, exceptions included; without it one early return
    // would block the button for good. It keeps its own shared pointer, so the controller is still
    // alive when the flag is cleared.
    struct Release {
        Controller c;
        ~Release() { c->state().deliveryToggleRunning = false; }
    } release{c};
    QElapsedTimer whole;
    whole.start();
    bool allowed = false;
    {
        TimedDeliveryStep step(QStringLiteral("permission_gate"));
        const QString key = QStringLiteral("pos.checkout_delivery");
        allowed = co_await PosPermissions::ensure(context, key);
    }
    // The register can have been left while the permission was awaited, so it is checked again
    // before anything changes.
    if (!allowed || !c->isShown()) {
        co_return;
    }
    // Read after the permission wait, so the switch starts from the mode in force now and not from
    // the one at the tap.
    const bool newMode = !c->state().isDeliveryMode;
    const QString wanted = newMode ? QStringLiteral("Delivery") : QStringLiteral("Take Away");
    std::unique_ptr<LocalDB> db;
    {
        TimedDeliveryStep step(QStringLiteral("open_db"));
        db = std::make_unique<LocalDB>();
    }
    DbResult<DbRows> rows;
    {
        TimedDeliveryStep step(QStringLiteral("query_service_type"));
        const QString sql = QStringLiteral(
            "SELECT id, packing_charge, packing_charge_type FROM types_of_services WHERE name = ? "
            "LIMIT 1");
        const QVariantList args{wanted};
        rows = co_await db->getDataTable(sql, args);
    }
    if (rows.failed || !rows.error.isEmpty()) {
        qWarning().noquote() << QStringLiteral("[QSR_DELIVERY] service type not read: ") + rows.error;
        co_return;
    }
    if (!rows.value.isEmpty()) {
        const DbRow row = rows.value.first();
        PreferenceStore* store = nullptr;
        {
            TimedDeliveryStep step(QStringLiteral("prefs_instance"));
            store = &prefs();
        }
        const qint64 id = row.value(QStringLiteral("id")).toLongLong();
        {
            TimedDeliveryStep step(QStringLiteral("prefs_write_service_id"));
            co_await store->setInt(QStringLiteral("types_of_service_id"), id);
        }
        // Stays 0 for take-away, so switching back overwrites the delivery charge stored earlier.
        double shipping = 0;
        if (newMode) {
            bool ok = false;
            const double charge = row.value(QStringLiteral("packing_charge")).toString().toDouble(&ok);
            const QVariant typeValue = row.value(QStringLiteral("packing_charge_type"));
            // A missing type counts as "fixed", and case is ignored. A charge of "2.5" with no
            // type gives shipping 2.5 and the fee text "2.50". A charge of 10 with type "percent"
            // leaves shipping at 0 and is only logged. Unreadable or negative charges add nothing.
            const QString type = typeValue.isNull() || !typeValue.isValid()
                                     ? QStringLiteral("fixed")
                                     : typeValue.toString().toLower();
            const double value = ok ? charge : 0;
            if (type == QStringLiteral("fixed") && value > 0) {
                shipping = value;
            } else if (value > 0) {
                qInfo().noquote() << QStringLiteral("[QSR_DELIVERY] packing_charge_type='") + type +
                                         QStringLiteral("' is not applied automatically — only "
                                                        "'fixed' is. charge=") +
                                         QString::number(value);
            }
        }
        {
            TimedDeliveryStep step(QStringLiteral("prefs_write_shipping"));
            co_await store->setDouble(QStringLiteral("Shipping"), shipping);
        }
        const double stored = prefs().getDouble(QStringLiteral("Shipping")).value_or(0);
        c->state().deliveryFeeText =
            newMode && stored > 0 ? QString::number(stored, 'f', 2) : QString();
    }
    // A tip belongs to delivery only, so take-away clears it in the state, in the typed text and
    // in the preferences. Leaving one of them would let the old tip come back.
    if (!newMode) {
        c->state().tipAmount = 0;
        c->state().tipText.clear();
        co_await prefs().setDouble(QStringLiteral("tipAmount"), 0);
    }
    {
        TimedDeliveryStep step(QStringLiteral("charge_recompute"));
        // Must follow the writes of shipping and tip, so that the charge is worked out from the
        // new values. The mode flag itself changes only after this.
        co_await register_seams::hooks().qsrCharge(c);
    }
    if (c->isShown()) {
        TimedDeliveryStep step(QStringLiteral("set_state"));
        c->update([c, newMode] {
            RegisterState& s = c->state();
            s.isDeliveryMode = newMode;
            // A keypad still open for the tip would go on editing a value that take-away has just
            // cleared; a keypad open for something else is left alone.
            if (!newMode && s.qsrKeypadOpen && s.qsrKeypadTip) {
                qsr_keypad::reset(s);
            }
        });
    }
    qInfo().noquote() << QStringLiteral("[DELIVERY_TIMING] total %1ms newMode=%2")
                             .arg(whole.elapsed())
                             .arg(newMode ? QStringLiteral("true") : QStringLiteral("false"));
}

QCoro::Task<void> announceSaleNotOnServer(Controller c, QPointer<QWidget> context,
                                          QString invoice, double amount)
{
    if (!context) {
        co_return;
    }
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("kb_sale_not_sent"));
    auto* column = new QVBoxLayout(content);
    QString headline = c->state().currencySymbol + QString::number(amount, 'f', 2);
    if (!invoice.isEmpty()) {
        headline += QStringLiteral("   ·   ") + invoice;
    }
    column->addWidget(bodyLine(content, headline, true, 1.4, "kb_notice_headline"));
    column->addWidget(bodyLine(content,
                               QStringLiteral("This sale IS saved on this till and the payment "
                                              "already went through. It has not reached the "
                                              "server yet."),
                               false));
    column->addWidget(bodyLine(content,
                               QStringLiteral("Do NOT take the payment again. It will not appear "
                                              "in Sale History until it is sent — the till is "
                                              "still holding it."),
                               true));
    auto* retry = new KitButton(QStringLiteral("Try again now"), KitButton::Variant::Filled,
                                KitButton::Tone::Primary);
    retry->setObjectName(QStringLiteral("kb_try_again"));
    QPointer<KitButton> retryGuard(retry);
    // The task is started and not awaited. QCoro runs it at once and lets it go on after the
    // handler returns, so the interface stays responsive during the upload.
    retry->setAction([retryGuard] { tryAgain(retryGuard); });
    auto* keep = new KitButton(QStringLiteral("OK — keep it on the till"), KitButton::Variant::Text,
                               KitButton::Tone::Primary);
    keep->setObjectName(QStringLiteral("kb_keep_on_till"));
    QPointer<KitButton> keepGuard(keep);
    keep->setAction([keepGuard] {
        if (keepGuard) {
            closeDialog(keepGuard);
        }
    });
    RAlertDialog* frame = AdminDialog::build(cloudOffTitle(QStringLiteral("Sale not sent to the "
                                                                          "server")),
                                             content, {keep, retry}, 420);
    ModalOptions options;
    // Not dismissible, so that the cashier has to answer with a button and cannot brush aside the
    // warning against charging twice.
    options.dismissible = false;
    co_await showOverlayDialog(context, frame, options);
}

// Lists the sales not marked as sent, newest first; an `is_sent` of NULL counts as unsent. A
// failed read is logged and gives an empty list, the same answer as when nothing is waiting.
QCoro::Task<QVariantList> unsentSaleRows()
{
    LocalDB db;
    const DbResult<DbRows> rows = co_await db.getDataTable(
        QStringLiteral("SELECT invoice_date, total_amount FROM local_invoice_json WHERE is_sent "
                       "= 0 OR is_sent IS NULL ORDER BY rowid DESC"));
    if (rows.failed || !rows.error.isEmpty()) {
        qWarning().noquote() << QStringLiteral("[UNSENT] history check failed: ") + rows.error;
        co_return QVariantList{};
    }
    QVariantList out;
    for (const DbRow& r : rows.value) {
        out.append(QVariantMap{{QStringLiteral("invoice_date"), r.value(QStringLiteral("invoice_date"))},
                               {QStringLiteral("total_amount"), r.value(QStringLiteral("total_amount"))}});
    }
    co_return out;
}

// One row of "7.5" with "$" gives "1 sale  ·  $7.50"; no rows give "0 sales  ·  $0.00". Amounts go
// through looseNumber, so an unreadable one adds 0 but its sale is still counted.
QString unsentHeadline(const QVariantList& rows, const QString& currencySymbol)
{
    double total = 0;
    for (const QVariant& r : rows) {
        total += looseNumber(r.toMap().value(QStringLiteral("total_amount")));
    }
    return QString::number(rows.size()) +
           (rows.size() == 1 ? QStringLiteral(" sale") : QStringLiteral(" sales")) +
           QStringLiteral("  ·  ") + currencySymbol + QString::number(total, 'f', 2);
}

// Shows the count and total of `rows` as given; it neither queries the sales nor checks for an
// empty list, so the caller decides whether the notice is due.
QCoro::Task<void> announceUnsentBeforeHistory(Controller c, QPointer<QWidget> context,
                                              QVariantList rows)
{
    if (!context) {
        co_return;
    }
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("kb_unsent_before_history"));
    auto* column = new QVBoxLayout(content);
    column->addWidget(bodyLine(content, unsentHeadline(rows, c->state().currencySymbol), true, 1.4,
                               "kb_notice_headline"));
    column->addWidget(bodyLine(content,
                               QStringLiteral("They were taken on this till and payment already "
                                              "went through. History below comes from the "
                                              "server, so it will show the sale BEFORE these — "
                                              "that does not mean yours is missing."),
                               false));
    column->addWidget(bodyLine(content, QStringLiteral("Do NOT ring or charge them again."), true));
    auto* gotIt = new KitButton(QStringLiteral("Got it"), KitButton::Variant::Filled,
                                KitButton::Tone::Primary);
    gotIt->setObjectName(QStringLiteral("kb_got_it"));
    QPointer<KitButton> guard(gotIt);
    gotIt->setAction([guard] {
        if (guard) {
            closeDialog(guard);
        }
    });
    RAlertDialog* frame = AdminDialog::build(
        cloudOffTitle(QStringLiteral("Newer sales are not on the server")), content, {gotIt}, 420);
    ModalOptions options;
    options.dismissible = false;
    co_await showOverlayDialog(context, frame, options);
}

} // namespace register_actions
