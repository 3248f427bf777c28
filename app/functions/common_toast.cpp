/*
 * Shows short messages over the window, one at a time, and lets the user report those that look
 * like program errors. toastMsg sorts a message by the phrases it contains: plain success notes
 * are dropped, likely bugs get a report action, the rest appear as notices. The current card, its
 * timer and a generation number are shared state; the number lets a late timer or report see that
 * its card has been replaced. A report gathers diagnostics and shop details, sends them and then
 * closes the card it came from.
 */
#include "functions/common_functions.h"

#include "database_helper/local_db_engine.h"
#include "diagnostics/error_report_diagnostics.h"
#include "diagnostics/safe_run.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "platform/reset_value.h"
#include "services/error_reporting_service.h"
#include "tab/shell_prefs.h"
#include "widgets/overlay_layer.h"
#include "widgets/toast_card.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonObject>

namespace {

// The phrases in all four lists must be written in lower case, because they are compared with
// lowered text. A prompt phrase overrules the error and bug lists: the user is only being asked
// for something.
const QStringList kPromptPhrases{
    QStringLiteral("please add products"), QStringLiteral("please add item"),
    QStringLiteral("please select"),       QStringLiteral("please enter"),
    QStringLiteral("please fill"),         QStringLiteral("add to cart first"),
    QStringLiteral("cart is empty"),       QStringLiteral("no items"),
    QStringLiteral("amount cannot be"),    QStringLiteral("cannot split"),
    QStringLiteral("minimum"),             QStringLiteral("maximum")};

// A match here makes a message a candidate for dropping in isShownToast, and also keeps
// _isErrorMessage from calling it an error.
const QStringList kSuccessPhrases{
    QStringLiteral("added to cart"), QStringLiteral("updated to cart"),
    QStringLiteral("moved to cart"), QStringLiteral("cleared"),
    QStringLiteral("done"),          QStringLiteral("successfully"),
    QStringLiteral("refunded"),      QStringLiteral("is selected"),
    QStringLiteral("initialized"),   QStringLiteral("started")};

const QStringList kErrorPhrases{
    QStringLiteral("error"),           QStringLiteral("failed"),
    QStringLiteral("fail"),            QStringLiteral("exception"),
    QStringLiteral("no default printer"), QStringLiteral("not enough"),
    QStringLiteral("please connect"),  QStringLiteral("missingplugin"),
    QStringLiteral("not found"),       QStringLiteral("can't"),
    QStringLiteral("violation"),       QStringLiteral("insufficient")};

// Narrower than the error list, since a match can offer a report: "error:" is here, the bare word
// "error" is not.
const QStringList kBugPhrases{
    QStringLiteral("exception"),         QStringLiteral("error occurred"),
    QStringLiteral("something went wrong"), QStringLiteral("unexpected"),
    QStringLiteral("invalid server response"), QStringLiteral("is not a subtype"),
    QStringLiteral("null check"),        QStringLiteral("null value"),
    QStringLiteral("rangeerror"),        QStringLiteral("range error"),
    QStringLiteral("nosuchmethod"),      QStringLiteral("missingplugin"),
    QStringLiteral("type '"),            QStringLiteral("failed to load"),
    QStringLiteral("could not load"),    QStringLiteral("could not save"),
    QStringLiteral("could not update"),  QStringLiteral("unable to resume"),
    QStringLiteral("server error"),      QStringLiteral("internal server"),
    QStringLiteral("error:"),            QStringLiteral("error loading"),
    QStringLiteral("error changing"),    QStringLiteral("error starting"),
    QStringLiteral("failed:"),           QStringLiteral("kot not added"),
    QStringLiteral("kot not updated"),      QStringLiteral("kitchen ticket not printed"),
    QStringLiteral("kitchen display not updated")};

const QString kReasonHint = QStringLiteral(
    "User tapped Report from bottom toast/snackbar after seeing this error message.");
constexpr std::chrono::seconds kToastLife{5};

// A plain substring test: "fail" is also found in "failure". The caller has to pass text already
// in lower case.
bool containsAny(const QString& lower, const QStringList& phrases)
{
    for (const QString& phrase : phrases) {
        if (lower.contains(phrase)) {
            return true;
        }
    }
    return false;
}

// The three toast toast: one toast at most on screen.
struct ToastSlots {
    // Turns null by itself if the card is destroyed along with its window, so removeToast does not
    // touch a dead widget.
    QPointer<QWidget> entry;
    // 0 means that no timer is waiting.
    int timer = 0;
    // Raised for each card shown and never lowered, so an old callback cannot mistake a newer card
    // for its own.
    quint64 generation = 0;
};
ToastSlots& toastSlots()
{
    static ResetValue<ToastSlots> toast;
    return *toast;
}

// Can be called with no toast on screen. The timer is cancelled first so it cannot fire for a card
// already gone, and the card is hidden at once because deleteLater waits for the event loop.
void removeToast()
{
    ToastSlots& toast = toastSlots();
    if (toast.timer != 0) {
        platform::clock().cancel(toast.timer);
        toast.timer = 0;
    }
    if (toast.entry) {
        toast.entry->hide();
        toast.entry->deleteLater();
    }
    toast.entry = nullptr;
}

QCoro::Task<void> reportAndClose(QString message, QPointer<QWidget> context, quint64 generation)
{
    co_await CommonFunctions::_reportError(message, context);
    // Sending can outlast the card. If the report came from toast 7 and toast 8 is up by now, the
    // numbers differ and toast 8 stays.
    if (toastSlots().generation == generation) {
        removeToast();
    }
}

QString prefText(const QString& key)
{
    return shell_prefs::readText(key);
}

} // namespace

