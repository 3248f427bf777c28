/*
 * Shows one payment as a receipt page and runs the actions taken from it: edit, void, delete and
 * change of account. The record is fetched when the page is first shown, then kept as a receipt
 * from which the whole view is rebuilt after each change of state; the contact's open invoices
 * follow in a second request. Calls to the books and dialogs go through a set of replaceable
 * functions. They are awaited in coroutines, which check after each wait that the page still
 * exists before touching it. Opening goes through one program-wide opener, with a plain page until
 * that is set.
 */
#include "retail/payments/payment_receipt_page.h"

#include "retail/nav/plain_target_page.h"
#include "retail/nav/retail_nav.h"
#include "retail/payments/pay_bills_page.h"
#include "retail/payments/payment_accounts.h"
#include "retail/payments/payment_form_parts.h"
#include "retail/payments/receive_payment_page.h"
#include "retail/sales/invoice_open.h"
#include "retail/services/business_currencies.h"
#include "retail/services/ledger_changes.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_fmt.h"
#include "retail/widgets/attachment_strip.h"
#include "retail/widgets/deposit_to_field.h"
#include "retail/widgets/doc_dialog_parts.h"
#include "retail/widgets/r_confirm.h"
#include "retail/widgets/r_kit_style.h"
#include "retail/widgets/r_widgets.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QDate>
#include <QDateTime>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QScrollArea>
#include <QString>
#include <QVBoxLayout>

#include <cmath>

namespace {

// One opener for the whole program, created on first use and empty until setPaymentReceiptOpener
// fills it. It is returned by reference so that the setter can replace it in place.
PaymentReceiptOpener& receiptOpener()
{
    static PaymentReceiptOpener opener;
    return opener;
}

// Shared by every receipt page and empty until setChequeSection is called, so actionsCard tests it
// before calling it.
PaymentReceiptPage::ChequeSection& chequeSection()
{
    static PaymentReceiptPage::ChequeSection section;
    return section;
}

// The text roles a label of the page takes its colour from.
enum class Tone { body, muted, accent, error, success, amber };

// Body, muted, accent and error text come straight from the theme's text roles. The kit's success
// and amber colours are not taken from the theme, so they are passed through toneTextOnSurfaces
// together with it. The return after the switch covers a value outside the enum.
QColor toneColour(const AppTheme& t, Tone tone)
{
    const ThemeTextRoles roles = textRoles(t);
    switch (tone) {
    case Tone::body:
        return roles.onSurface;
    case Tone::muted:
        return roles.onSurfaceMuted;
    case Tone::accent:
        return roles.link;
    case Tone::error:
        return roles.errorText;
    case Tone::success:
        return toneTextOnSurfaces(t, r_kit::success());
    case Tone::amber:
        return toneTextOnSurfaces(t, r_kit::amber());
    }
    return roles.onSurface;
}

// Builds a wrapping label whose font and colour are worked out inside the callback from the theme
// passed to it, so no colour is fixed when the label is made. A non-empty `key` becomes the object
// name, by which the widget can be found; an empty one leaves the name unset.
ThemedLabel* label(const QString& text, Tone tone = Tone::body, double px = 14, int weight = 400,
                   const QString& key = {})
{
    auto* l = new ThemedLabel(text, [tone, px, weight](const AppTheme& t) {
        return TextStyle{kitFont(QString(), px, weight), toneColour(t, tone), 0, 0};
    });
    l->setWordWrap(true);
    if (!key.isEmpty()) {
        l->setObjectName(key);
    }
    return l;
}

// "MMM d, yyyy" of the date part of an ISO date or date-time; "—" when absent or unreadable.
QString dateText(const QJsonValue& v)
{
    // Handles both separators: "2024-03-05 14:20:00" is cut at the space, and
    // "2024-03-05T14:20:00" has no space but is cut to its first ten characters. Both leave
    // "2024-03-05". A value that is not a string reads as empty text and so ends up as the dash.
    const QString t = v.toString().trimmed().section(QLatin1Char(' '), 0, 0).left(10);
    const QDate d = QDate::fromString(t, Qt::ISODate);
    // The locale is fixed to English, so the month name does not follow the system language.
    return d.isValid() ? QLocale(QLocale::English).toString(d, QStringLiteral("MMM d, yyyy"))
                       : QStringLiteral("—");
}

// Reads an id sent either as a number or as text. 12 and "12" both give 12, while 12.5, "12a",
// empty text and null give no value. Zero and negative numbers pass, so callers that need a real
// row id must test for that themselves.
std::optional<qint64> wholeNumber(const QJsonValue& v)
{
    bool ok = false;
    const qint64 id = v.isDouble() ? qint64(v.toDouble()) : v.toString().trimmed().toLongLong(&ok);
    if (v.isDouble()) {
        // The cast above has already dropped any fraction, so it is the untouched double that is
        // tested: 12.5 was cast to 12 but differs from its floor and is refused.
        ok = v.toDouble() == std::floor(v.toDouble());
    }
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

// A label and its value, the label in capitals above.
QWidget* fact(const QString& name, QWidget* value)
{
    auto* w = new QWidget;
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 16, 0);
    col->setSpacing(2);
    col->addWidget(label(name.toUpper(), Tone::muted, 11, 600));
    col->addWidget(value);
    return w;
}

// A row that runs `onTap` when clicked, unless disabled.
class TapRow : public QWidget {
public:
    explicit TapRow(std::function<void()> onTap) : m_onTap(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (isEnabled() && e->button() == Qt::LeftButton && m_onTap) {
            m_onTap();
        }
    }

private:
    std::function<void()> m_onTap;
};

// Shows the lines with three buttons and returns "void", "delete" or an empty string. "Keep it"
// closes with an invalid QVariant, which reads as empty text, so the caller has to treat empty as
// "do nothing".
QCoro::Task<QString> askVoidOrDeleteDialog(QPointer<QWidget> page, QString title, QStringList lines)
{
    if (!page) {
        co_return QString();
    }
    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < lines.size(); ++i) {
        // Bold is reserved for the deposit warning, recognised by its opening words and only as
        // the first line. deleteReceipt builds that text, so rewording it or moving it down there
        // loses the bold here.
        const bool bold = i == 0 && lines.at(i).startsWith(QStringLiteral("This transaction"));
        col->addWidget(label(lines.at(i), Tone::body, 14, bold ? 700 : 400));
    }
    QList<QWidget*> actions;
    auto* keep = new RButton(
        QStringLiteral("Keep it"), [content] { docdialog::close(content, QVariant()); }, QString(),
        RButton::Style{false, false, false});
    auto* del = new RButton(
        QStringLiteral("Delete"),
        [content] { docdialog::close(content, QStringLiteral("delete")); }, QString(),
        RButton::Style{false, true, false});
    auto* voidIt = new RButton(
        QStringLiteral("Void"), [content] { docdialog::close(content, QStringLiteral("void")); },
        QString(), RButton::Style{true, false, false});
    actions << keep << del << voidIt;
    QWidget* heading = docdialog::titleBlock(title, QString());
    const QVariant v = co_await docdialog::showWithActions(page, heading, content, actions, 420);
    const QString choice = v.toString();
    co_return choice;
}

