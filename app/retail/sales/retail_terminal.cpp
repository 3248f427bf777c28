// A sales document's card payment on this till's terminal, and a refund to a card.
#include "retail/sales/retail_terminal.h"

#include "Local_db/local_db.h"
#include "dialog/global_pay_dialog.h"
#include "dialog/gravity_pay_dialog.h"
#include "dialog/moneris_pay_dialog.h"
#include "functions/card_terminal_router.h"
#include "functions/common_functions.h"
#include "functions/gravity_requests.h"
#include "functions/local_invoice_no.h"
#include "functions/moneris_cloud_service.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/services/retail_fmt.h"
#include "retail/widgets/escape_owner.h"
#include "utils/money.h"
#include "widgets/app_modal.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <exception>

namespace {

// Preference key of the JSON record for a Global payment. stampSurcharge reads the record back
// under this key and rewrites it in place.
const QString kGlobalRecordKey = QStringLiteral("Global_payment_data");
// Preference key that holds the invoice to refund. refundCard sets it just before its dialog opens
// and removes it once the dialog has ended, so a later payment does not find it.
const QString kVoidParamKey = QStringLiteral("voidParam");

PreferenceStore& prefs()
{
    return platform::preferences();
}

// A preference that was never stored counts as off, so a till without settings ends up as
// notConfigured rather than on some default terminal.
bool flag(const char* key)
{
    return prefs().getBool(QString::fromLatin1(key)).value_or(false);
}

// Either switch is enough, and both lead to the same dialog path; the connection details come from
// readGlobalSetting in both cases.
bool globalOn()
{
    return flag("isGlobalEnabled") || flag("isGlobalCloudEnabled");
}

// The first row of `global_payment_setting`, every value as text; empty texts without a row.
struct GlobalSetting {
    QString ipAddress;
    QString port;
    QString ecrId;
};

// A failed query and an empty table look the same to the caller: three empty texts and no error.
// The payment goes on with those empty values.
QCoro::Task<GlobalSetting> readGlobalSetting()
{
    LocalDB db;
    const QString sql = QStringLiteral("SELECT * FROM global_payment_setting LIMIT 1");
    const DbResult<DbRows> rows = co_await db.getDataTable(sql);
    GlobalSetting out;
    if (!rows.failed && !rows.value.isEmpty()) {
        const DbRow& row = rows.value.first();
        // Turns a NULL or absent column into an empty text. The lambda refers to the row inside
        // `rows`, so it must be used while that result is still alive.
        const auto text = [&row](const char* key) {
            const QVariant v = row.value(QString::fromLatin1(key));
            return v.isNull() ? QString() : v.toString();
        };
        out.ipAddress = text("ipAddress");
        out.port = text("port");
        out.ecrId = text("ecrId");
    }
    co_return out;
}

// Shows a terminal dialog's frame modally; neither a click outside nor Escape closes it.
QCoro::Task<QVariant> showKeepingEscape(QWidget* context, QWidget* frame)
{
    // Two separate guards are needed: the route name deals with Escape, and `dismissible` below
    // deals with a click outside. Dropping either lets the cashier lose the dialog while the
    // terminal is still working.
    setRouteName(frame, kEscapeKeepsOpen);
    ModalOptions options;
    options.dismissible = false;
    const QVariant value = co_await showOverlayDialog(context, frame, options);
    co_return value;
}

// The dialogs used outside tests. Each lambda builds its frame, shows it through showKeepingEscape
// and hands back the bare answer, so the payment methods need no knowledge of the widgets.
RetailTerminal::Dialogs defaultDialogs()
{
    RetailTerminal::Dialogs d;
    d.global = [](QWidget* context, CardPaymentDialogSwitch* dialog) -> QCoro::Task<QVariant> {
        auto* frame = new ResponsiveDialog(dialog, GlobalPaymentStatus::kTitle, 460.0, false);
        const QVariant value = co_await showKeepingEscape(context, frame);
        co_return value;
    };
    // `inputs` is a reference inside a coroutine, so the caller must keep it alive until the task
    // ends. _gravity does this by awaiting the task with a local variable.
    d.gravity = [](QWidget* context, const GravityPayInputs& inputs) -> QCoro::Task<QVariant> {
        QWidget* frame = GravityPaymentStatus::frame(inputs);
        const QVariant value = co_await showKeepingEscape(context, frame);
        // The Gravity dialog answers approved or not; it has no cancel-sale answer.
        const bool approved = value.isValid() && value.toBool();
        co_return QVariant(approved);
    };
    d.moneris = [](QWidget* context, const MonerisPayInputs& inputs) -> QCoro::Task<QVariant> {
        auto* content = new MonerisPaymentStatus(inputs);
        auto* frame = new ResponsiveDialog(content, MonerisPaymentStatus::kTitle, std::nullopt, false);
        const QVariant value = co_await showKeepingEscape(context, frame);
        co_return value;
    };
    return d;
}

// One set of dialogs for the whole process, built on first use. A replacement made with setDialogs
// therefore affects every later payment and refund until resetDialogs is called.
RetailTerminal::Dialogs& dialogs()
{
    static RetailTerminal::Dialogs d = defaultDialogs();
    return d;
}

// The type check matters: QVariant turns a non-empty text such as "cancel_sale" into true, so
// toBool alone would read a cancelled sale as an approved payment.
bool isTrue(const QVariant& v)
{
    return v.typeId() == QMetaType::Bool && v.toBool();
}

bool isCancelSale(const QVariant& v)
{
    return v.typeId() == QMetaType::QString && v.toString() == QLatin1String("cancel_sale");
}

RetailTerminalResult result(RetailTerminalOutcome outcome, QString message = {}, bool inBlob = false)
{
    RetailTerminalResult r;
    r.outcome = outcome;
    r.message = std::move(message);
    r.globalSurchargeInBlob = inBlob;
    return r;
}

// Puts the surcharge into the stored Global record; a missing or unreadable record is left alone.
QCoro::Task<void> stampSurcharge(double surcharge)
{
    // Reads, changes and writes back the whole record, so the other fields the terminal stored
    // stay as they were.
    const std::optional<QString> stored = prefs().getString(kGlobalRecordKey);
    if (!stored || stored->trimmed().isEmpty()) {
        co_return;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(stored->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        co_return;
    }
    QJsonObject record = doc.object();
    // Replaces an earlier surcharge_amount if there is one, so stamping the same record twice does
    // not add the surcharge twice.
    record.insert(QStringLiteral("surcharge_amount"), money::wire(surcharge));
    const QString text = QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact));
    const bool written = co_await prefs().setString(kGlobalRecordKey, text);
    if (!written) {
        qWarning().noquote() << QStringLiteral("[RETAIL_PAY] global surcharge not stored");
    }
}

} // namespace