// "Payment failed" is an error. "Error: please enter an amount" is not, because the prompt phrase
// in it wins.
bool CommonFunctions::_isErrorMessage(const QString& message)
{
    const QString lower = message.toLower();
    return containsAny(lower, kErrorPhrases) && !containsAny(lower, kPromptPhrases) &&
           !containsAny(lower, kSuccessPhrases);
}

// Decides whether toastMsg offers a report. "Something went wrong, please select a table" has a
// bug phrase but also a prompt, so it gets none.
bool CommonFunctions::isReportableBug(const QString& message)
{
    const QString lower = message.toLower();
    return containsAny(lower, kBugPhrases) && !isUserCondition(message) &&
           !containsAny(lower, kPromptPhrases);
}

bool CommonFunctions::isShownToast(const QString& message)
{
    const QString lower = message.toLower();
    // Only a plain success note is dropped: anything else in it may matter to the user.
    if (!containsAny(lower, kSuccessPhrases)) {
        return true;
    }
    // A success phrase mixed with trouble is still shown: "Order refunded, receipt failed" matches
    // "failed" in the error list.
    return containsAny(lower, kPromptPhrases) || isUserCondition(message) ||
           containsAny(lower, kErrorPhrases) || containsAny(lower, kBugPhrases);
}

QWidget* CommonFunctions::currentToast()
{
    return toastSlots().entry;
}

// Without a context, or when no overlay layer is found for it, the message goes to the log only. A
// message that is dropped or cannot be shown leaves the current toast in place, because removal
// happens after those tests.
void CommonFunctions::toastMsg(const QString& message, QWidget* context, bool bypassPrinterGate)
{
    if (!bypassPrinterGate && message.toLower().contains(QStringLiteral("no default printer"))) {
        const PreferenceStore& prefs = platform::preferences();
        const bool printsSomething =
            prefs.getBool(QStringLiteral("isPrintEnabled")).value_or(false) ||
            prefs.getBool(QStringLiteral("isKotEnabled")).value_or(false) ||
            prefs.getBool(QStringLiteral("isKdsEnabled")).value_or(false);
        if (printsSomething) {
            // Calls itself with the gate bypassed, so the printer message passes this block once
            // and then takes the normal path. With all three settings off it is dropped silently.
            toastMsg(message, context, true);
        }
        return;
    }
    if (!isShownToast(message)) {
        return;
    }
    OverlayLayer* layer = context ? OverlayLayer::of(context) : nullptr;
    if (!layer) {
        qWarning().noquote() << QStringLiteral("[TOAST] No window to show: ") + message;
        return;
    }
    removeToast();
    ToastSlots& toast = toastSlots();
    // Raised after the old card is gone and copied into both callbacks below, which ties them to
    // this card.
    const quint64 generation = ++toast.generation;
    const bool bug = isReportableBug(message);
    std::function<void()> onReport;
    if (bug) {
        // The report may be tapped after the page has closed, so the callback holds a QPointer and
        // not the bare widget.
        QPointer<QWidget> anchor(context);
        onReport = [message, anchor, generation] {
            diagnostics::safeRun(
                [message, anchor, generation] { return reportAndClose(message, anchor, generation); });
        };
    }
    auto* card = new ToastCard(layer->window(), message,
                               bug ? ToastCard::kBugAccent : ToastCard::kNoticeAccent, onReport);
    card->show();
    card->raise();
    toast.entry = card;
    toast.timer = platform::clock().singleShot(kToastLife, card, [generation] {
        if (toastSlots().generation == generation) {
            // The timer has just fired, so its id is cleared before removeToast, which would
            // otherwise try to cancel it.
            toastSlots().timer = 0;
            removeToast();
        }
    });
}