// Loads the accounts first and gives no value if that fails or the page has gone meanwhile. Cancel
// also gives no value, so the caller cannot tell a failed load from a change of mind.
QCoro::Task<std::optional<qint64>> pickAccountDialog(QPointer<QWidget> page, bool paidOut,
                                                     std::optional<qint64> current)
{
    const std::optional<PaymentAccountsData> data = co_await PaymentAccounts::load(true);
    if (!page || !data) {
        co_return std::nullopt;
    }
    const MoneyDirection direction = paidOut ? MoneyDirection::paid : MoneyDirection::received;
    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    // The choice is held in a shared pointer because the field's callback writes it while the Save
    // button's callback and `follow` read it. Each lambda holds its own copy of the pointer, and
    // all see the same value.
    auto chosen = std::make_shared<std::optional<qint64>>(current);
    auto* save = new RButton(
        QStringLiteral("Save"),
        [content, chosen] {
            if (*chosen) {
                docdialog::close(content, QVariant::fromValue(**chosen));
            }
        },
        QString(), RButton::Style{true, false, false});
    // Save only for an account other than the one the money is on now.
    const auto follow = [save, chosen, current] {
        save->setEnabled(chosen->has_value() && (!current || **chosen != *current));
    };
    DepositToField::Inputs in;
    in.accounts = data->accountsFor(direction);
    in.direction = direction;
    in.value = current;
    in.labelAbove = true;
    in.onChanged = [chosen, follow](qint64 id) {
        *chosen = id;
        follow();
    };
    auto* field = new DepositToField(in);
    field->setFixedWidth(380);
    col->addWidget(field);
    // Run once before the dialog opens, so that Save starts disabled: at this point the choice
    // equals the current account, or is empty when there is none. With account 5 current, picking
    // 7 enables Save and going back to 5 disables it again.
    follow();
    auto* cancel = new RButton(
        QStringLiteral("Cancel"), [content] { docdialog::close(content, QVariant()); }, QString(),
        RButton::Style{false, false, false});
    QWidget* heading = docdialog::titleBlock(
        paidOut ? QStringLiteral("Payment account") : QStringLiteral("Deposit to"), QString());
    const QList<QWidget*> actions{cancel, save};
    const QVariant v = co_await docdialog::showWithActions(page, heading, content, actions, 420);
    bool ok = false;
    const qint64 id = v.toLongLong(&ok);
    // Cancel passes an invalid QVariant, which must not be read as account 0; both the validity
    // test and the conversion flag have to hold before an id is returned.
    const std::optional<qint64> out = v.isValid() && ok ? std::optional<qint64>(id) : std::nullopt;
    co_return out;
}

} // namespace

// Replaces whatever opener was set before. Passing an empty one brings back the plain page in
// openPaymentReceipt.
void setPaymentReceiptOpener(PaymentReceiptOpener opener)
{
    receiptOpener() = std::move(opener);
}

// Ids of 0 or below are ignored without a message. When no navigation state is passed, the one in
// scope around `context` is looked up, and the result may still be null. The installed opener then
// takes over; without one, a plain page naming the payment is shown.
void openPaymentReceipt(QWidget* context, qint64 paymentId, RetailNavState* nav)
{
    if (paymentId <= 0) {
        return;
    }
    if (!nav && context) {
        nav = RetailNavScope::maybeOf(context);
    }
    if (const PaymentReceiptOpener& opener = receiptOpener()) {
        opener(context, paymentId, nav);
        return;
    }
    showPlainTargetPage(context, QStringLiteral("Receipt"),
                        QStringLiteral("The receipt of payment ") + QString::number(paymentId) +
                            QStringLiteral(" opens here once its screen is in place."),
                        nav);
}

// Must run before the first openPaymentReceipt call that is to show the real page. The drill page
// holds a factory that captures the id by value, so each run of the factory makes a new
// PaymentReceiptPage for that payment.
void installPaymentReceiptPage()
{
    setPaymentReceiptOpener([](QWidget* context, qint64 paymentId, RetailNavState* nav) {
        const RetailDrillPage page(QStringLiteral("Receipt"), [paymentId]() -> QWidget* {
            return new PaymentReceiptPage(paymentId);
        });
        payform::openFormPage(context, page, nav);
    });
}

