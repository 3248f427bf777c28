/*
 * Drives the reading and paying back of a customer's credit as two coroutines, loadBalance and
 * runRefund, which work on one shared record instead of on the CreditOnAccount object. A refund
 * passes the right, the dialog and the books call in that order, then reads the balance again.
 * After each wait the coroutines check that the form is still open before they go on, except that
 * the busy flag is cleared first. The screen and the books are reached through sets of functions,
 * which creditRefundHostFor and CreditRefundBooks::books fill with the dialog, the snack bars and
 * the API calls.
 */
#include "retail/payments/credit_refund.h"

#include "retail/nav/retail_nav.h"
#include "retail/payments/payment_arithmetic.h"
#include "retail/payments/receive_payment_state.h"
#include "retail/services/books_access.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_fmt.h"
#include "retail/theme/retail_theme.h"
#include "retail/widgets/r_alert_dialog.h"
#include "retail/widgets/r_confirm.h"
#include "widgets/app_modal.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {

const QColor kRefundGreen(0x15, 0x80, 0x3D);

} // namespace

QCoro::Task<bool> ensureRefundRight(QPointer<QWidget> screen)
{
    const RetailModule module = RetailModule::payments;
    const QString subTab = QStringLiteral("receive_payment");
    const QString action = QStringLiteral("record");
    const bool allowed =
        co_await BooksAccess::instance().ensureAction(screen, module, subTab, action);
    co_return allowed;
}

const QList<CreditRefundMethod>& creditRefundMethods()
{
    // Built on the first call and kept for the program's life, so the returned reference stays
    // valid. The dialog compares with the key "cheque" to show the number field, so that key must
    // change in both places.
    static const QList<CreditRefundMethod> methods{
        {QStringLiteral("Cheque"), QStringLiteral("cheque")},
        {QStringLiteral("Cash"), QStringLiteral("cash")},
        {QStringLiteral("e-Transfer / bank transfer"), QStringLiteral("bank_transfer")},
        {QStringLiteral("Card"), QStringLiteral("card")},
    };
    return methods;
}

// Each function turns to the API when it is called, so making a CreditOnAccount sends no request;
// load and refund do.
CreditRefundBooks CreditRefundBooks::books()
{
    CreditRefundBooks b;
    b.balance = [](QString contactId) { return RetailApi::instance().qbCustomerCredit(contactId); };
    b.refund = [](QString cheque, QString contactId, QString method, QString date, double amount,
                  QString key) {
        return RetailApi::instance().qbRefundCustomerCredit(cheque, contactId, method, date, amount,
                                                            key);
    };
    return b;
}

// What one form keeps; a running refund holds it too, so it may outlive the form.
struct CreditOnAccount::Shared {
    QPointer<ReceivePaymentState> state;
    CreditRefundHost host;
    CreditRefundBooks books;
    // Made by the first try and reused by the next; runRefund clears it on an ok reply.
    std::optional<QString> writeKey; // kept until the refund goes through

    // False once the state is gone or closed, and the host is then not asked. A host without
    // isOpen leaves the decision to the state. True also means that state is not null, which
    // runRefund relies on.
    bool open() const
    {
        if (!state || state->closed()) {
            return false;
        }
        return host.isOpen ? host.isOpen() : true;
    }
    // Tests the state for null instead of calling open(), so a form closed during the refund still
    // gets its flag cleared while the state lives on. The state and the host are told separately,
    // and either may be missing.
    void busy(bool on) const
    {
        if (state) {
            state->busy = on;
            emit state->changed();
        }
        if (host.setBusy) {
            host.setBusy(on);
        }
    }
};

