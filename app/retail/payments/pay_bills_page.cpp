/*
 * Draws the form that pays a supplier's bills or edits such a payment, and carries the user's
 * input to the state and the posting. A handler writes the input into PayBillsState and, where
 * other figures depend on it, asks for a redraw. Drawing has two halves: buildView() makes the
 * widgets and records them in m_ui, and refreshFigures() writes the state's values into them.
 * Paying takes an input from the state and hands it to PayBillsPosting. Slow reads run as
 * coroutines that may finish after the page is closed, so they check before going on.
 */
#include "retail/payments/pay_bills_page.h"

#include "retail/nav/retail_nav.h"
#include "retail/payments/pay_bills_posting.h"
#include "retail/payments/payment_form_parts.h"
#include "retail/services/attachment_pending.h"
#include "retail/services/retail_fmt.h"
#include "retail/widgets/attachment_strip.h"
#include "retail/widgets/deposit_to_field.h"
#include "retail/widgets/escape_steps.h"
#include "retail/widgets/f9_saves_form.h"
#include "retail/widgets/r_date_field.h"
#include "retail/widgets/r_kit_style.h"
#include "retail/widgets/r_widgets.h"
#include "utils/money.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QScrollArea>
#include <QVBoxLayout>

#include <chrono>

using namespace payform;

namespace {

constexpr double kCent = 0.004;
// Column widths of the bills card, so the headings sit over the rows.
constexpr int kTickWidth = 26;
constexpr int kDateWidth = 100;
constexpr int kMoneyWidth = 110;
constexpr int kDiscWidth = 90;
constexpr int kPayWidth = 120;

// The C locale keeps the month names in English whatever the system is set to; a bill without a
// valid date shows a dash.
QString billDate(const QDateTime& d)
{
    return d.isValid() ? QLocale::c().toString(d.date(), QStringLiteral("MMM d, yyyy"))
                       : QStringLiteral("\u2014");
}

QString twoDecimals(double v)
{
    return money::wire(v);
}

// The label of a supplier credit by its kind.
QString creditLabel(const QJsonObject& credit)
{
    const QString kind = openrow::text(credit.value(QStringLiteral("kind")));
    const QJsonValue ref = credit.value(QStringLiteral("ref_no"));
    if (kind == QLatin1String("journal")) {
        return journalBillRef(ref);
    }
    if (kind == QLatin1String("overpaid_bill")) {
        return (QStringLiteral("Overpaid bill ") + openrow::text(ref)).trimmed();
    }
    const QString text = openrow::text(ref);
    return text.isEmpty() ? QStringLiteral("Debit note") : text;
}

// What is left on the credit, or its full total when the row carries no remaining. A remaining of
// 0 is a real answer and stays 0; only a missing or null one falls back to final_total.
double creditAmount(const QJsonObject& credit)
{
    const QJsonValue remaining = credit.value(QStringLiteral("remaining"));
    return openrow::number(remaining.isUndefined() || remaining.isNull()
                               ? credit.value(QStringLiteral("final_total"))
                               : remaining);
}

// Returns the label it was given, so a cell can be sized inside the call that adds it to a row.
QLabel* fixed(QLabel* l, int width, Qt::Alignment align = Qt::AlignLeft)
{
    l->setFixedWidth(width);
    l->setAlignment(align | Qt::AlignVCenter);
    return l;
}

} // namespace

QString payBillsTitle(const QString& contactName)
{
    return QStringLiteral("Pay Bills \u00b7 ") + contactName;
}

// The widgets that outlive a redraw: the text fields keep the user's cursor and focus.
struct PayBillsPage::Ui {
    QLabel* owed = nullptr;
    QLineEdit* amount = nullptr;
    RDateField* date = nullptr;
    QLineEdit* rate = nullptr;
    DepositToField* paidFrom = nullptr;
    QLabel* referenceCaption = nullptr;
    QLineEdit* reference = nullptr;
    QCheckBox* toBePrinted = nullptr;
    QLineEdit* memo = nullptr;
    QWidget* methods = nullptr;
    QPushButton* selectAll = nullptr;
    // The parts of one bill's row that refreshFigures() writes to. The bill is kept by id and
    // looked up again at each refresh, so no pointer into the state's list is held. fxLine is null
    // for a home-currency bill, and discount is null when the grid has no discount column.
    struct RowUi {
        qint64 id = 0;
        QFrame* frame = nullptr;
        QCheckBox* tick = nullptr;
        QLabel* fxLine = nullptr;
        QLabel* discount = nullptr;
        QLineEdit* pay = nullptr;
    };
    QList<RowUi> rows;
    // Boxes are paired with the bill or credit id they stand for, so a refresh can set each one
    // from the state.
    QList<std::pair<qint64, QCheckBox*>> discountTicks;
    QList<std::pair<QString, QCheckBox*>> creditTicks;
    QLabel* creditsTotal = nullptr;
    QWidget* footer = nullptr;
    AttachButton* attach = nullptr;
};