// Binds each call to the live service or dialog. PaymentReceiptPage goes through these functions
// for its requests and questions, so a caller can pass others in their place to the constructor.
PaymentReceiptCalls PaymentReceiptCalls::books()
{
    PaymentReceiptCalls c;
    c.payment = [](qint64 id) { return RetailApi::instance().payment(id); };
    c.openInvoices = [](QString contactId) -> QCoro::Task<RetailResult<QJsonArray>> {
        RetailResult<QJsonArray> r = co_await RetailApi::instance().openInvoices(contactId);
        co_return r;
    };
    c.voidRow = [](qint64 id) {
        return RetailApi::instance().qbVoid(QStringLiteral("payment"), id);
    };
    // Takes the id as text, since receiptRowIds gives text, and checks it before building the
    // path: "12" becomes payments/12, while "12/x", "0" and "" fail without a request. A
    // successful delete also reports through LedgerChanges that the books have moved.
    c.deleteRow = [](QString id) -> QCoro::Task<RetailResult<bool>> {
        // Only a plain id above 0 goes into the path.
        bool ok = false;
        const qint64 n = id.trimmed().toLongLong(&ok);
        if (!ok || n <= 0) {
            co_return RetailResult<bool>::failure(
                QStringLiteral("That payment could not be deleted."));
        }
        const QString path = QStringLiteral("payments/") + QString::number(n);
        const QString fallback = QStringLiteral("That payment could not be deleted.");
        RetailResult<bool> r = co_await RetailApi::instance().deleteDocument(path, fallback);
        if (r.ok()) {
            LedgerChanges::moved();
        }
        co_return r;
    };
    c.changeDepositTo = [](qint64 id, qint64 accountId, bool confirm) {
        return RetailApi::instance().changePaymentDepositTo(id, accountId, confirm);
    };
    c.ensureRight = [](QPointer<QWidget> page, QString subTab, QString action) {
        return payform::askRecordRight(page, subTab, action);
    };
    c.askVoidOrDelete = askVoidOrDeleteDialog;
    c.pickAccount = pickAccountDialog;
    // Asked by changeDepositTo after the first, unconfirmed request was answered with status 409.
    // If the page is gone, the answer is no.
    c.confirmDeposited = [](QPointer<QWidget> page) -> QCoro::Task<bool> {
        if (!page) {
            co_return false;
        }
        const bool ok = co_await rConfirm(
            page, QStringLiteral("Transaction deposited"),
            QStringLiteral(
                "This transaction has been deposited. If you change it, the deposit will be "
                "affected."),
            QStringLiteral("OK"), false);
        co_return ok;
    };
    return c;
}

// Only draws the first view. No request is made here; loading waits for showEvent, so a page that
// is built but never shown fetches nothing.
PaymentReceiptPage::PaymentReceiptPage(qint64 paymentId, PaymentReceiptCalls calls, QWidget* parent)
    : QWidget(parent), m_calls(std::move(calls)), m_paymentId(paymentId)
{
    m_root = new QVBoxLayout(this);
    m_root->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

PaymentReceiptPage::~PaymentReceiptPage() = default;

// Sets the section for all receipt pages. A page already on screen picks it up at its next
// rebuild, because actionsCard asks for the section each time it runs.
void PaymentReceiptPage::setChequeSection(ChequeSection section)
{
    chequeSection() = std::move(section);
}

void PaymentReceiptPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A widget gets a show event every time it becomes visible again, so the flag keeps the fetch
    // to the first one. load() sets the same flag, so a page loaded before it is shown is not
    // fetched twice.
    if (!m_started) {
        m_started = true;
        load();
    }
}

// Reads a dynamic property that marks a closed page. A property that was never set gives an
// invalid QVariant, which reads as false, so a page counts as open until it is marked.
bool PaymentReceiptPage::isOpen() const
{
    return !property("kb_closed").toBool();
}

// Buttons and rows read m_busy only while they are being built, so the change takes effect through
// a rebuild. Setting the value it already has does nothing, which avoids replacing the view for no
// reason.
void PaymentReceiptPage::setBusy(bool busy)
{
    if (m_busy != busy) {
        m_busy = busy;
        rebuild();
    }
}

// Besides showing the message for four seconds, keeps its text and whether it was an error in the
// page.
void PaymentReceiptPage::toast(const QString& text, bool error)
{
    m_lastToast = text;
    m_lastToastError = error;
    showSnackBar(this, text, std::chrono::seconds(4), error ? r_kit::danger() : r_kit::success());
}

// Works in two stages. The payment is fetched and drawn first, then the contact's open invoices
// are fetched and the page is drawn again with them. The receipt is therefore readable before the
// second answer arrives, and stays so if that request fails.
QCoro::Task<void> PaymentReceiptPage::load()
{
    m_started = true;
    // The page can be destroyed while a request is under way, and the coroutine would then resume
    // with a dangling `this`. The QPointer turns null in that case, so it has to be tested after
    // each co_await before any member is used.
    const QPointer<PaymentReceiptPage> self(this);
    const qint64 id = m_paymentId;
    const RetailResult<QJsonObject> r = co_await m_calls.payment(id);
    if (!self) {
        co_return;
    }
    m_loading = false;
    if (!r.ok()) {
        const QString msg = r.msg().value_or(QString());
        // A missing payment is recognised by the words of the message, in any letter case. It gets
        // its own text, and LedgerChanges is told, because the list the user came from still holds
        // the old row. Any other failure shows its message unchanged.
        if (msg.contains(QStringLiteral("not found"), Qt::CaseInsensitive)) {
            m_error = QStringLiteral(
                "This payment was changed or deleted after this list was loaded. The list is "
                "refreshing: go back and open it again.");
            LedgerChanges::moved();
        } else {
            m_error = msg;
        }
        rebuild();
        co_return;
    }
    m_receipt = PaymentReceipt(r.data().value_or(QJsonObject()), BusinessCurrencies::home());
    rebuild();
    const QString contactId = m_receipt.contactId();
    // A payment without a contact has no invoices to ask for, and a set of calls may leave
    // openInvoices empty; either way the receipt drawn above is the final view.
    if (contactId.isEmpty() || !m_calls.openInvoices) {
        co_return;
    }
    const RetailResult<QJsonArray> open = co_await m_calls.openInvoices(contactId);
    if (!self || !open.ok()) {
        co_return;
    }
    // The contact's open invoices include ones this payment touched, so its allocations are passed
    // along to leave out those it settled in full.
    m_stillOpen = stillOpenAfter(open.data().value_or(QJsonArray()), m_receipt.allocations());
    rebuild();
}

// Puts up the loading view before the fetch, unlike a bare load(), which leaves the present view
// standing until the answer is in.
QCoro::Task<void> PaymentReceiptPage::reload()
{
    m_loading = true;
    rebuild();
    co_await load();
}

// Called by the edit forms once they have saved a replacement under a new id. The id is taken over
// even when the page is closed, but the fetch is made only for an open page.
void PaymentReceiptPage::replacedBy(qint64 paymentId)
{
    m_paymentId = paymentId;
    if (isOpen()) {
        reload();
    }
}