namespace {

// Takes the shared record by value: the coroutine's frame keeps it alive even if the form and its
// CreditOnAccount go while the books answer.
QCoro::Task<void> loadBalance(std::shared_ptr<CreditOnAccount::Shared> s)
{
    if (!s->state || !s->books.balance) {
        co_return;
    }
    const QString contactId = s->state->contactId;
    const RetailResult<double> r = co_await s->books.balance(contactId);
    if (!r.ok() || !s->open()) {
        co_return;
    }
    // A good answer without a value counts as 0 and replaces the earlier balance.
    s->state->creditOnAccount = r.data().value_or(0);
    emit s->state->changed();
}

// A refused right, a cancelled dialog or a closed form ends the run without a message from here;
// showError is called only when the books call has failed.
QCoro::Task<void> runRefund(std::shared_ptr<CreditOnAccount::Shared> s)
{
    // open() comes first because it proves the state is there before busy is read from it.
    if (!s->open() || s->state->busy) {
        co_return;
    }
    // Money leaves the business: the right to record payments, or a manager's approval.
    if (!s->host.ensureRight) {
        co_return;
    }
    const bool allowed = co_await s->host.ensureRight();
    if (!allowed || !s->open() || !s->host.ask) {
        co_return;
    }
    // Filled after the right is granted, so the dialog starts with the name and balance the state
    // holds now, not those from before a manager's approval.
    CreditRefundAsk ask;
    ask.contactName = s->state->contactName;
    ask.balance = s->state->creditOnAccount;
    const std::optional<CreditRefundAnswer> answer = co_await s->host.ask(ask);
    if (!answer || !s->open()) {
        co_return;
    }
    const double amount = typedAmount(answer->amountText);
    const QString cheque = answer->chequeNumber.trimmed();
    // The customer and the date come from the state, since the dialog asks for neither.
    const QString contactId = s->state->contactId;
    const QString paidOn = CreditOnAccount::paidOnText(s->state->date);
    // A key left by a failed try is sent again. With none kept, a new one is stored before the
    // call, so it is still there if the answer is lost.
    if (!s->writeKey) {
        s->writeKey = RetailApi::newWriteKey();
    }
    const QString key = *s->writeKey;
    const QString method = answer->method;
    s->busy(true);
    const RetailResult<QJsonObject> r =
        co_await s->books.refund(cheque, contactId, method, paidOn, amount, key);
    // Clearing busy and dropping the used key come before the open test, so both happen even if
    // the form was closed during the call. After a failure the key stays for the next try.
    s->busy(false);
    if (r.ok()) {
        s->writeKey.reset();
    }
    if (!s->open()) {
        co_return;
    }
    if (!r.ok()) {
        QString text = r.msg().value_or(QString());
        if (text.isEmpty()) {
            text = QStringLiteral("The refund was not recorded.");
        }
        if (s->host.showError) {
            s->host.showError(text);
        }
        co_return;
    }
    // A reply without data, without "msg" or with a value that is not text gives an empty string
    // here, and so the fixed text below.
    QString text = r.data() ? r.data()->value(QStringLiteral("msg")).toString() : QString();
    if (text.trimmed().isEmpty()) {
        text = QStringLiteral("Refund recorded.");
    }
    if (s->host.showSuccess) {
        s->host.showSuccess(text);
    }
    // The page hears of the refund before the balance is read again. If its handler destroys the
    // state, loadBalance finds it null and stops.
    if (s->host.recorded) {
        s->host.recorded();
    }
    co_await loadBalance(s);
}

} // namespace

CreditOnAccount::CreditOnAccount(ReceivePaymentState* state, CreditRefundHost host,
                                 CreditRefundBooks books)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->state = state;
    m_shared->host = std::move(host);
    m_shared->books = std::move(books);
}

// Not a coroutine itself: it passes the shared record on and returns that task, so the wait does
// not depend on this object.
QCoro::Task<void> CreditOnAccount::load()
{
    return loadBalance(m_shared);
}

QCoro::Task<void> CreditOnAccount::refund()
{
    return runRefund(m_shared);
}

std::optional<QString> CreditOnAccount::pendingKey() const
{
    return m_shared->writeKey;
}

