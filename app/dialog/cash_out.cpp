/*
 * Shows a cash-out form, sends the typed amount and note, and starts a slip on the default printer
 * once the request succeeds. A loading page covers the form until getCurrency has tried to read
 * the currency symbol, and handleCashOut does nothing before that or while an earlier request is
 * pending. The asynchronous steps reach the widget through a QPointer, since it may be deleted
 * while they wait. Amount, note and write key are copied before the request, and printing runs
 * separately on its own copies, so the slip does not depend on the dialog staying open.
 */
#include "dialog/cash_out.h"

#include "Local_db/local_db.h"
#include "diagnostics/safe_run.h"
#include "functions/cash_out_function.h"
#include "functions/common_functions.h"
#include "functions/printing/cash_out_print.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "provider/theme_provider.h"
#include "tab/register_request.h"
#include "themes/app_themes.h"
#include "ui_widgets/asset_icon.h"
#include "widgets/dialog_components.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// The wait between an accepted cash out and the closing of the dialog; the dialog stays busy for
// all of it.
constexpr std::chrono::seconds kCashOutCloseDelay{2};

} // namespace

// Emptiness is checked before format: spaces alone give kNeedAmount, while a text that wireAmount
// turns down gives kBadAmount. No value means the amount passed, so test for the presence of a
// message rather than for an empty string.
std::optional<QString> CashOut::amountError(const QString& typed)
{
    if (typed.trimmed().isEmpty()) {
        return kNeedAmount;
    }
    if (!CashOutFunction::wireAmount(typed)) {
        return kBadAmount;
    }
    return std::nullopt;
}

// The write key is drawn once per widget and is not renewed after a success, so a further cash out
// needs a new dialog.
CashOut::CashOut(QWidget* parent) : QWidget(parent), m_writeKey(RegisterRequest::newWriteKey())
{
    setObjectName(QStringLiteral("CashOut"));
    const AppTheme& theme = ThemeProvider::instance().currentTheme();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    outer->addWidget(m_stack);
    // The loading page must be added first: it takes index 0, and getCurrency later switches to
    // the form by index 1.
    m_stack->addWidget(DialogComponents::loadingIndicator(QStringLiteral("Loading...")));

    auto* form = new QWidget(m_stack);
    auto* column = new QVBoxLayout(form);
    column->setSpacing(14);
    column->addWidget(DialogComponents::infoCard());
    InputFieldOptions amountOptions;
    amountOptions.keyboardType = KeyboardType::Decimal;
    amountOptions.validator = [](const QString& text) { return amountError(text); };
    m_amount = DialogComponents::inputField(
        QStringLiteral("Enter amount"), QStringLiteral("Cash Out Amount"),
        asset_icons::icon(QStringLiteral("money"), theme.primary, 20), amountOptions);
    m_amount->setObjectName(QStringLiteral("cashOutAmount"));
    column->addWidget(m_amount);
    InputFieldOptions noteOptions;
    noteOptions.maxLines = 3;
    m_note = DialogComponents::inputField(
        QStringLiteral("Add a note for this cash out"), QStringLiteral("Note (Optional)"),
        asset_icons::icon(QStringLiteral("note"), theme.primary, 20), noteOptions);
    m_note->setObjectName(QStringLiteral("cashOutNote"));
    column->addWidget(m_note);

    auto* summaryRow = new QHBoxLayout;
    summaryRow->addWidget(new ThemedLabel(
        QStringLiteral("Cash Out Amount:"),
        [](const AppTheme& t) { return DialogTextStyles::getSubtitle(t); }, form));
    summaryRow->addStretch(1);
    m_summary = new ThemedLabel(
        QString(), [](const AppTheme& t) { return DialogTextStyles::getSubtitle(t); }, form);
    m_summary->setObjectName(QStringLiteral("cashOutSummary"));
    summaryRow->addWidget(m_summary);
    column->addLayout(summaryRow);
    // The summary follows each keystroke.
    connect(m_amount->lineEdit(), &QLineEdit::textChanged, this, [this] { showSummary(); });

    // The button callbacks can outlive a direct pointer to the dialog; this one turns null when
    // the widget is deleted.
    QPointer<CashOut> self(this);
    ButtonRowOptions rowOptions;
    rowOptions.isConfirmDestructive = true;
    m_buttons = DialogComponents::buttonRow(
        QStringLiteral("Cancel"), QStringLiteral("Confirm Cash Out"),
        [self] {
            if (self) {
                self->closeWith(QVariant());
            }
        },
        [self] { diagnostics::safeRun([self] { return handleCashOut(self); }); }, rowOptions);
    column->addWidget(m_buttons);
    m_stack->addWidget(form);
    // Gives the summary its first text, 0.00 without a symbol; getCurrency refreshes it once the
    // symbol is known.
    showSummary();
    diagnostics::safeRun([self] { return getCurrency(self); });
}

void CashOut::showSummary()
{
    const QString typed = m_amount->text();
    // The typed text is shown as it stands, without rounding: with the symbol "$", "12.5" shows as
    // "$12.5" and an empty field as "$0.00".
    static_cast<ThemedLabel*>(m_summary)->setStyledText(
        m_symbol + (typed.isEmpty() ? QStringLiteral("0.00") : typed));
}

void CashOut::setBusy(bool busy)
{
    // handleCashOut tests this flag, and the button's loading state changes with it so that the
    // two agree.
    m_busy = busy;
    m_buttons->confirmButton()->setLoading(busy);
}

// The route's result tells the opener what happened: true after a recorded cash out, an invalid
// QVariant after Cancel. Outside a ModalRoute the call does nothing.
void CashOut::closeWith(const QVariant& value)
{
    if (ModalRoute* route = ModalRoute::of(this)) {
        route->pop(value);
    }
}