// Builds the whole view from the page's state and swaps it in for the previous one. Loading takes
// precedence over an error, and an error over the receipt. Widgets inside the view do not survive
// this, so nothing should keep a plain pointer to one across a rebuild.
void PaymentReceiptPage::rebuild()
{
    QWidget* next = nullptr;
    if (m_loading) {
        next = payform::loadingView(QStringLiteral("receipt-loading"));
    } else if (m_error) {
        auto* w = new QWidget;
        auto* col = new QVBoxLayout(w);
        ThemedLabel* text = label(*m_error, Tone::error, 14, 400, QStringLiteral("receipt-error"));
        text->setAlignment(Qt::AlignCenter);
        col->addStretch(1);
        col->addWidget(text);
        col->addStretch(1);
        next = w;
    } else {
        auto* body = new QWidget;
        auto* col = new QVBoxLayout(body);
        col->setContentsMargins(20, 16, 20, 20);
        col->setSpacing(12);
        const QJsonObject& p = payment();
        // One allocation is enough for "Applied", even if part of the money is left over. With 100
        // received and 60 applied the pill reads "Applied", and the 40 shows in the rail as not
        // applied.
        const bool applied = !m_receipt.allocations().isEmpty();

        auto* head = new QHBoxLayout;
        head->addWidget(
            label(m_receipt.title(), Tone::body, 18, 700, QStringLiteral("receipt-title")));
        auto* pill = applied ? new RStatusPill(QStringLiteral("Applied"), RPillKind::paid)
                             : new RStatusPill(QStringLiteral("On account"), RPillKind::partial);
        pill->setObjectName(QStringLiteral("receipt-pill"));
        head->addWidget(pill, 0, Qt::AlignVCenter);
        head->addStretch(1);
        ThemedLabel* name = label(p.value(QStringLiteral("contact_name")).toString(), Tone::body,
                                  20, 600, QStringLiteral("receipt-contact"));
        name->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Limits a long contact name to the height of two lines, plus 4 pixels of slack, so that
        // it cannot push the heading apart.
        name->setMaximumHeight(name->fontMetrics().lineSpacing() * 2 + 4);
        head->addWidget(name);
        col->addLayout(head);

        if (const std::optional<QString> headline = receiptSurchargeHeadline(p)) {
            col->addWidget(label(*headline, Tone::body, 14, 700,
                                 QStringLiteral("receipt-surcharge-headline")));
        }
        auto* sides = new QHBoxLayout;
        sides->setSpacing(16);
        // The document card takes all spare width; the rail has a fixed width and no stretch.
        sides->addWidget(documentCard(), 1);
        sides->addWidget(rail(), 0);
        col->addLayout(sides);
        if (m_calls.showAttachments) {
            AttachmentStrip::Inputs in;
            in.modelType = QStringLiteral("payment");
            in.modelId = m_paymentId;
            in.title = m_receipt.paidOut() ? QStringLiteral("Cheque or remittance")
                                           : QStringLiteral("Remittance or cheque image");
            col->addWidget(new RCard(new AttachmentStrip(in)));
        }
        col->addStretch(1);
        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(body);
        next = scroll;
    }
    payform::swapView(m_root, m_view, next);
}

QWidget* PaymentReceiptPage::depositFact()
{
    const QJsonObject current = m_receipt.depositTo().value(QStringLiteral("current")).toObject();
    const QString name = current.value(QStringLiteral("name")).toString();
    auto* value = new QWidget;
    auto* col = new QVBoxLayout(value);
    col->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    row->addWidget(label(current.isEmpty() || name.isEmpty() ? QStringLiteral("—") : name,
                         Tone::body, 14, 500, QStringLiteral("receipt-deposit-account")));
    const QPointer<PaymentReceiptPage> self(this);
    auto* change = new TapRow([self] {
        if (self) {
            self->changeDepositTo();
        }
    });
    auto* changeRow = new QHBoxLayout(change);
    changeRow->setContentsMargins(0, 0, 0, 0);
    changeRow->addWidget(label(QStringLiteral("<u>Change</u>"), Tone::accent, 13, 500));
    change->setObjectName(QStringLiteral("receipt-deposit-change"));
    change->setEnabled(!m_busy);
    row->addWidget(change);
    row->addStretch(1);
    col->addLayout(row);
    QStringList refs;
    for (const QJsonObject& d : m_receipt.deposits()) {
        // QJsonValue::toString gives empty text for a number. Going through QVariant keeps a
        // reference that was sent as a number.
        refs.append(d.value(QStringLiteral("ref_no")).toVariant().toString());
    }
    if (!refs.isEmpty()) {
        col->addWidget(label(QStringLiteral("On deposit ") + refs.join(QStringLiteral(", ")),
                             Tone::muted, 12, 400, QStringLiteral("receipt-on-deposit")));
    }
    return fact(m_receipt.paidOut() ? QStringLiteral("Payment account")
                                    : QStringLiteral("Deposit to"),
                value);
}

