/*
 * Lets the user pay a credit note's remaining credit back to the customer through a modal dialog.
 * The opening coroutine checks the refund right, loads the account settings, builds the form and
 * then waits for the dialog to close; its result is true only when a refund was recorded. The
 * widgets' handlers and the save coroutine share one state object through a shared_ptr. Saving
 * checks the typed amount, sends the request under the key made at opening, and either closes the
 * dialog with true or shows the error and allows another try.
 */
#include "retail/payments/refund_dialog.h"

#include "retail/payments/credit_refund.h"
#include "retail/payments/payment_accounts.h"
#include "retail/payments/payment_arithmetic.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_fmt.h"
#include "retail/widgets/deposit_to_field.h"
#include "retail/widgets/r_alert_dialog.h"
#include "retail/widgets/r_confirm.h"
#include "widgets/app_modal.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <memory>

namespace {

struct RefundMethod {
    const char* label;
    const char* key;
};
// The first entry becomes the combo box's opening choice, so it must stay the same method as the
// default in RefundDialogState, "cheque".
constexpr RefundMethod kMethods[] = {{"Cheque", "cheque"},
                                     {"Cash", "cash"},
                                     {"Credit card", "card"},
                                     {"Bank transfer", "bank_transfer"},
                                     {"Other", "other"}};

// One open dialog: what it was given, the choices made, and its widgets.
struct RefundDialogState {
    QString creditNoteId;
    // The upper limit for the refund; the amount field also starts with it.
    double available = 0;
    // None when the settings gave no answer; the account field is then left out and no account is
    // sent.
    std::optional<PaymentAccountsData> settings;
    std::optional<qint64> account;
    QString method = QStringLiteral("cheque");
    // True while a request is under way: it blocks a second save and makes the route refuse to
    // close.
    bool saving = false;
    // One refund, one key: a retry after a lost answer is the same request.
    QString writeKey;

    // The widgets can be destroyed while a coroutine waits; a QPointer then turns null, which is
    // why each use after a wait tests it first.
    QPointer<RAlertDialog> dialog;
    QPointer<QLineEdit> amount;
    QPointer<QLineEdit> memo;
    QPointer<QLabel> message;
    QPointer<KitButton> cancel;
    QPointer<KitButton> save;
    QPointer<DepositToField> accountField;

    bool showsAccount() const { return settings && settings->showsField(MoneyDirection::paid); }
    // An empty text hides the label, so clearing the message also frees its space.
    void setMessage(const QString& text)
    {
        if (message) {
            message->setText(text);
            message->setVisible(!text.isEmpty());
        }
    }
    void setSaving(bool on)
    {
        saving = on;
        if (cancel) {
            cancel->setEnabled(!on);
        }
        if (save) {
            save->setEnabled(!on);
            save->labelWidget()->setText(on ? QStringLiteral("Saving…") : QStringLiteral("Refund"));
        }
    }
    // Hands the field a full new set of inputs, needed whenever the account changes from outside
    // the field. Does nothing when the dialog was built without one.
    void showAccount()
    {
        if (!accountField) {
            return;
        }
        DepositToField::Inputs in;
        in.direction = MoneyDirection::paid;
        in.accounts = settings ? settings->paymentAccounts : QList<PaymentAccount>{};
        in.value = account;
        // Captures the bare state pointer, so this object must outlive the field's callbacks.
        in.onChanged = [this](qint64 id) { account = id; };
        accountField->setInputs(in);
    }
};

// Takes the shared_ptr by value, so the state lasts until the answer arrives even if the dialog
// has gone by then.
QCoro::Task<void> saveRefund(std::shared_ptr<RefundDialogState> s)
{
    if (s->saving || !s->dialog || !s->amount) {
        co_return;
    }
    const QString amountText = s->amount->text();
    // A refusal returns before anything is sent or disabled; the user corrects the amount and
    // presses Refund again.
    if (const std::optional<QString> refused = creditNoteRefundRefusal(amountText, s->available)) {
        s->setMessage(*refused);
        co_return;
    }
    const double amount = typedAmount(amountText);
    s->setSaving(true);
    s->setMessage(QString());
    // An account may be set while its field is hidden, since a method change picks one whenever
    // settings exist. It is sent only if the user could see it.
    const std::optional<qint64> account = s->showsAccount() ? s->account : std::nullopt;
    const QString memo = s->memo ? s->memo->text().trimmed() : QString();
    const QString method = s->method;
    const QString id = s->creditNoteId;
    const QString key = s->writeKey;
    const RetailResult<bool> r = co_await RetailApi::instance().recordSellReturnPayment(
        account, method, memo, id, amount, key);
    // The dialog may have been destroyed during the wait, leaving nothing to close and nowhere to
    // show a message.
    if (!s->dialog) {
        co_return;
    }
    if (r.ok()) {
        const MoneyDirection paid = MoneyDirection::paid;
        co_await PaymentAccounts::remember(paid, account);
        // Cleared before the pop because the route's will-pop hook answers no while it is set. The
        // flag is written directly, not through setSaving, so the buttons stay disabled as the
        // dialog closes.
        s->saving = false;
        if (ModalRoute* route = ModalRoute::of(s->dialog)) {
            route->pop(QVariant(true));
        }
        co_return;
    }
    // The key in the state is unchanged, so the next press repeats the request under the same one.
    s->setSaving(false);
    s->setMessage(r.msg().value_or(QString()));
}

} // namespace