PayBillsPage::PayBillsPage(PayBillsParams params, PayBillsReads reads, QWidget* parent)
    : PaymentFormPage(parent), m_params(std::move(params)), m_ui(std::make_unique<Ui>())
{
    setObjectName(QStringLiteral("pay-bills-page"));
    // The constructor argument was moved into m_params by the initializer list, so from here on
    // only m_params may be read.
    m_state = new PayBillsState(m_params.contactId, m_params.contactName, m_params.payment,
                                std::move(reads), this);
    // The host collects the callbacks of the page and of the state before it is moved into the
    // posting. Nothing may be bound to this local afterwards, as it has been moved from.
    PayBillsHost host;
    installHost(host);
    bindHostToState(host, m_state);
    m_posting = std::make_unique<PayBillsPosting>(std::move(host));

    m_f9 = new F9SavesForm(this, [this] { saveFromF9(); });
    m_unsaved = new RUnsavedWork(this);
    // The guarded pointer makes the check answer false once the state is deleted, instead of
    // reading a dead object.
    const QPointer<PayBillsState> state(m_state);
    m_unsaved->watchUnsavedWork([state] { return state && state->hasUnsavedWork(); });

    // Connected before start() below, so a change announced during the first load already redraws
    // the page.
    connect(m_state, &PayBillsState::changed, this, [this] { rebuild(); });
    rebuild();
    // The form starts on creation, so a page built off screen (tests, a window) loads too.
    m_state->start();
}

// The state is a child of the page, so Qt deletes it only after this body has run and members such
// as m_ui are gone. Closing it here ends its work while the page is still whole, and m_gone is set
// first so that isOpen() already answers false to whatever close() sets off.
PayBillsPage::~PayBillsPage()
{
    m_gone = true;
    m_state->close();
}

// The factory holds its own copy of the parameters and makes a new page each time it is called. No
// widget exists until then, which is why the title is worked out from the name alone.
RetailDrillPage PayBillsPage::page(PayBillsParams params)
{
    const QString title = payBillsTitle(params.contactName);
    return RetailDrillPage(title, [params]() -> QWidget* { return new PayBillsPage(params); });
}

void PayBillsPage::installHost(PayBillsHost& host)
{
    bindHostToPage(host, this);
}

bool PayBillsPage::isOpen() const
{
    return !m_gone && !m_state->closed();
}

// The key makes the same checks as the footer button and more, since a key press can arrive at any
// moment: during a load, while the posting runs, or when saveKeysReachForm() says the form should
// not have it. With nothing ticked it does nothing and shows no message.
void PayBillsPage::saveFromF9()
{
    if (m_state->busy || m_state->loading || m_state->ticked.isEmpty() || m_posting->busy() ||
        !saveKeysReachForm(this)) {
        return;
    }
    pay().then([] {});
}

// Does not look at the ticks itself; F9 and the footer button each make sure something is ticked
// before calling. The guard matters because a second call could come in while the first is
// suspended.
QCoro::Task<void> PayBillsPage::pay()
{
    if (m_state->busy || m_state->loading || m_posting->busy()) {
        co_return;
    }
    // A named local lives in the coroutine frame until the run has ended, so the posting can use
    // it across its own waits.
    const PayBillsInput input = payBillsInputOf(*m_state);
    auto run = m_posting->pay(input);
    co_await std::move(run);
}

// ---- reactions ----------------------------------------------------------------------------------

void PayBillsPage::amountsChanged()
{
    // Ends the span that the handlers open by setting m_quiet. The order counts: the flag drops
    // first, then the payment amount is brought in line with the bills, and only then is the page
    // redrawn, so one action leads to one redraw with matching figures.
    m_quiet = false;
    m_state->syncAmount();
    rebuild();
}

// Ticking a bill proposes all that is due on it after its discount, replacing whatever stood in
// its amount field. Unticking writes no amount here.
void PayBillsPage::tickBill(qint64 id, bool on)
{
    m_quiet = true;
    const PayBill* bill = m_state->bill(id);
    if (!bill) {
        // amountsChanged() is not reached on this path, so the flag has to be lowered by hand or
        // it would stay up for later changes.
        m_quiet = false;
        return;
    }
    m_state->setTicked(id, on);
    if (on) {
        m_state->setAmount(id, m_state->dueAfterDiscount(*bill));
    }
    amountsChanged();
}

void PayBillsPage::billAmountTyped(qint64 id, const QString& text)
{
    m_quiet = true;
    // The text is stored as typed, not as a parsed number, so that a half-written amount is not
    // rewritten under the cursor. The tick then follows the value: 25 ticks the bill, and going
    // back to 0 unticks it.
    m_state->amounts[id] = text;
    m_state->setTicked(id, PayBillsState::readAmount(text) > kCent);
    amountsChanged();
}

void PayBillsPage::selectAll()
{
    m_quiet = true;
    // Each bill is ticked afresh and set to its full due after discount, so a part amount typed
    // earlier is replaced as well.
    m_state->ticked.clear();
    for (const PayBill& bill : m_state->bills) {
        m_state->setTicked(bill.id, true);
        m_state->setAmount(bill.id, m_state->dueAfterDiscount(bill));
    }
    amountsChanged();
}

// Removes the ticks on bills only; discounts and supplier credits are not touched by this method.
void PayBillsPage::clearSelections()
{
    m_quiet = true;
    m_state->ticked.clear();
    amountsChanged();
}

void PayBillsPage::discountTicked(qint64 id, bool on)
{
    // Looked up before m_quiet is raised, so this early return has no flag to put back.
    const PayBill* bill = m_state->bill(id);
    if (!bill) {
        return;
    }
    m_quiet = true;
    if (on) {
        // An id without an offer gives an empty object here, whose suggested amount reads as 0.
        const QJsonObject offer = m_state->offeredDiscounts.value(id);
        m_state->takeDiscount(id, openrow::number(offer.value(QStringLiteral("suggested"))));
    } else {
        // The bill stays ticked, for all it owes.
        m_state->dropDiscount(id);
        // The discounted amount no longer fits once the discount is gone. A bill owing 100.00 that
        // stood at 98.00 with 2.00 off is set back to 100.00.
        m_state->setAmount(id, bill->owed());
    }
    amountsChanged();
}