QCoro::Task<void> CashOut::getCurrency(QPointer<CashOut> self)
{
    const qint64 business = platform::preferences().getInt(QStringLiteral("bid")).value_or(0);
    LocalDB db;
    const QVariantList args{business};
    const DbResult<DbRows> rows = co_await db.getDataTable(
        QStringLiteral("SELECT currencies.symbol AS symbol FROM business JOIN currencies ON "
                       "business.currency_id = currencies.id WHERE business.id = ? AND "
                       "business.is_active = 1 LIMIT 1"),
        args);
    // Without an active business row the amount shows without a symbol.
    QString symbol;
    if (!rows.failed && !rows.value.isEmpty()) {
        symbol = rows.value.first().value(QStringLiteral("symbol")).toString();
        // Stored only when a row was found, so a failed lookup leaves the earlier preference in
        // place. It comes before the check of self, so the symbol is kept even if the dialog has
        // closed.
        co_await platform::preferences().setString(QStringLiteral("currency_symbol"), symbol);
    }
    if (!self) {
        co_return;
    }
    self->m_symbol = symbol;
    // Clearing the flag opens handleCashOut to the Confirm button. This also happens when the
    // lookup failed, so a missing currency does not block a cash out.
    self->m_loading = false;
    self->m_stack->setCurrentIndex(1);
    self->showSummary();
    self->m_amount->lineEdit()->setFocus();
}

QCoro::Task<void> CashOut::handleCashOut(QPointer<CashOut> self)
{
    // The busy test stops a second press from sending another request while the first is still
    // waiting.
    if (!self || self->m_busy || self->m_loading) {
        co_return;
    }
    if (!self->m_amount->validate()) {
        co_return;
    }
    // Read before the wait, because the fields go away with the dialog; the request and the slip
    // then use the same texts even if the field is edited meanwhile.
    const QString amount = self->m_amount->text();
    const QString note = self->m_note->text();
    const QString key = self->m_writeKey;
    self->setBusy(true);
    const CashOutFunction::Result result = co_await CashOutFunction::cashOut(amount, note, key);
    if (result.answer) {
        CommonFunctions::toastMsg(*result.answer, self.data());
    }
    // An absent answer does not equal kSuccess, so a request that got no answer goes on to the
    // error message below.
    if (result.answer == CashOutFunction::kSuccess) {
        // The slip prints the amount as it was typed.
        const QPointer<QWidget> context(self.data());
        // Started without waiting, so a slow or failing printer does not hold up the closing of
        // the dialog or change the recorded result.
        diagnostics::safeRun(
            [context, amount, note] { return handlePrinting(context, amount, note); });
        co_await platform::clock().sleep(kCashOutCloseDelay);
        if (self) {
            self->setBusy(false);
            self->closeWith(true);
        }
        co_return;
    }
    if (!self) {
        co_return;
    }
    // An answer other than kSuccess was already shown above and is followed by kFailed; without an
    // answer the error text is shown instead. Clearing busy afterwards lets the cashier confirm
    // again with the same key.
    CommonFunctions::toastMsg(result.answer ? kFailed : QStringLiteral("Error: ") + result.error,
                              self.data());
    self->setBusy(false);
}

// Runs after the expense is recorded, so problems here are only reported as toasts. The printer
// row's connection type picks the path, and the arguments are taken by value because they must
// last across the waits.
QCoro::Task<void> CashOut::handlePrinting(QPointer<QWidget> context, QString amount, QString note)
{
    const QJsonObject data{{QStringLiteral("amount"), amount}, {QStringLiteral("note"), note}};
    LocalDB db;
    // A deleted printer is never printed on, even when it still carries the default mark.
    const DbResult<DbRows> rows = co_await db.getDataTable(
        QStringLiteral("SELECT * FROM printers WHERE is_default = 1 AND (is_deleted IS NULL OR "
                       "is_deleted != 1) LIMIT 1"));
    if (rows.failed || rows.value.isEmpty()) {
        CommonFunctions::toastMsg(kNoDefaultPrinter, context.data());
        co_return;
    }
    const DbRow printer = rows.value.first();
    const QString paper = printer.value(QStringLiteral("char_per_line")).toString();
    const QString type = printer.value(QStringLiteral("connection_type")).toString();
    if (type == QLatin1String("bluetooth")) {
        // Only the Bluetooth path is started on its own; the USB and network paths are awaited.
        diagnostics::safeRun([data] { return BluetoothCashOut::printOnPaired(data); });
    } else if (type == QLatin1String("usb")) {
        co_await UsbCashOut::cashOutPrint(paper, data, context);
    } else if (type == QLatin1String("network")) {
        bool ok = false;
        // Surrounding spaces are allowed, so " 9100 " gives 9100, while an empty or non-numeric
        // port leaves ok false and stops before any connection is tried.
        const int port = printer.value(QStringLiteral("port")).toString().trimmed().toInt(&ok);
        if (!ok) {
            CommonFunctions::toastMsg(QStringLiteral("Printing error: the printer's port is not a "
                                                     "number"),
                                      context.data());
            co_return;
        }
        const QString host = printer.value(QStringLiteral("address")).toString();
        const QString error =
            co_await NetworkCashOut::getNetworkPrinters(paper, data, host, port, context);
        // The network path reports failure by a non-empty text; an empty one shows nothing.
        if (!error.isEmpty()) {
            CommonFunctions::toastMsg(QStringLiteral("Printing error: ") + error, context.data());
        }
    }
}