QString toString(RetailTerminalOutcome outcome)
{
    // Indexed by the enum's position, so this list must keep the order of RetailTerminalOutcome.
    // For example keepOrder is 2 and picks the third name. A new value needs its name here, or the
    // lookup reads past the end.
    static const char* const names[] = {"notConfigured", "approved", "keepOrder", "cancelSale",
                                        "failed"};
    return QStringLiteral("RetailTerminalOutcome.") +
           QString::fromLatin1(names[static_cast<int>(outcome)]);
}

// Replaces the three dialogs together. Fill in each one a test may reach: calling an empty
// std::function throws, which chargeCard reports as a terminal error.
void RetailTerminal::setDialogs(Dialogs d)
{
    dialogs() = std::move(d);
}

void RetailTerminal::resetDialogs()
{
    dialogs() = defaultDialogs();
}

// Picks one terminal by fixed precedence, clears old payment data and passes the work to _global,
// _gravity or _moneris. Standard exceptions from those become a failed result, so the caller has a
// single answer to look at.
QCoro::Task<RetailTerminalResult> RetailTerminal::chargeCard(QString method, QWidget* context,
                                                             double amount, double surcharge,
                                                             bool isSplitLeg)
{
    // The switches are read once, before the first co_await, so a setting changed during the
    // payment cannot move it to another terminal.
    const bool global = globalOn();
    const bool gravity = flag("isGravityEnabled");
    const bool moneris = flag("isMonerisEnabled");
    if (!global && !gravity && !moneris) {
        co_return result(RetailTerminalOutcome::notConfigured);
    }
    // QPointer becomes null when the widget is destroyed, which can happen during any co_await. A
    // null context passed by the caller is treated as a closed screen too.
    QPointer<QWidget> screen(context);
    if (!screen) {
        co_return result(RetailTerminalOutcome::failed, kScreenClosed);
    }
    // Removes what an earlier payment left behind, so its data cannot be taken for this one's. It
    // comes after the checks above, so a till without a terminal keeps its stored data untouched.
    co_await CommonFunctions::clearStoredTerminalPaymentData();
    RetailTerminalResult out;
    try {
        if (global) {
            // The screen may have closed during the clearing, so null can be passed here. Each of
            // the three methods wraps the pointer again and tests it before showing its dialog.
            out = co_await _global(screen.data(), method, amount, surcharge, isSplitLeg);
        } else if (gravity) {
            out = co_await _gravity(screen.data(), method, amount);
        } else {
            out = co_await _moneris(screen.data(), method, amount);
        }
    } catch (const std::exception& e) {
        // An exception with the text "timeout" gives the message "Terminal error: timeout".
        out = result(RetailTerminalOutcome::failed, kTerminalError + QString::fromUtf8(e.what()));
    }
    co_return out;
}