std::optional<QString> creditNoteRefundRefusal(const QString& amountText, double available)
{
    const double amount = typedAmount(amountText);
    // Written as a negated comparison so that NaN is refused along with zero and negative figures.
    if (!(amount > 0)) {
        return QStringLiteral("Enter the amount refunded.");
    }
    // Half a cent of tolerance covers the rounding of the prefilled text: 12.346 available is
    // shown as 12.35, which passes because the limit is 12.351, while 12.36 is refused.
    if (amount > available + 0.005) {
        return QStringLiteral("Only ") + RetailFmt::money(available) +
               QStringLiteral(" of this credit is left.");
    }
    return std::nullopt;
}

QCoro::Task<bool> showCreditRefundDialog(QWidget* context, QString creditNoteId, double available)
{
    // The calling widget may be destroyed during either wait below, so it is tested again after
    // each one.
    QPointer<QWidget> screen(context);
    const bool allowed = co_await ensureRefundRight(screen);
    if (!allowed || !screen) {
        co_return false;
    }
    const std::optional<PaymentAccountsData> settings = co_await PaymentAccounts::load();
    if (!screen) {
        co_return false;
    }
    const std::optional<qint64> lastUsed = PaymentAccounts::lastUsed(MoneyDirection::paid);

    auto s = std::make_shared<RefundDialogState>();
    s->creditNoteId = creditNoteId;
    s->available = available;
    s->settings = settings;
    s->writeKey = RetailApi::newWriteKey();
    if (settings) {
        s->account =
            PaymentAccounts::initialFor(*settings, MoneyDirection::paid, s->method, lastUsed);
    }

    auto* body = new QWidget;
    body->setMinimumWidth(352);
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    auto* availableLine =
        new QLabel(QStringLiteral("Available credit ") + RetailFmt::money(available));
    availableLine->setObjectName(QStringLiteral("credit-note-refund-available"));
    availableLine->setStyleSheet(QStringLiteral("color:#6B7280; font-size:12px;"));
    col->addWidget(availableLine);

    col->addWidget(new QLabel(QStringLiteral("Refund amount")));
    auto* amount = new QLineEdit(QString::number(available, 'f', 2));
    amount->setObjectName(QStringLiteral("credit-note-refund-amount"));
    amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // Restricts the characters only: an empty field or "1.2.3" still gets through, and
    // creditNoteRefundRefusal judges the figure on saving.
    amount->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.,]*")), amount));
    col->addWidget(amount);
    s->amount = amount;

    col->addWidget(new QLabel(QStringLiteral("Issue this refund via")));
    auto* method = new QComboBox;
    method->setObjectName(QStringLiteral("credit-note-refund-method"));
    for (const RefundMethod& m : kMethods) {
        method->addItem(QString::fromUtf8(m.label), QString::fromUtf8(m.key));
    }
    col->addWidget(method);

    if (s->showsAccount()) {
        auto* field = new DepositToField(DepositToField::Inputs{});
        field->setObjectName(QStringLiteral("credit-note-refund-account"));
        // Must be set before showAccount, which returns at once without a field.
        s->accountField = field;
        s->showAccount();
        col->addWidget(field);
    }
    // Connected after the items are added, because filling an empty combo box already changes its
    // index; the account picked from the last used one would otherwise be picked again. With body
    // as context, the connection ends with the form.
    QObject::connect(method, &QComboBox::currentIndexChanged, body, [s, method] {
        s->method = method->currentData().toString();
        if (s->settings) {
            // The account chosen so far stands in for the last used one.
            s->account = PaymentAccounts::initialFor(*s->settings, MoneyDirection::paid, s->method,
                                                     s->account);
            s->showAccount();
        }
    });

    col->addWidget(new QLabel(QStringLiteral("Memo (cheque number, reference…)")));
    auto* memo = new QLineEdit;
    memo->setObjectName(QStringLiteral("credit-note-refund-memo"));
    col->addWidget(memo);
    s->memo = memo;

    auto* message = new QLabel;
    message->setObjectName(QStringLiteral("credit-note-refund-message"));
    message->setWordWrap(true);
    message->setStyleSheet(QStringLiteral("color:#C22F2F;"));
    message->hide();
    col->addWidget(message);
    s->message = message;

    RAlertDialog::Fields f;
    f.title = rAlertTitle(QStringLiteral("Issue a Refund"));
    f.content = body;
    auto* cancel = rPopButton(QStringLiteral("Cancel"), KitButton::Variant::Text,
                              KitButton::Tone::Primary, false);
    cancel->setObjectName(QStringLiteral("credit-note-refund-cancel"));
    auto* save = new KitButton(QStringLiteral("Refund"), KitButton::Variant::Filled,
                               KitButton::Tone::Primary);
    save->setObjectName(QStringLiteral("credit-note-refund-save"));
    // The click does not wait for the save; the coroutine runs on with its own reference to the
    // state.
    save->setAction([s] { saveRefund(s).then([] {}); });
    f.actions = {cancel, save};
    f.backgroundColor = QColor(Qt::white);
    f.radius = 14;
    auto* dialog = new RAlertDialog(f);
    dialog->setObjectName(QStringLiteral("credit-note-refund-dialog"));
    s->dialog = dialog;
    s->cancel = cancel;
    s->save = save;

    ModalOptions options;
    options.dismissible = false;
    auto shown = showOverlayDialog(screen, dialog, options);
    if (ModalRoute* route = s->dialog ? ModalRoute::of(s->dialog) : nullptr) {
        // A save on its way keeps the dialog open: closing then would lose its answer.
        route->setWillPop([s] { return !s->saving; });
    }
    amount->setFocus();
    const QVariant v = co_await std::move(shown);
    // Only a bool true counts as a refund; a close without a value gives an invalid QVariant and
    // so false.
    co_return v.typeId() == QMetaType::Bool&& v.toBool();
}