QWidget* PaymentReceiptPage::documentCard()
{
    const QJsonObject& p = payment();
    auto* w = new QWidget;
    auto* col = new QVBoxLayout(w);
    col->setSpacing(10);

    auto* facts = new QHBoxLayout;
    facts->addWidget(
        fact(QStringLiteral("Received"), label(p.contains(QStringLiteral("paid_on"))
                                                   ? dateText(p.value(QStringLiteral("paid_on")))
                                                   : QStringLiteral("—"))));
    facts->addWidget(fact(QStringLiteral("Method"), label(m_receipt.methodLabel())));
    // The account, with its Change link, appears only if the record marks deposit_to as available.
    // That makes this the sole gate to changeDepositTo on the page.
    if (m_receipt.depositTo().value(QStringLiteral("available")).toBool()) {
        facts->addWidget(depositFact());
    }
    // Reads a field as text whether it was sent as a string or a number; a missing or null field
    // gives empty text. It holds `p` by reference, so it must not be kept in a callback that runs
    // after this method returns.
    const auto textAt = [&p](const char* key) {
        return p.value(QLatin1String(key)).toVariant().toString();
    };
    const QString cheque = textAt("cheque_number");
    const QString card = textAt("card_transaction_number");
    const QString txn = textAt("transaction_no");
    if (!textAt("reference").trimmed().isEmpty()) {
        facts->addWidget(fact(QStringLiteral("Reference"), label(textAt("reference"))));
    }
    if (!cheque.trimmed().isEmpty()) {
        facts->addWidget(fact(QStringLiteral("Cheque no."), label(cheque)));
    }
    if (!card.trimmed().isEmpty()) {
        facts->addWidget(fact(QStringLiteral("Card ref"), label(card)));
    }
    // The plain transaction number is a fallback, shown only when there is neither a cheque number
    // nor a card reference. A payment with cheque number 1042 shows that alone, whatever its
    // transaction number is.
    if (!txn.trimmed().isEmpty() && cheque.trimmed().isEmpty() && card.trimmed().isEmpty()) {
        facts->addWidget(fact(QStringLiteral("Transaction no."), label(txn)));
    }
    facts->addStretch(1);
    col->addLayout(facts);

    const QList<QJsonObject> split = m_receipt.splitWith();
    if (!split.isEmpty()) {
        auto* line = new QHBoxLayout;
        line->addWidget(label(QStringLiteral("Paid together with"), Tone::muted));
        const QPointer<PaymentReceiptPage> self(this);
        for (const QJsonObject& e : split) {
            const bool isReturn = e.value(QStringLiteral("is_return")).toBool();
            const QString name =
                isReturn ? QStringLiteral("Change")
                         : payMethodLabel(e.value(QStringLiteral("method")).toString(), QString());
            const QString text = name + QLatin1Char(' ') +
                                 RetailFmt::money(receiptAmount(e.value(QStringLiteral("amount"))));
            const std::optional<qint64> id = wholeNumber(e.value(QStringLiteral("payment_id")));
            // Each part of a split payment opens its own receipt. An entry without a whole-number
            // payment_id is still listed, but clicking it does nothing.
            auto* link = new TapRow([self, id] {
                if (self && id) {
                    openPaymentReceipt(self, *id);
                }
            });
            auto* l = new QHBoxLayout(link);
            l->setContentsMargins(0, 0, 0, 0);
            l->addWidget(
                label(QStringLiteral("<u>") + text.toHtmlEscaped() + QStringLiteral("</u>"),
                      Tone::accent));
            link->setEnabled(!m_busy);
            line->addWidget(link);
        }
        line->addStretch(1);
        col->addLayout(line);
    }
    if (!textAt("note").trimmed().isEmpty()) {
        col->addWidget(label(textAt("note"), Tone::muted));
    }
    col->addWidget(label(QStringLiteral("WHAT THIS SETTLED"), Tone::muted, 11, 700));

    const QList<QJsonObject> allocations = m_receipt.allocations();
    const QPointer<PaymentReceiptPage> self(this);
    // Heads, rows and totals all pass through this one helper with the stretches 3, 2, 2, 2. Each
    // is a separate layout, and the shared proportions are what keep the columns roughly in line.
    // Empty widgets fill the columns a row does not use.
    const auto fourColumns = [](QWidget* a, QWidget* b, QWidget* c, QWidget* d) {
        auto* row = new QHBoxLayout;
        row->addWidget(a, 3);
        row->addWidget(b, 2);
        row->addWidget(c, 2, Qt::AlignRight);
        row->addWidget(d, 2, Qt::AlignRight);
        return row;
    };
    if (!allocations.isEmpty()) {
        col->addLayout(fourColumns(label(QStringLiteral("DOCUMENT"), Tone::muted, 11, 600),
                                   label(QStringLiteral("DATE"), Tone::muted, 11, 600),
                                   label(QStringLiteral("DOCUMENT TOTAL"), Tone::muted, 11, 600),
                                   label(QStringLiteral("APPLIED"), Tone::muted, 11, 600)));
        for (const QJsonObject& a : allocations) {
            const QJsonValue docId = a.value(QStringLiteral("transaction_id"));
            // The row captures the document's id by value and the page through a QPointer, because
            // the click comes long after this loop and its `a` are gone.
            auto* row = new TapRow([self, docId] {
                if (self) {
                    self->openDocument(docId);
                }
            });
            row->setObjectName(QStringLiteral("receipt-allocation"));
            const QString number = a.value(QStringLiteral("number")).toVariant().toString();
            QString applied = RetailFmt::money(receiptAmount(a.value(QStringLiteral("amount"))));
            if (a.value(QStringLiteral("settled_in_full")).toBool()) {
                applied = QStringLiteral("\u2714 ") + applied;
            }
            auto* inner = fourColumns(
                label(number.isEmpty() ? QStringLiteral("—") : number, Tone::accent, 14, 600),
                label(dateText(a.value(QStringLiteral("date")))),
                label(RetailFmt::money(receiptAmount(a.value(QStringLiteral("document_total"))))),
                label(applied));
            inner->setContentsMargins(0, 0, 0, 0);
            row->setLayout(inner);
            row->setEnabled(!m_busy);
            col->addWidget(row);
        }
        // Amounts are doubles, so a sum that should be zero can leave a tiny remainder. Anything
        // under half a cent is taken as nothing: 0.004 gives no line, 0.01 does. The absolute
        // value lets a negative credit show as well.
        if (std::fabs(m_receipt.credit()) >= 0.005) {
            const QString who = p.value(QStringLiteral("contact_name")).toString();
            col->addLayout(
                fourColumns(label(QStringLiteral("Left as credit for ") +
                                      (who.isEmpty() ? QStringLiteral("the customer") : who),
                                  Tone::body, 14, 400, QStringLiteral("receipt-credit-line")),
                            new QWidget, new QWidget, label(RetailFmt::money(m_receipt.credit()))));
        }
        col->addLayout(fourColumns(
            label(QStringLiteral("TOTAL OF THIS RECEIPT"), Tone::body, 13, 700), new QWidget,
            new QWidget, label(RetailFmt::money(m_receipt.total()), Tone::body, 14, 700)));
        const QJsonValue s = p.value(QStringLiteral("surcharge"));
        if (s.isObject()) {
            const double amount = receiptAmount(s.toObject().value(QStringLiteral("amount")));
            const QJsonValue chargedValue = p.value(QStringLiteral("charged"));
            // The charged amount from the record is used when present. Otherwise it is worked out:
            // a receipt of 200 with a surcharge of 5 gives 200 + 5 = 205. The surcharge comes on
            // top of the receipt's total and is not part of it.
            const double charged = chargedValue.isNull() || chargedValue.isUndefined()
                                       ? m_receipt.total() + amount
                                       : receiptAmount(chargedValue);
            col->addLayout(fourColumns(
                label(QStringLiteral("Card surcharge — General Journal ") +
                      s.toObject().value(QStringLiteral("ref_no")).toVariant().toString()),
                new QWidget, new QWidget, label(RetailFmt::money(amount))));
            col->addLayout(fourColumns(
                label(QStringLiteral("CHARGED TO THE CARD"), Tone::body, 13, 700), new QWidget,
                new QWidget, label(RetailFmt::money(charged), Tone::body, 14, 700)));
        }
    } else {
        col->addWidget(label(QStringLiteral("Taken on account — not set against any document yet. "
                                            "It sits as a credit until it is applied."),
                             Tone::body, 14, 400, QStringLiteral("receipt-on-account")));
    }
    // Stays empty until the second request of load() has answered, so this block is absent from
    // the first drawing and may appear a moment later.
    if (!m_stillOpen.isEmpty()) {
        col->addWidget(label(QStringLiteral("STILL OPEN FOR THIS CUSTOMER"), Tone::muted, 11, 700));
        for (const QJsonObject& inv : m_stillOpen) {
            QString number = inv.value(QStringLiteral("invoice_no")).toVariant().toString();
            // An invoice without an invoice number is shown under its reference number, and under
            // a dash if it has neither.
            if (number.isEmpty()) {
                number = inv.value(QStringLiteral("ref_no")).toVariant().toString();
            }
            const double total = receiptAmount(inv.value(QStringLiteral("final_total")));
            // What is owed is the invoice total less what has been paid on it. A total of 100 with
            // 30 paid gives 70 due, in the error colour; with 120 paid it gives -20, shown as 20
            // in credit in the success colour. The small margin below zero keeps a rounding
            // remainder from being called a credit.
            const double due = total - PaymentReceipt::paidOn(inv);
            const bool owes = due >= -0.005;
            const QJsonValue docId = inv.value(QStringLiteral("id"));
            auto* row = new TapRow([self, docId] {
                if (self) {
                    self->openDocument(docId);
                }
            });
            row->setObjectName(QStringLiteral("receipt-open-invoice"));
            auto* inner =
                fourColumns(label(number.isEmpty() ? QStringLiteral("—") : number, Tone::accent),
                            label(dateText(inv.value(QStringLiteral("transaction_date")))),
                            label(RetailFmt::money(total)),
                            label(owes ? RetailFmt::money(due) + QStringLiteral(" due")
                                       : RetailFmt::money(-due) + QStringLiteral(" in credit"),
                                  owes ? Tone::error : Tone::success, 14, 500,
                                  QStringLiteral("receipt-open-due")));
            inner->setContentsMargins(0, 0, 0, 0);
            row->setLayout(inner);
            row->setEnabled(!m_busy);
            col->addWidget(row);
        }
    }
    return new RCard(w);
}