// Opens the dialog straight away with the stored connection details and lets it run the payment;
// the answer then decides between approved, cancelSale and keepOrder.
QCoro::Task<RetailTerminalResult> RetailTerminal::_global(QWidget* context, QString method,
                                                          double amount, double surcharge,
                                                          bool isSplitLeg)
{
    QPointer<QWidget> screen(context);
    const GlobalSetting setting = co_await readGlobalSetting();
    const QString requestId = LocalInvoiceNo().generateReqId();
    // Logged before the dialog opens, so the request id can be found even when the payment never
    // comes to an answer.
    qInfo().noquote() << QStringLiteral("[RETAIL_PAY] global dialog_open req=") + requestId +
                             QStringLiteral(" amount=") + money::wire(amount) +
                             QStringLiteral(" type=") + method;
    if (!screen) {
        co_return result(RetailTerminalOutcome::failed, kScreenClosed);
    }
    CardDialogExtras extras;
    extras.isSplitLeg = isSplitLeg;
    // The `false` in fifth place marks a payment; refundCard passes true there. Swapping them
    // would turn a charge into a refund.
    CardPaymentDialogSwitch* dialog = CardTerminalRouter::paymentDialog(
        money::wire(amount), setting.ecrId, requestId, setting.ipAddress, false, setting.port,
        RetailFmt::symbol, method, extras);
    const QVariant answer = co_await dialogs().global(screen.data(), dialog);
    if (isTrue(answer)) {
        // The stamp is awaited before the approval is returned, so the caller finds the surcharge
        // already in the record. Without a surcharge the record is not touched.
        if (surcharge > 0) {
            co_await stampSurcharge(surcharge);
        }
        co_return result(RetailTerminalOutcome::approved, {}, surcharge > 0);
    }
    // Reached on every answer but approval. The stored data goes, so an unapproved attempt leaves
    // nothing that a later charge could pick up.
    co_await CommonFunctions::clearStoredTerminalPaymentData();
    if (isCancelSale(answer)) {
        co_return result(RetailTerminalOutcome::cancelSale);
    }
    co_return result(RetailTerminalOutcome::keepOrder);
}

// Works the other way round from _global: the transaction is first started on the device, and the
// dialog is shown once it is there. Its answer is approved or not, so cancelSale does not come
// from here.
QCoro::Task<RetailTerminalResult> RetailTerminal::_gravity(QWidget* context, QString method,
                                                           double amount)
{
    QPointer<QWidget> screen(context);
    GravityRequests::Charge charge;
    charge.amount = money::wire(amount);
    charge.transactionType = QStringLiteral("CreditSale");
    // A new token for each charge, so two attempts for the same amount stay distinguishable.
    charge.externalId = ExternalTransToken::generateV4();
    const GravityRequests::Started started = co_await GravityRequests::startOnTerminal(charge);
    // Tested first because it has its own message; any other start that did not reach the terminal
    // gets the general one below.
    if (started.outcome == GravityRequests::Started::Outcome::DeviceRefused) {
        co_return result(RetailTerminalOutcome::failed, kGravityDeviceRefused);
    }
    if (!started.onTerminal()) {
        co_return result(RetailTerminalOutcome::failed, kGravityNotStarted);
    }
    if (!screen) {
        co_return result(RetailTerminalOutcome::failed, kScreenClosed);
    }
    // A local copy, because fields are changed for the dialog and because it must live until the
    // awaited dialog has finished with the reference.
    GravityPayInputs inputs = started.inputs;
    inputs.transactionType = method;
    inputs.currencySymbol = RetailFmt::symbol;
    const QVariant answer = co_await dialogs().gravity(screen.data(), inputs);
    if (isTrue(answer)) {
        co_return result(RetailTerminalOutcome::approved);
    }
    co_await CommonFunctions::clearStoredTerminalPaymentData();
    co_return result(RetailTerminalOutcome::keepOrder);
}