// Sends the message with diagnostics and the shop's details. Missing details do not stop it: a
// failed lookup leaves the stored name or "Unknown".
QCoro::Task<void> CommonFunctions::_reportError(QString message, QPointer<QWidget> context)
{
    if (context) {
        showSnackBar(context, QStringLiteral("Sending the report…"), std::chrono::seconds(60));
    }
    const ErrorReportDiagnosticsService::Capture capture =
        ErrorReportDiagnosticsService::captureDiagnostics(context, message);

    const QString bidText = prefText(QStringLiteral("bid"));
    const QString locationText = prefText(QStringLiteral("location_id"));
    QString businessName = prefText(QStringLiteral("business_name"));
    QString cashier = prefText(QStringLiteral("_name"));
    if (cashier.isEmpty()) {
        cashier = prefText(QStringLiteral("username"));
    }
    if (cashier.isEmpty()) {
        cashier = QStringLiteral("Unknown");
    }
    QString locationName;
    LocalDbEngine engine;
    // Both lookups need the business id. Without it the business name comes from the preferences
    // and the location name stays "Unknown", even if a location id is stored.
    if (!bidText.isEmpty()) {
        const QString sql = QStringLiteral("SELECT name FROM business WHERE id = ?");
        const QVariantList args{bidText};
        const DbResult<DbRows> rows = co_await engine.getDataTable(sql, args);
        if (rows.ok() && !rows.value.isEmpty()) {
            const QString name = rows.value.first().value(QStringLiteral("name")).toString();
            if (!name.isEmpty()) {
                businessName = name;
            }
        }
        if (!locationText.isEmpty()) {
            const QString locSql = QStringLiteral(
                "SELECT name FROM business_locations WHERE id = ? AND business_id = ?");
            const QVariantList locArgs{locationText, bidText};
            const DbResult<DbRows> loc = co_await engine.getDataTable(locSql, locArgs);
            if (loc.ok() && !loc.value.isEmpty()) {
                locationName = loc.value.first().value(QStringLiteral("name")).toString();
            }
        }
    }
    const QString unknown = QStringLiteral("Unknown");
    QJsonObject data{
        {QStringLiteral("business.name"), businessName.isEmpty() ? unknown : businessName},
        {QStringLiteral("business.id"), bidText.isEmpty() ? unknown : bidText},
        {QStringLiteral("business_locations.id"), locationText.isEmpty() ? unknown : locationText},
        {QStringLiteral("business_locations.name"),
         locationName.isEmpty() ? unknown : locationName},
        {QStringLiteral("cashier.name"), cashier},
        {QStringLiteral("error.message"), message},
        {QStringLiteral("occurred_at"),
         platform::clock().now().toLocalTime().toString(Qt::ISODateWithMs)},
        {QStringLiteral("reason_hint"), kReasonHint},
    };
    // QJsonObject keeps its keys sorted, not in the order of insertion, so the wanted order
    // travels in this separate list. Captured fields are added to both.
    QStringList order{QStringLiteral("business.name"),          QStringLiteral("business.id"),
                      QStringLiteral("business_locations.id"),  QStringLiteral("business_locations.name"),
                      QStringLiteral("cashier.name"),           QStringLiteral("error.message"),
                      QStringLiteral("occurred_at"),            QStringLiteral("reason_hint")};
    for (const auto& [key, value] : capture.fields) {
        data.insert(key, QJsonValue::fromVariant(value));
        order << key;
    }
    ErrorReportingService& reporter = ErrorReportingService::instance();
    reporter.reportCustomError(message, QStringLiteral("Reported via Report button in SnackBar"),
                               QStringLiteral("Reported via Report button in SnackBar"), data,
                               capture.attachmentPaths, QStringLiteral("User-reported UI Error"),
                               order);
    co_await reporter.sendErrorsNow();
    // Tested again because the page may have been closed while the report was being sent.
    if (context) {
        showSnackBar(context, QStringLiteral("Report sent to our support team. Thank you."),
                     std::chrono::seconds(4));
    }
}