// Builds the right-hand column: the amount with what it was set against, the three figures, and
// the actions. Its applied figure is summed from the same allocations the document card lists, so
// the two sides agree.
QWidget* PaymentReceiptPage::rail()
{
    const QList<QJsonObject> allocations = m_receipt.allocations();
    const double received = m_receipt.total();
    const double applied = PaymentReceipt::applied(allocations);
    auto* w = new QWidget;
    w->setFixedWidth(300);
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);

    auto* receivedBox = new QWidget;
    auto* rc = new QVBoxLayout(receivedBox);
    rc->addWidget(label(QStringLiteral("RECEIVED"), Tone::muted, 11, 700));
    rc->addWidget(label(RetailFmt::money(received), Tone::success, 24, 700));
    const qsizetype n = allocations.size();
    QString against = n == 0   ? QStringLiteral("Not applied to anything yet")
                      : n == 1 ? QStringLiteral("against 1 document")
                               : QStringLiteral("against %1 documents").arg(n);
    // Added only when something was applied. With no allocations the whole amount is unapplied,
    // and the text already says so.
    if (n >= 1 && std::fabs(m_receipt.credit()) >= 0.005) {
        against += QStringLiteral(", ") + RetailFmt::money(m_receipt.credit()) +
                   QStringLiteral(" left as credit");
    }
    rc->addWidget(label(against, Tone::muted, 13, 400, QStringLiteral("receipt-against")));
    col->addWidget(new RCard(receivedBox));

    auto* figures = new QWidget;
    auto* fc = new QVBoxLayout(figures);
    fc->addWidget(label(QStringLiteral("AMOUNT FOR SELECTED DOCUMENTS"), Tone::muted, 11, 700));
    const auto railRow = [fc](const QString& name, double amount, Tone tone, const QString& key) {
        auto* row = new QHBoxLayout;
        row->addWidget(label(name));
        row->addStretch(1);
        row->addWidget(label(RetailFmt::money(amount), tone, 14, 600, key));
        fc->addLayout(row);
    };
    railRow(QStringLiteral("Received"), received, Tone::body,
            QStringLiteral("receipt-rail-received"));
    railRow(QStringLiteral("Applied"), applied, Tone::body, QStringLiteral("receipt-rail-applied"));
    // With 250 received and 200 applied this gives 50, in amber to draw the eye. A difference
    // under half a cent is only a rounding remainder and stays muted.
    const double notApplied = received - applied;
    railRow(QStringLiteral("Not applied"), notApplied,
            std::fabs(notApplied) >= 0.005 ? Tone::amber : Tone::muted,
            QStringLiteral("receipt-rail-not-applied"));
    col->addWidget(new RCard(figures));
    col->addWidget(actionsCard());
    col->addStretch(1);
    return w;
}