// Starts the purchase through the cloud service, then shows a dialog built from the ids and
// addresses of that start. A refused start returns the service's own message unchanged.
QCoro::Task<RetailTerminalResult> RetailTerminal::_moneris(QWidget* context, QString method,
                                                           double amount)
{
    QPointer<QWidget> screen(context);
    // The document's surcharge is already in the amount: the terminal adds none of its own.
    const MonerisStart start = co_await MonerisCloudService::startPurchase(method, amount, false);
    if (!start.ok) {
        co_return result(RetailTerminalOutcome::failed, start.message);
    }
    if (!screen) {
        co_return result(RetailTerminalOutcome::failed, kScreenClosed);
    }
    MonerisPayInputs inputs;
    inputs.isRefund = false;
    inputs.currencySymbol = RetailFmt::symbol;
    inputs.pollUrl = MonerisCloudService::pollUrl();
    inputs.dataId = start.dataId;
    inputs.receiptUrl = start.receiptUrl;
    inputs.amount = money::wire(amount);
    inputs.transactionType = method;
    const QVariant answer = co_await dialogs().moneris(screen.data(), inputs);
    if (isTrue(answer)) {
        co_return result(RetailTerminalOutcome::approved);
    }
    co_await CommonFunctions::clearStoredTerminalPaymentData();
    // A cancelled sale is a text answer and anything else, such as a dialog closed without a
    // value, keeps the order open for another try.
    if (isCancelSale(answer)) {
        co_return result(RetailTerminalOutcome::cancelSale);
    }
    co_return result(RetailTerminalOutcome::keepOrder);
}

// Runs on Global Payments alone. The invoice travels through a stored preference rather than as an
// argument of the dialog, which is why the order store, show, remove has to be kept.
QCoro::Task<bool> RetailTerminal::refundCard(QWidget* context, QString invoiceNo, double amount)
{
    if (!globalOn()) {
        co_return false;
    }
    QPointer<QWidget> screen(context);
    const GlobalSetting setting = co_await readGlobalSetting();
    if (!screen) {
        co_return false;
    }
    // Invoice A-12 becomes {"sellInvoiceNo":"A-12"}. Going through QJsonObject escapes quotes and
    // backslashes in the number.
    const QString voidParam = QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("sellInvoiceNo"), invoiceNo}})
            .toJson(QJsonDocument::Compact));
    co_await prefs().setString(kVoidParamKey, voidParam);
    bool confirmed = false;
    // The handler only logs and leaves `confirmed` false. The cleanup stands after it because it
    // must run on both ways out, and co_await is not allowed inside a catch handler.
    try {
        CardPaymentDialogSwitch* dialog = CardTerminalRouter::paymentDialog(
            money::wire(amount), setting.ecrId, LocalInvoiceNo().generateReqId(), setting.ipAddress,
            true, setting.port, RetailFmt::symbol, QStringLiteral("credit"));
        const QVariant answer = co_await dialogs().global(screen.data(), dialog);
        confirmed = isTrue(answer);
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[RETAIL_PAY] refund dialog failed: ") +
                                    QString::fromUtf8(e.what());
    }
    co_await prefs().remove(kVoidParamKey);
    // Unlike in chargeCard, the stored data is cleared after a success as well: the caller gets
    // the yes or no and nothing else.
    co_await CommonFunctions::clearStoredTerminalPaymentData();
    co_return confirmed;
}