void PayBillsPage::creditTicked(const QString& creditId, bool on)
{
    m_quiet = true;
    m_state->setCreditTicked(creditId, on);
    amountsChanged();
}

// A change of method can move the account, drop a fetched cheque number and ask for a new one. The
// account is settled before fillChequeNumber() runs, so the number is sought with the new choice
// in place, and the page is redrawn without waiting for it.
void PayBillsPage::methodPicked(const QString& key)
{
    PayBillsState& s = *m_state;
    s.method = key;
    // The proposed account follows the method only until the user picks one; from then on
    // accountPicked keeps that choice. The last used card account is offered for the "credit"
    // method alone.
    if (s.accounts && !s.accountPicked) {
        const std::optional<qint64> lastUsed =
            key == QLatin1String("credit") ? s.lastCardAccountId : std::nullopt;
        s.accountId = PaymentAccounts::initialFor(*s.accounts, MoneyDirection::paid, key, lastUsed);
    }
    // Only a number that was filled in automatically is cleared. A reference the user typed
    // survives the change of method.
    if (s.chequeAutoFilled && key != QLatin1String("cheque")) {
        s.referenceText.clear();
        s.chequeAutoFilled = false;
    }
    rebuild();
    s.fillChequeNumber().then([] {});
}

void PayBillsPage::accountPicked(qint64 accountId)
{
    m_state->accountId = accountId;
    // Marks the account as the user's own choice, which stops methodPicked() from replacing it.
    m_state->accountPicked = true;
    rebuild();
    m_state->fillChequeNumber().then([] {});
}

void PayBillsPage::toBePrintedTicked(bool on)
{
    m_state->toBePrinted = on;
    if (on) {
        // The reference and its automatic-fill mark go together. If the mark stayed up, a text
        // typed or set later could be taken for a fetched number and cleared.
        m_state->referenceText.clear();
        m_state->chequeAutoFilled = false;
    }
    rebuild();
    m_state->fillChequeNumber().then([] {});
}

void PayBillsPage::referenceTyped(const QString& text)
{
    // A number typed by hand is never replaced by a fetched one.
    m_state->referenceText = text;
    m_state->chequeAutoFilled = false;
}

void PayBillsPage::rateTyped(const QString& text)
{
    m_state->rateText = text;
    // Records that the rate came from the user, and the rate is applied before the redraw so the
    // foreign line of each ticked bill is worked out with it.
    m_state->rateTyped = true;
    m_state->applyFxRate();
    rebuild();
}

// Both the early-payment discounts and the exchange rate are read again after a change of day, one
// after the other. The page is redrawn first, so the new date shows while they load.
void PayBillsPage::dateChanged(const QDateTime& when)
{
    m_state->date = when;
    rebuild();
    const QPointer<PayBillsState> state(m_state);
    // The pointer is passed as a parameter because a coroutine copies its parameters into its
    // frame. A capture would live in the lambda object, which is gone once this statement ends,
    // while the coroutine may still be waiting.
    [](QPointer<PayBillsState> s) -> QCoro::Task<void> {
        if (!s) {
            co_return;
        }
        auto discounts = s->loadDiscounts();
        co_await std::move(discounts);
        // The page may have been closed or deleted during the wait, so the state is checked again
        // before the second read starts.
        if (!s || s->closed()) {
            co_return;
        }
        auto rate = s->loadFxRate();
        co_await std::move(rate);
    }(state)
                                         .then([] {});
}

// For a foreign bill of 100.00 with half of it being paid this reads "USD 100.00 owed · paying USD
// 50.00". The second part needs both a tick and a rate above 0, since without a rate there is
// nothing to convert with. Home-currency bills give an empty line.
QString PayBillsPage::_fxLineFor(const PayBill& bill) const
{
    if (!bill.fx) {
        return QString();
    }
    const QString code = bill.fx->currency;
    QString line =
        code + QStringLiteral(" ") + twoDecimals(bill.fx->foreignDue) + QStringLiteral(" owed");
    if (m_state->isTicked(bill.id) && m_state->fxRate() > 0) {
        line += QStringLiteral(" \u00b7 paying ") + code + QStringLiteral(" ") +
                twoDecimals(bill.foreignFor(m_state->amountOf(bill.id)).value_or(0));
    }
    return line;
}

// ---- drawing ------------------------------------------------------------------------------------

QString PayBillsPage::viewStructure() const
{
    const PayBillsState& s = *m_state;
    if (s.loading) {
        return QStringLiteral("loading");
    }
    if (s.error) {
        // The message is part of the text because errorView() writes it only while building; a
        // different error therefore counts as a different view.
        return QStringLiteral("error:") + *s.error;
    }
    // Parts that do not apply are left as empty strings, so each of these first entries keeps its
    // place.
    QStringList parts{
        QStringLiteral("form"), s.fxCurrency(),
        s.method == QLatin1String("cheque") ? QStringLiteral("cheque") : QStringLiteral("other"),
        s.accounts && s.accounts->showsField(MoneyDirection::paid) ? QStringLiteral("paid-from")
                                                                   : QString(),
        s.discounts.isEmpty() ? QString() : QStringLiteral("discounts")};
    for (const PayBill& bill : s.bills) {
        parts << QString::number(bill.id) +
                     (s.offeredDiscounts.contains(bill.id) ? QStringLiteral("d") : QString());
    }
    // Separates bills from credits. Without it, bills 7 and 9 with no credit would give the same
    // ids as bill 7 with credit 9.
    parts << QStringLiteral("|");
    for (const QJsonObject& c : s.credits) {
        parts << openrow::text(c.value(QStringLiteral("id")));
    }
    for (const PayMethod& m : s.methods) {
        parts << m.key;
    }
    return parts.join(QLatin1Char(','));
}