QWidget* PaymentReceiptPage::actionsCard()
{
    auto* w = new QWidget;
    auto* col = new QVBoxLayout(w);
    // The cheque section needs both a cheque object in the record and an installed section. That
    // section may still return null for this page, in which case nothing is added.
    if (payment().value(QStringLiteral("cheque")).isObject() && chequeSection()) {
        if (QWidget* cheque = chequeSection()(this)) {
            col->addWidget(cheque);
        }
    }
    const QPointer<PaymentReceiptPage> self(this);
    // Gives every action the same handling: disabled while a request runs, and named by `key`. The
    // callbacks passed in hold the page through `self`, since the button may outlast it for a
    // moment.
    const auto button = [this, col](const QString& text, const QString& icon, bool danger,
                                    const QString& key, std::function<void()> run) {
        auto* b = new RButton(text, std::move(run), icon, RButton::Style{false, danger, false});
        b->setObjectName(key);
        b->setEnabled(!m_busy);
        col->addWidget(b);
    };
    QString help;
    // Both edit routes give their button the same text and object name, so only the callback
    // decides which form opens. The delete button below is added whatever route applies.
    if (m_receipt.editsInReceivePayments()) {
        button(QStringLiteral("Edit payment…"), QStringLiteral("edit"), false,
               QStringLiteral("receipt-edit"), [self] {
                   if (self) {
                       self->editInReceivePayments();
                   }
               });
        help = QStringLiteral("Edit opens Receive Payments with this payment: change the invoices "
                              "it pays, the amount, date, method, reference or card surcharge, "
                              "and save to replace it.");
    } else if (m_receipt.editsInPayBills()) {
        button(QStringLiteral("Edit payment…"), QStringLiteral("edit"), false,
               QStringLiteral("receipt-edit"), [self] {
                   if (self) {
                       self->editInPayBills();
                   }
               });
        help = QStringLiteral("Edit opens Pay Bills with this payment: change the bills it pays, "
                              "the amounts, date, method, account or cheque number, and save to "
                              "replace it under the same number.");
    } else if (m_receipt.editable()) {
        help = QStringLiteral("Edit changes the amount, date, method or reference; the document "
                              "and its balance follow. Moving it to a different document is "
                              "Delete and record it again.");
    } else {
        help = QStringLiteral("This payment covers several documents or was left on account: to "
                              "change its amount, delete it and record it again in Receive "
                              "Payments, which asks which documents it pays.");
    }
    button(QStringLiteral("Delete receipt…"), QStringLiteral("delete"), true,
           QStringLiteral("receipt-delete"), [self] {
               if (self) {
                   self->deleteReceipt();
               }
           });
    col->addWidget(label(help, Tone::muted, 12, 400, QStringLiteral("receipt-edit-help")));
    return new RCard(w);
}

// Ignores an id that is not a whole number, and any click while a request is running. The call in
// the last line needs its leading "::", because inside this class the plain name finds this method
// and hides the free function.
void PaymentReceiptPage::openDocument(const QJsonValue& id)
{
    const std::optional<qint64> docId = wholeNumber(id);
    if (!docId || m_openingDocument || m_busy) {
        return;
    }
    m_openingDocument = true;
    ::openDocument(this, *docId);
}

void PaymentReceiptPage::leavePage()
{
    payform::leaveForm(this);
}

// Asks for the right to edit before the form opens, then hands it the contact and the whole record
// so that it can replace this payment. Nothing is changed here; the new id comes back through
// onReplaced.
void PaymentReceiptPage::editInReceivePayments()
{
    const QPointer<PaymentReceiptPage> self(this);
    // The page is passed as a parameter and not captured. A coroutine copies its parameters into
    // its own frame, whereas captures live in the lambda object, a temporary that is gone once
    // this statement ends, while the coroutine may still be waiting.
    [](QPointer<PaymentReceiptPage> self) -> QCoro::Task<void> {
        const QPointer<QWidget> context(self.data());
        const QString subTab = QStringLiteral("payments_list");
        const QString action = QStringLiteral("edit");
        const bool ok = co_await self->m_calls.ensureRight(context, subTab, action);
        if (!ok || !self) {
            co_return;
        }
        ReceivePaymentParams params;
        params.contactId = self->m_receipt.contactId();
        params.contactName = self->payment().value(QStringLiteral("contact_name")).toString();
        params.receipt = self->payment();
        // The form may save after this page has gone, so the callback holds a QPointer and tests
        // it before use.
        params.onReplaced = [self](qint64 id) {
            if (self) {
                self->replacedBy(id);
            }
        };
        payform::openFormPage(self, ReceivePaymentPage::page(params), nullptr);
    }(self);
}

// Follows the same steps as editInReceivePayments, with the same right asked for, but opens the
// form for bills and hands over the record as `payment`. A change to the flow of one usually
// belongs in the other too.
void PaymentReceiptPage::editInPayBills()
{
    const QPointer<PaymentReceiptPage> self(this);
    [](QPointer<PaymentReceiptPage> self) -> QCoro::Task<void> {
        const QPointer<QWidget> context(self.data());
        const QString subTab = QStringLiteral("payments_list");
        const QString action = QStringLiteral("edit");
        const bool ok = co_await self->m_calls.ensureRight(context, subTab, action);
        if (!ok || !self) {
            co_return;
        }
        PayBillsParams params;
        params.contactId = self->m_receipt.contactId();
        params.contactName = self->payment().value(QStringLiteral("contact_name")).toString();
        params.payment = self->payment();
        params.onReplaced = [self](qint64 id) {
            if (self) {
                self->replacedBy(id);
            }
        };
        payform::openFormPage(self, PayBillsPage::page(params), nullptr);
    }(self);
}