// 5 March 2024, 14:07:09 gives "2024-03-05 14:07:09"; the text carries no time zone, and an
// invalid date gives an empty string.
QString CreditOnAccount::paidOnText(const QDateTime& date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QCoro::Task<std::optional<CreditRefundAnswer>> askCreditRefund(QWidget* context,
                                                               CreditRefundAsk ask)
{
    QPointer<QWidget> screen(context);
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    auto* onAccount = new QLabel(RetailFmt::money(ask.balance) + QStringLiteral(" is on account."));
    onAccount->setObjectName(QStringLiteral("credit-refund-balance"));
    onAccount->setWordWrap(true);
    col->addWidget(onAccount);

    col->addWidget(new QLabel(QStringLiteral("Refund amount")));
    // A balance of 125.5 starts as "125.50"; the text is selected further down, so typing replaces
    // it.
    auto* amount = new QLineEdit(QString::number(ask.balance, 'f', 2));
    amount->setObjectName(QStringLiteral("credit-refund-amount"));
    amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    col->addWidget(amount);

    col->addWidget(new QLabel(QStringLiteral("Paid by")));
    auto* method = new QComboBox;
    method->setObjectName(QStringLiteral("credit-refund-method"));
    for (const CreditRefundMethod& m : creditRefundMethods()) {
        method->addItem(m.label, m.key);
    }
    col->addWidget(method);

    // The number keeps its text while hidden: typed for a cheque, it still goes with another
    // method.
    auto* chequeBox = new QWidget;
    auto* chequeCol = new QVBoxLayout(chequeBox);
    chequeCol->setContentsMargins(0, 0, 0, 0);
    chequeCol->addWidget(new QLabel(QStringLiteral("Cheque number")));
    auto* cheque = new QLineEdit;
    cheque->setObjectName(QStringLiteral("credit-refund-cheque"));
    chequeCol->addWidget(cheque);
    col->addWidget(chequeBox);
    // Connected after the methods are added, so adding the first one does not run it. The box
    // starts shown, which fits because Cheque heads the list; reordering the methods would break
    // that.
    QObject::connect(method, &QComboBox::currentIndexChanged, chequeBox, [method, chequeBox] {
        chequeBox->setVisible(method->currentData().toString() == QLatin1String("cheque"));
    });

    RAlertDialog::Fields f;
    f.title = rAlertTitle(QStringLiteral("Refund credit to ") + ask.contactName);
    f.content = body;
    auto* cancel = rPopButton(QStringLiteral("Cancel"), KitButton::Variant::Text,
                              KitButton::Tone::Primary, false);
    cancel->setObjectName(QStringLiteral("credit-refund-cancel"));
    auto* refund = rPopButton(QStringLiteral("Refund"), KitButton::Variant::Filled,
                              KitButton::Tone::Primary, true);
    refund->setObjectName(QStringLiteral("credit-refund-save"));
    f.actions = {cancel, refund};
    f.backgroundColor = QColor(Qt::white);
    f.radius = 14;
    auto* dialog = new RAlertDialog(f);
    dialog->setObjectName(QStringLiteral("credit-refund-dialog"));
    // The fields are read as the dialog closes, before it goes.
    auto answer = std::make_shared<CreditRefundAnswer>();
    // Copies all three fields into a shared answer that stays readable when the widgets are gone.
    // The lambda holds plain widget pointers, so it may run only while the fields exist.
    const auto keep = [answer, amount, method, cheque] {
        answer->amountText = amount->text();
        answer->method = method->currentData().toString();
        answer->chequeNumber = cheque->text();
    };
    QObject::connect(amount, &QLineEdit::textChanged, dialog, keep);
    QObject::connect(cheque, &QLineEdit::textChanged, dialog, keep);
    QObject::connect(method, &QComboBox::currentIndexChanged, dialog, keep);
    // Fills the answer once by hand, because pressing Refund without touching a field fires none
    // of the signals above.
    keep();
    amount->setFocus();
    amount->selectAll();
    const ModalOptions options;
    const QVariant v = co_await showOverlayDialog(screen, dialog, options);
    // Only a bool that is true yields an answer; no value, another type, false or a screen that
    // went away meanwhile yields none.
    if (!screen || v.typeId() != QMetaType::Bool || !v.toBool()) {
        co_return std::nullopt;
    }
    const std::optional<CreditRefundAnswer> out = *answer;
    co_return out;
}

// Each function holds its own QPointer to the screen, so the host may outlive it: isOpen then
// turns false and the messages are dropped.
CreditRefundHost creditRefundHostFor(QWidget* screen)
{
    const QPointer<QWidget> s(screen);
    CreditRefundHost host;
    host.isOpen = [s] { return !s.isNull(); };
    host.ensureRight = [s] { return ensureRefundRight(s); };
    host.ask = [s](CreditRefundAsk ask) { return askCreditRefund(s, ask); };
    host.showError = [s](QString text) {
        if (s) {
            showSnackBar(s, text, std::chrono::seconds(4), RetailTheme::error());
        }
    };
    host.showSuccess = [s](QString text) {
        if (s) {
            showSnackBar(s, text, std::chrono::seconds(4), kRefundGreen);
        }
    };
    return host;
}