// True only when the view is the one formView() makes. refreshFigures() uses fields such as
// m_ui->owed and m_ui->amount without a null check, and those exist in that view alone.
bool PayBillsPage::showsForm() const
{
    return !m_state->loading && !m_state->error;
}

void PayBillsPage::buildView()
{
    // Must come before the new view is made: the builders below fill m_ui, and they append to its
    // row and tick lists rather than replacing them.
    resetUi(*m_ui);
    showView(m_state->loading ? loadingView() : m_state->error ? errorView() : formView());
}

QWidget* PayBillsPage::loadingView()
{
    // The prefix is needed, as a bare loadingView would find this method instead of the shared
    // helper.
    return payform::loadingView(QStringLiteral("pb-loading"));
}

QWidget* PayBillsPage::errorView()
{
    auto* w = new QWidget;
    auto* col = new QVBoxLayout(w);
    col->addStretch(1);
    auto* detail = text(m_state->error.value_or(QString()), r_kit::mutedText());
    detail->setObjectName(QStringLiteral("pb-load-error"));
    detail->setWordWrap(true);
    detail->setAlignment(Qt::AlignCenter);
    col->addWidget(detail, 0, Qt::AlignCenter);
    RButton::Options look;
    look.icon = QStringLiteral("refresh");
    // Retrying only asks the state to load again; the view changes when the state reports its
    // change.
    auto* retry = new RButton(
        QStringLiteral("Try again"), [this] { m_state->load().then([] {}); }, look);
    keyed(retry, QStringLiteral("pb-retry"));
    col->addWidget(retry, 0, Qt::AlignCenter);
    col->addStretch(1);
    return w;
}