// Asks for the right, states what will happen, lets the user choose between void and delete, then
// sends one request per row of the receipt. The page is left only if every row went through;
// otherwise it stays and is read again.
QCoro::Task<void> PaymentReceiptPage::deleteReceipt()
{
    const QPointer<PaymentReceiptPage> self(this);
    const QPointer<QWidget> context(this);
    const QString subTab = QStringLiteral("payments_list");
    const QString action = QStringLiteral("delete");
    const bool allowed = co_await m_calls.ensureRight(context, subTab, action);
    if (!allowed || !self) {
        co_return;
    }
    // Copied now because the record can be replaced during the waits below, and the closing
    // message should name the same receipt as the question did.
    const QString title = m_receipt.title();
    QStringList lines;
    // Has to remain the first line: the dialog sets it in bold by its position and opening words.
    if (!m_receipt.deposits().isEmpty()) {
        lines.append(QStringLiteral("This transaction has been deposited. If you delete it, the "
                                    "deposit will be affected."));
    }
    const qsizetype n = m_receipt.allocations().size();
    if (n == 0) {
        lines.append(QStringLiteral(
            "The credit it left is removed, and the money is removed from the books."));
    } else if (n == 1) {
        lines.append(QStringLiteral("The document it settled goes back to unpaid, and the money is "
                                    "removed from the books."));
    } else {
        lines.append(QStringLiteral("All %1 documents it settled go back to what they owed, and "
                                    "the money is removed from the books. This is the whole "
                                    "receipt, not one line of it.")
                         .arg(n));
    }
    // With no allocations the first sentence has already covered the credit. For a receipt of 100
    // with 90 set against two documents, the text speaks of all 2 documents and then of the 10
    // left as credit.
    if (n >= 1 && std::fabs(m_receipt.credit()) >= 0.005) {
        lines.append(QStringLiteral("The ") + RetailFmt::money(m_receipt.credit()) +
                     QStringLiteral(" it left as credit is removed with it."));
    }
    const QString dialogTitle = QStringLiteral("Void or delete ") + title + QStringLiteral("?");
    const QString choice = co_await m_calls.askVoidOrDelete(context, dialogTitle, lines);
    if (!self || choice.isEmpty()) {
        co_return;
    }
    // Only the exact word "void" voids. Any other non-empty answer deletes, so a replacement for
    // askVoidOrDelete has to return the same words.
    const bool voiding = choice == QStringLiteral("void");
    // Rebuilds the page with its buttons and rows disabled, so that no second action can start
    // from them while the rows are being worked through.
    setBusy(true);
    std::optional<QString> failure;
    const QStringList rows = receiptRowIds(payment());
    // The rows are sent one after another and the loop stops at the first failure; rows already
    // done are not restored. With rows 11, 12 and 13 and a failure at 12, row 11 is gone, 13 is
    // untouched, and the page is fetched again to show what is left.
    for (const QString& row : rows) {
        bool ok = false;
        const qint64 id = row.toLongLong(&ok);
        RetailResult<bool> r;
        if (!ok || id <= 0) {
            // Only a real row id is ever sent.
            r = RetailResult<bool>::failure(QStringLiteral("That payment could not be changed."));
        } else if (voiding) {
            r = co_await m_calls.voidRow(id);
        } else {
            r = co_await m_calls.deleteRow(row);
        }
        if (!self) {
            co_return;
        }
        const QString msg = r.msg().value_or(QString());
        // A row reported as already gone counts as done, since the aim is reached, and the loop
        // goes on to the next. This rests on the words of the message, in any letter case.
        if (!r.ok() && !msg.contains(QStringLiteral("no longer exists"), Qt::CaseInsensitive)) {
            failure = msg;
            break;
        }
    }
    // Comes before the outcome is dealt with, so that the controls work again on the failure path,
    // where the page stays open.
    setBusy(false);
    if (!failure) {
        toast(title + (voiding ? QStringLiteral(" voided.") : QStringLiteral(" deleted.")));
        leavePage();
        co_return;
    }
    toast(*failure, true);
    // Fetched again because some rows may have changed before the failure, which leaves the
    // receipt on screen out of date.
    load();
}

// Asks for the right to edit, lets the user pick an account, and sends the change, at first
// without confirmation. Only if the answer is status 409 is the user asked and the same request
// repeated as confirmed.
QCoro::Task<void> PaymentReceiptPage::changeDepositTo()
{
    const QPointer<PaymentReceiptPage> self(this);
    const QPointer<QWidget> context(this);
    const QString subTab = QStringLiteral("payments_list");
    const QString action = QStringLiteral("edit");
    const bool allowed = co_await m_calls.ensureRight(context, subTab, action);
    if (!allowed || !self) {
        co_return;
    }
    const QJsonObject current = m_receipt.depositTo().value(QStringLiteral("current")).toObject();
    const std::optional<qint64> currentId = wholeNumber(current.value(QStringLiteral("id")));
    const bool paidOut = m_receipt.paidOut();
    const std::optional<qint64> chosen = co_await m_calls.pickAccount(context, paidOut, currentId);
    if (!self || !chosen) {
        co_return;
    }
    const QList<QJsonObject> allocations = m_receipt.allocations();
    // The request names a single row: the first allocation's own payment row, or the record's id
    // when the payment is on account. If the first allocation has payment_id 31, then 31 is sent
    // and not the record's id. Without a usable id the method ends before any request.
    const std::optional<qint64> row = wholeNumber(
        allocations.isEmpty() ? payment().value(QStringLiteral("id"))
                              : allocations.first().value(QStringLiteral("payment_id")));
    if (!row || *row <= 0) {
        co_return;
    }
    const qint64 rowId = *row;
    const qint64 accountId = *chosen;
    setBusy(true);
    const bool unconfirmed = false;
    const bool confirm = true;
    RetailResult<QJsonObject> r = co_await m_calls.changeDepositTo(rowId, accountId, unconfirmed);
    if (!self) {
        co_return;
    }
    // Status 409 is taken to mean that the payment is already on a deposit. The page is released
    // while the question is open and made busy again for the second request. A second 409 is not
    // asked about again; it ends as an error message like any other failure.
    if (!r.ok() && r.status() == 409) {
        setBusy(false);
        const bool confirmed = co_await m_calls.confirmDeposited(context);
        if (!self || !confirmed) {
            co_return;
        }
        setBusy(true);
        r = co_await m_calls.changeDepositTo(rowId, accountId, confirm);
        if (!self) {
            co_return;
        }
    }
    setBusy(false);
    if (!r.ok()) {
        toast(r.msg().value_or(QString()), true);
        co_return;
    }
    // Read only after the failure branch has returned, because data() is dereferenced without a
    // test. The message from the answer is preferred, with "Saved." when it is empty.
    const QString msg = r.data()->value(QStringLiteral("msg")).toString();
    toast(msg.isEmpty() ? QStringLiteral("Saved.") : msg);
    // The new account is not written into the record held here; fetching the payment again is what
    // brings it onto the page.
    reload();
}