QWidget* PayBillsPage::formView()
{
    auto* page = new QWidget;
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(10);

    auto* cards = new QWidget;
    auto* col = new QVBoxLayout(cards);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    col->addWidget(_header());
    col->addWidget(_grid());
    // Offers are counted only for bills on the list. _grid() makes the same test for its discount
    // column, so the column and this card appear together.
    bool offered = false;
    for (const PayBill& bill : m_state->bills) {
        offered = offered || m_state->offeredDiscounts.contains(bill.id);
    }
    if (offered) {
        col->addWidget(_discountCard());
    }
    // Supplier credits are left out when an existing payment is edited. For a new payment the
    // section is shown even with no credits, as a line saying so.
    if (!editing()) {
        if (!m_state->credits.isEmpty()) {
            col->addWidget(_creditsCard());
        } else {
            auto* none = new QWidget;
            auto* line = new QHBoxLayout(none);
            line->setContentsMargins(12, 8, 12, 8);
            line->addWidget(caption(QStringLiteral("VENDOR CREDITS")));
            auto* t = text(m_params.contactName +
                               QStringLiteral(" has no open debit notes or credits to apply."),
                           r_kit::mutedText());
            t->setObjectName(QStringLiteral("pb-no-credits"));
            line->addWidget(t, 1);
            col->addWidget(new RCard(none, 0));
        }
    }
    col->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("pb-form-scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(cards);
    outer->addWidget(scroll, 1);

    // The footer bar stays put under the scrolling cards.
    m_ui->footer = new QWidget;
    m_ui->footer->setObjectName(QStringLiteral("pb-footer"));
    outer->addWidget(m_ui->footer);
    return page;
}

QWidget* PayBillsPage::_header()
{
    const PayBillsState& s = *m_state;
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(14, 12, 14, 12);
    col->setSpacing(8);

    auto* titleRow = new QHBoxLayout;
    QString title = QStringLiteral("Pay ") + m_params.contactName;
    if (editing()) {
        const QString ref = openrow::text(m_params.payment->value(QStringLiteral("reference")));
        title =
            QStringLiteral("Edit payment ") + ref + QStringLiteral(" to ") + m_params.contactName;
    }
    auto* name = text(title, r_kit::mainText(), 20, 700);
    name->setObjectName(QStringLiteral("pb-title"));
    titleRow->addWidget(name, 1);
    // Created blank, like the other labels whose text refreshFigures() supplies.
    m_ui->owed = text(QString(), r_kit::mutedText());
    m_ui->owed->setObjectName(QStringLiteral("pb-owed"));
    titleRow->addWidget(m_ui->owed);
    col->addLayout(titleRow);

    auto* fields = new QWidget;
    auto* flow = new FlowLayout(fields, 12, 8);
    m_ui->amount = amountEdit(QStringLiteral("pb-amount"), true);
    m_ui->amount->setAlignment(Qt::AlignRight);
    evenBoxDecoration(m_ui->amount, QStringLiteral("0.00"), RetailFmt::symbol);
    // textEdited fires for the user's typing only, not for setText(), so a refresh that writes
    // this field does not come back here as a new payment amount. The other text fields of the
    // form rely on the same rule.
    connect(m_ui->amount, &QLineEdit::textEdited, this, [this](const QString& t) {
        // The field keeps what was typed; the bills take it oldest first.
        m_state->amountText = t;
        m_state->applyAmount(t);
    });
    connect(m_ui->amount, &QLineEdit::returnPressed, this,
            [this] { m_state->applyAmount(m_ui->amount->text()); });
    flow->addWidget(labelledBox(QStringLiteral("Payment Amount"), m_ui->amount, 180));

    m_ui->date = new RDateField(s.date, [this](const QDateTime& when) { dateChanged(when); });
    m_ui->date->setObjectName(QStringLiteral("pb-date"));
    m_ui->date->setLabel(QStringLiteral("Payment Date"));
    flow->addWidget(m_ui->date);

    const QString code = s.fxCurrency();
    if (!code.isEmpty()) {
        // Exists only when some bill is in a foreign currency, so m_ui->rate has to be tested for
        // null elsewhere. The caption names the direction of the rate: home-currency units for one
        // foreign unit.
        m_ui->rate = amountEdit(QStringLiteral("pb-fx-rate"));
        m_ui->rate->setAlignment(Qt::AlignRight);
        evenBoxDecoration(m_ui->rate);
        connect(m_ui->rate, &QLineEdit::textEdited, this,
                [this](const QString& t) { rateTyped(t); });
        flow->addWidget(labelledBox(QStringLiteral("Exchange rate (") +
                                        RetailFmt::symbol.trimmed() + QStringLiteral(" per 1 ") +
                                        code + QStringLiteral(")"),
                                    m_ui->rate, 200));
    }

    if (s.accounts && s.accounts->showsField(MoneyDirection::paid)) {
        // The accounts and the chosen value are not set here; refreshFigures() passes them in.
        DepositToField::Inputs in;
        in.direction = MoneyDirection::paid;
        in.labelAbove = true;
        in.onChanged = [this](qint64 id) { accountPicked(id); };
        m_ui->paidFrom = new DepositToField(in);
        m_ui->paidFrom->setObjectName(QStringLiteral("pb-paid-from"));
        flow->addWidget(m_ui->paidFrom);
    }

    m_ui->reference = new QLineEdit;
    m_ui->reference->setObjectName(QStringLiteral("pb-ref"));
    evenBoxDecoration(m_ui->reference);
    m_ui->reference->setText(s.referenceText);
    connect(m_ui->reference, &QLineEdit::textEdited, this,
            [this](const QString& t) { referenceTyped(t); });
    // The caption is fixed when the view is built, which is why viewStructure() tells a cheque
    // from the other methods.
    QWidget* refBox =
        labelledBox(s.method == QLatin1String("cheque") ? QStringLiteral("Cheque no.")
                                                        : QStringLiteral("Reference / Auth no."),
                    m_ui->reference, 180);
    flow->addWidget(refBox);

    if (s.method == QLatin1String("cheque")) {
        m_ui->toBePrinted = new QCheckBox(QStringLiteral("To be printed"));
        m_ui->toBePrinted->setObjectName(QStringLiteral("pb-to-be-printed"));
        // clicked is used rather than toggled because setChecked() does not emit it.
        // refreshFigures() can then set boxes from the state without setting off their handlers.
        connect(m_ui->toBePrinted, &QCheckBox::clicked, this,
                [this](bool on) { toBePrintedTicked(on); });
        flow->addWidget(m_ui->toBePrinted);
    }

    m_ui->memo = new QLineEdit;
    m_ui->memo->setObjectName(QStringLiteral("pb-memo"));
    evenBoxDecoration(m_ui->memo);
    // The memo is written only while building, from the text the state keeps, so it survives a new
    // view. Typing in it needs no redraw, as no other figure depends on it.
    m_ui->memo->setText(s.memoText);
    connect(m_ui->memo, &QLineEdit::textEdited, this,
            [this](const QString& t) { m_state->memoText = t; });
    flow->addWidget(labelledBox(QStringLiteral("Memo"), m_ui->memo, 240));
    col->addWidget(fields);

    col->addWidget(caption(QStringLiteral("PAID BY")));
    m_ui->methods = new QWidget;
    col->addWidget(m_ui->methods);
    return new RCard(body, 0);
}

// Lays out the heading and one row per open bill, and records each row in m_ui for later
// refreshes. The discount column is there for all rows or for none, depending on whether a listed
// bill has an offer.
QWidget* PayBillsPage::_grid()
{
    const PayBillsState& s = *m_state;
    bool discColumn = false;
    for (const PayBill& bill : s.bills) {
        discColumn = discColumn || s.offeredDiscounts.contains(bill.id);
    }
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(12, 10, 12, 10);
    col->setSpacing(4);
    auto* titleLine = new QWidget;
    auto* title = new FlowLayout(titleLine, 8, 6);
    title->addWidget(caption(QStringLiteral("BILLS")));
    auto* all = new RButton(
        QStringLiteral("Select All Bills"), [this] { selectAll(); }, QStringLiteral("check"),
        RButton::Style{false, false, false});
    keyed(all, QStringLiteral("pb-select-all"));
    all->setEnabled(!s.bills.isEmpty());
    auto* clear = new RButton(
        QStringLiteral("Clear Selections"), [this] { clearSelections(); },
        QStringLiteral("clear_all"), RButton::Style{false, false, false});
    keyed(clear, QStringLiteral("pb-clear"));
    title->addWidget(all);
    title->addWidget(clear);
    col->addWidget(titleLine);

    // The heading and the bill rows both go through this, so they share the same margins, spacing
    // and order of columns. The label takes the spare width, and a null disc leaves that column
    // out.
    const auto line = [&](QWidget* tick, QWidget* date, QWidget* label, QWidget* owed,
                          QWidget* disc, QWidget* pay) {
        auto* frame = new QFrame;
        auto* row = new QHBoxLayout(frame);
        row->setContentsMargins(4, 2, 4, 2);
        row->setSpacing(12);
        tick->setFixedWidth(kTickWidth);
        row->addWidget(tick);
        row->addWidget(date);
        row->addWidget(label, 1);
        row->addWidget(owed);
        if (disc) {
            row->addWidget(disc);
        }
        row->addWidget(pay);
        return frame;
    };
    const auto head = [](const QString& t, int width, Qt::Alignment align = Qt::AlignLeft) {
        return fixed(caption(t), width, align);
    };
    // The empty widget takes the place of the tick box, so the headings start at the same offset
    // as the cells below.
    col->addWidget(
        line(new QWidget, head(QStringLiteral("Date"), kDateWidth), caption(QStringLiteral("Bill")),
             head(QStringLiteral("Amt. Owed"), kMoneyWidth, Qt::AlignRight),
             discColumn ? head(QStringLiteral("Disc."), kDiscWidth, Qt::AlignRight) : nullptr,
             head(QStringLiteral("Amt. To Pay"), kPayWidth, Qt::AlignRight)));

    // With no bills m_ui->rows stays empty, and the row loop of refreshFigures() has nothing to
    // do.
    if (s.bills.isEmpty()) {
        auto* none =
            text(QStringLiteral("Nothing is owed to ") + m_params.contactName + QStringLiteral("."),
                 r_kit::mutedText());
        none->setObjectName(QStringLiteral("pb-no-bills"));
        none->setAlignment(Qt::AlignCenter);
        col->addWidget(none);
        return new RCard(body, 0);
    }
    for (const PayBill& bill : s.bills) {
        // Copied out because the handlers below outlive this loop; capturing the bill itself would
        // tie them to an element of a list the state may replace.
        const qint64 id = bill.id;
        const QString key = QString::number(id);
        Ui::RowUi ui;
        ui.id = id;
        ui.tick = new QCheckBox;
        ui.tick->setObjectName(QStringLiteral("pb-tick-") + key);
        connect(ui.tick, &QCheckBox::clicked, this, [this, id](bool on) { tickBill(id, on); });
        auto* labelBox = new QWidget;
        auto* labelCol = new QVBoxLayout(labelBox);
        labelCol->setContentsMargins(0, 0, 0, 0);
        labelCol->setSpacing(0);
        auto* label = text(bill.label(), r_kit::mainText(), 13, 600);
        label->setMinimumWidth(40);
        // An ignored width hint lets a long label be cut short instead of pushing the amount
        // columns out of line. The tooltip still shows it in full.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        label->setToolTip(bill.label());
        labelCol->addWidget(label);
        if (bill.fx) {
            ui.fxLine = text(QString(), r_kit::mutedText(), 11);
            ui.fxLine->setObjectName(QStringLiteral("pb-fx-line-") + key);
            labelCol->addWidget(ui.fxLine);
        }
        if (discColumn) {
            ui.discount = fixed(text(QString(), r_kit::bodyText()), kDiscWidth, Qt::AlignRight);
        }
        ui.pay = amountEdit(QStringLiteral("pb-pay-") + key, true);
        ui.pay->setAlignment(Qt::AlignRight);
        ui.pay->setFixedWidth(kPayWidth);
        ui.pay->setText(s.amounts.value(id));
        connect(ui.pay, &QLineEdit::textEdited, this,
                [this, id](const QString& t) { billAmountTyped(id, t); });
        ui.frame =
            line(ui.tick, fixed(text(billDate(bill.date), r_kit::bodyText()), kDateWidth), labelBox,
                 fixed(text(RetailFmt::money(bill.owed()), r_kit::bodyText()), kMoneyWidth,
                       Qt::AlignRight),
                 ui.discount, ui.pay);
        // The name is also the selector in the style sheet that tints a ticked row, so the tint
        // applies to this frame and not to the widgets inside it.
        ui.frame->setObjectName(QStringLiteral("pb-row-") + key);
        col->addWidget(ui.frame);
        m_ui->rows.append(ui);
    }
    return new RCard(body, 0);
}

// Lists one box for each bill with an offer, built from the offer's suggested amount, terms and
// last day. The boxes start unticked; refreshFigures() sets them from the discounts the state
// holds.
QWidget* PayBillsPage::_discountCard()
{
    const PayBillsState& s = *m_state;
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(12, 10, 12, 10);
    col->addWidget(caption(QStringLiteral("EARLY-PAYMENT DISCOUNTS")));
    for (const PayBill& bill : s.bills) {
        if (!s.offeredDiscounts.contains(bill.id)) {
            continue;
        }
        const QJsonObject offer = s.offeredDiscounts.value(bill.id);
        const qint64 id = bill.id;
        auto* tick = new QCheckBox(
            QStringLiteral("Take ") +
            RetailFmt::money(openrow::number(offer.value(QStringLiteral("suggested")))) +
            QStringLiteral(" off ") + bill.label() + QStringLiteral(" \u2014 ") +
            openrow::text(offer.value(QStringLiteral("terms"))) + QStringLiteral(", by ") +
            openrow::text(offer.value(QStringLiteral("discount_until"))));
        tick->setObjectName(QStringLiteral("pb-discount-") + QString::number(id));
        connect(tick, &QCheckBox::clicked, this, [this, id](bool on) { discountTicked(id, on); });
        col->addWidget(tick);
        m_ui->discountTicks.append({id, tick});
    }
    // The account matters only once a discount is taken. Taking the first one changes
    // viewStructure(), which carries a "discounts" entry for this row.
    if (!s.discounts.isEmpty()) {
        auto* row = new QHBoxLayout;
        row->addWidget(text(QStringLiteral("Discount account"), r_kit::bodyText(), 12));
        QComboBox* combo = accountList(
            QStringLiteral("pb-discount-account"), s.discountAccounts, s.discountAccountId,
            [this](std::optional<qint64> id) { m_state->discountAccountId = id; });
        row->addWidget(combo);
        row->addStretch(1);
        col->addLayout(row);
    }
    return new RCard(body, 0);
}

QWidget* PayBillsPage::_creditsCard()
{
    const PayBillsState& s = *m_state;
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(12, 10, 12, 10);
    auto* head = new QHBoxLayout;
    head->addWidget(caption(QStringLiteral("VENDOR CREDITS")));
    head->addStretch(1);
    m_ui->creditsTotal = text(QString(), r_kit::success(), 13, 700);
    m_ui->creditsTotal->setObjectName(QStringLiteral("pb-credits-total"));
    head->addWidget(m_ui->creditsTotal);
    col->addLayout(head);
    for (const QJsonObject& credit : s.credits) {
        // The id is kept as text, the same form in which tickedCredits is searched when the boxes
        // are refreshed.
        const QString id = openrow::text(credit.value(QStringLiteral("id")));
        auto* row = new QHBoxLayout;
        auto* tick = new QCheckBox(creditLabel(credit));
        tick->setObjectName(QStringLiteral("pb-credit-") + id);
        connect(tick, &QCheckBox::clicked, this, [this, id](bool on) { creditTicked(id, on); });
        row->addWidget(tick, 1);
        row->addWidget(text(RetailFmt::money(creditAmount(credit)), r_kit::bodyText()));
        col->addLayout(row);
        m_ui->creditTicks.append({id, tick});
    }
    auto* note = text(QStringLiteral("A ticked credit is set against the ticked bills, oldest "
                                     "first, before any money moves."),
                      r_kit::mutedText(), 12);
    note->setWordWrap(true);
    col->addWidget(note);
    auto* card = new RCard(body, 0);
    card->setObjectName(QStringLiteral("pb-credits"));
    return card;
}

// Writes the state's current values into the widgets of the form view without making new fields,
// so the cursor and focus stay where they are. The method chips and the footer are the exception:
// they are made anew each time, since their look and handlers depend on the state.
void PayBillsPage::refreshFigures()
{
    const PayBillsState& s = *m_state;
    double owed = 0;
    for (const PayBill& bill : s.bills) {
        owed += bill.owed();
    }
    // The sum is rounded once at the end, so adding many binary fractions does not leave a stray
    // part of a cent in the heading.
    m_ui->owed->setText(QStringLiteral("Owed ") + RetailFmt::money(money::roundCents(owed)) +
                        QStringLiteral(" on ") + QString::number(s.bills.size()) +
                        QStringLiteral(" bill(s)"));
    // What a field shows is what the state holds: the handlers store a typed text before anything
    // repaints, so this never fights the user's typing.
    setTextKeepingTyping(m_ui->amount, s.amountText);
    m_ui->date->setValue(s.date);
    if (m_ui->rate) {
        setTextKeepingTyping(m_ui->rate, s.rateText);
    }
    if (m_ui->paidFrom && s.accounts) {
        // The whole set of inputs is given again, with direction, label and callback as in
        // _header(), together with the current accounts and choice.
        DepositToField::Inputs in;
        in.accounts = s.accounts->paymentAccounts;
        in.direction = MoneyDirection::paid;
        in.labelAbove = true;
        in.value = s.accountId;
        in.onChanged = [this](qint64 id) { accountPicked(id); };
        m_ui->paidFrom->setInputs(in);
    }
    // While the cheque is waiting to be printed the reference is locked and shows "To print" in
    // place of a number.
    const bool toPrint = s.chequeToBePrinted();
    setTextKeepingTyping(m_ui->reference, s.referenceText);
    m_ui->reference->setEnabled(!toPrint);
    m_ui->reference->setPlaceholderText(toPrint ? QStringLiteral("To print") : QString());
    if (m_ui->toBePrinted) {
        m_ui->toBePrinted->setChecked(s.toBePrinted);
    }

    auto* chips = new QWidget;
    auto* flow = new FlowLayout(chips, 6, 6);
    for (const PayMethod& m : s.methods) {
        RFilterChip::Fields f;
        f.selected = m.key == s.method;
        // The key is copied into the handler, as m refers to an element of the state's list.
        f.onTap = [this, key = m.key] { methodPicked(key); };
        auto* chip = new RFilterChip(m.label, f);
        chip->setObjectName(QStringLiteral("pb-method-") + m.key);
        chip->setAccessibleName(m.label);
        flow->addWidget(chip);
    }
    fill(m_ui->methods, chips);

    QColor tint = primary();
    tint.setAlphaF(0.08);
    for (Ui::RowUi& ui : m_ui->rows) {
        const PayBill* bill = s.bill(ui.id);
        // The list of bills may have changed since the row was built; such a row is passed over
        // rather than drawn from a null bill.
        if (!bill) {
            continue;
        }
        const bool ticked = s.isTicked(ui.id);
        ui.tick->setChecked(ticked);
        ui.frame->setStyleSheet(
            ticked ? QStringLiteral("#%1{background:rgba(%2,%3,%4,%5);border-radius:6px;}")
                         .arg(ui.frame->objectName())
                         .arg(tint.red())
                         .arg(tint.green())
                         .arg(tint.blue())
                         .arg(tint.alphaF())
                   : QString());
        if (ui.fxLine) {
            ui.fxLine->setText(_fxLineFor(*bill));
        }
        if (ui.discount) {
            const double disc = s.discountOn(ui.id);
            ui.discount->setText(disc > 0 ? RetailFmt::money(disc) : QString());
        }
        setTextKeepingTyping(ui.pay, s.amounts.value(ui.id));
        ui.pay->setStyleSheet(QStringLiteral("color:%1;%2")
                                  .arg((ticked ? primary() : r_kit::mutedText()).name(),
                                       ticked ? QStringLiteral("font-weight:600;") : QString()));
    }
    for (const auto& [id, tick] : m_ui->discountTicks) {
        // The box follows the discount the state holds, not the click: if taking an offer leaves a
        // discount of 0, the box goes back to unticked.
        tick->setChecked(s.discountOn(id) > 0);
    }
    for (const auto& [id, tick] : m_ui->creditTicks) {
        tick->setChecked(s.tickedCredits.contains(id));
    }
    if (m_ui->creditsTotal) {
        m_ui->creditsTotal->setText(s.tickedCredits.isEmpty()
                                        ? QString()
                                        : QStringLiteral("\u2212") +
                                              RetailFmt::money(s.creditTotal()));
    }
    // Drawn last and replaced as a whole. _footer() has finished, and has moved the attach button
    // into the new footer, before fill() touches the old one.
    fill(m_ui->footer, _footer());
}

// One caption with its figure below. The key goes into the object names of both, and strong sets
// the larger, heavier type used for the total to pay.
QWidget* PayBillsPage::_total(const QString& key, const QString& label, double amount, bool strong)
{
    auto* box = new QWidget;
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(2);
    auto* l = text(label.toUpper(), r_kit::mutedText(), 11, 700);
    l->setObjectName(QStringLiteral("pb-total-") + key + QStringLiteral("-label"));
    col->addWidget(l);
    auto* f =
        text(RetailFmt::money(amount), r_kit::mainText(), strong ? 18 : 14, strong ? 800 : 600);
    f->setObjectName(QStringLiteral("pb-total-") + key);
    col->addWidget(f);
    return box;
}

QWidget* PayBillsPage::_footer()
{
    const PayBillsState& s = *m_state;
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(14, 10, 14, 10);
    auto* line = new QWidget;
    col->addWidget(line);
    auto* flow = new FlowLayout(line, 20, 8);
    const double discounts = s.discountTotal();
    const double credits = s.creditTotal();
    // Discounts are added back so that the line shows the bills before any deduction. With 98.00
    // picked and 2.00 in discounts it reads 100.00, and the discount then appears beside it as
    // -2.00.
    flow->addWidget(_total(QStringLiteral("ticked"), QStringLiteral("Bills ticked"),
                           money::roundCents(s.pickedTotal() + discounts)));
    if (discounts > 0) {
        flow->addWidget(
            _total(QStringLiteral("discounts"), QStringLiteral("Discounts"), -discounts));
    }
    if (credits > 0) {
        flow->addWidget(_total(QStringLiteral("credits"), QStringLiteral("Credits"), -credits));
    }
    flow->addWidget(_total(QStringLiteral("cash"), QStringLiteral("Total to pay"), s.cash(), true));

    // The attach button is made once and carried from footer to footer, while the rest of the
    // footer is new at each refresh.
    if (!m_ui->attach) {
        m_ui->attach = new AttachButton(QStringLiteral("payment"), 0,
                                        QStringLiteral("Payment to ") + m_params.contactName,
                                        m_state->attachments());
        m_ui->attach->setObjectName(QStringLiteral("pb-attach"));
    }
    flow->addWidget(m_ui->attach);
    // Changing a widget's parent hides it, so the reused button has to be shown again.
    m_ui->attach->show();

    // While a payment is being sent the button has no handler as well as being disabled, so the
    // page cannot be left through it halfway.
    auto* cancel = new RButton(
        QStringLiteral("Cancel"), s.busy ? std::function<void()>() : [this] { leave(); }, QString(),
        RButton::Style{false, false, false});
    keyed(cancel, QStringLiteral("pb-cancel"));
    cancel->setEnabled(!s.busy);
    flow->addWidget(cancel);

    const QString label =
        s.busy
            ? (editing() ? QStringLiteral("Saving\u2026") : QStringLiteral("Paying\u2026"))
            : (editing() ? QStringLiteral("Save Payment") : QStringLiteral("Pay Selected Bills"));
    // The total to pay is not part of the test: ticked credits may cover the bills, leaving no
    // money to move but still something to record.
    const bool canPay = !s.busy && !s.ticked.isEmpty();
    RButton::Options opts;
    opts.icon = QStringLiteral("check_circle");
    opts.primary = true;
    auto* main = new RButton(label,
                             canPay ? std::function<void()>([this] { pay().then([] {}); })
                                    : std::function<void()>(),
                             opts);
    keyed(main, QStringLiteral("pb-pay"));
    main->setEnabled(canPay);
    flow->addWidget(main);
    return new RCard(body, 0);
}

// Opens the page through the shared form opener, which receives the title and factory from page()
// along with the navigation state to use.
void openPayBills(QWidget* from, PayBillsParams params, RetailNavState* nav)
{
    openFormPage(from, PayBillsPage::page(std::move(params)), nav);
}
