// The purchase editor's money beyond its totals: the foreign-currency row, the settlement card,
// and the actions on a saved bill (pay, payments, freight and duty, labels, void, delete),
// with duplicating and memorizing.
#include "retail/purchases/purchase_editor_screen.h"

#include "retail/inventory/labels_screen.h"
#include "retail/nav/retail_nav.h"
#include "retail/payments/pay_bills_page.h"
#include "retail/payments/payment_form_parts.h"
#include "retail/purchases/bill_money.h"
#include "retail/purchases/purchase_bill_actions.h"
#include "retail/purchases/purchase_document.h"
#include "retail/purchases/purchase_settlement.h"
#include "retail/purchases/retail_purchase_editing.h"
#include "retail/retail_page_windows.h"
#include "retail/sales/retail_checkout.h"
#include "retail/services/ledger_changes.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_fmt.h"
#include "retail/widgets/deposit_to_field.h"
#include "retail/widgets/memorize.h"
#include "retail/widgets/r_confirm.h"
#include "retail/widgets/r_kit_style.h"
#include "retail/widgets/r_widgets.h"
#include "retail/widgets/related_transactions.h"
#include "retail/windows/r_window_manager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <memory>
#include <utility>

namespace {

using Guard = QPointer<PurchaseEditorScreen>;

constexpr double kCounts = 0.005; // an amount counts from half a cent

// Built without a parent: the layout it is added to adopts it. The default scale shrinks the
// label's font by a tenth, so 10 pt becomes 9 pt.
QLabel* moneyNote(const QString& text, const QColor& color, double scale = 0.9)
{
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    QFont f = label->font();
    f.setPointSizeF(f.pointSizeF() * scale);
    label->setFont(f);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    return label;
}

// Passing the host installs the layout on it and makes the host its owner. Margins are zero so
// nested cards line up with their surroundings.
QVBoxLayout* column(QWidget* host, int spacing = 8)
{
    auto* v = new QVBoxLayout(host);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(spacing);
    return v;
}

// Reads an id kept as text. Empty or non-numeric text gives none, which the callers here take as
// "no saved document to act on".
std::optional<qint64> wholeNumber(const QString& text)
{
    bool ok = false;
    const qint64 n = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

// The bill is read again on the first movement of the ledger after "Pay" was pressed, while the
// editor is still there (the Pay Bills form ticks it when it records the payment).
void reloadOnNextLedgerMove(const Guard& self)
{
    // subscribe returns the id after the callback has been built, so the callback reads it through
    // this shared cell, which also outlives the function.
    auto id = std::make_shared<int>(0);
    *id = LedgerChanges::subscribe([self, id] {
        // Taking the id and leaving 0 makes this one-shot: a second movement before the queued
        // unsubscribe runs finds 0 and returns.
        const int subscription = std::exchange(*id, 0);
        if (subscription == 0) {
            return;
        }
        // Not from inside the listener list being called.
        QTimer::singleShot(0, [subscription] { LedgerChanges::unsubscribe(subscription); });
        // The subscription is dropped even if the editor has closed meanwhile; the reload alone
        // depends on it.
        if (self && !self->_gone()) {
            self->_reloadServerBill();
        }
    });
}

// Deletes or voids the bill on screen and leaves the editor when it is gone.
QCoro::Task<void> removeFromScreen(Guard self, purchase_bill_actions::Removal kind)
{
    if (!self || self->_gone()) {
        co_return;
    }
    const QPointer<QWidget> context(self.data());
    // The state is guarded separately from the screen because the two callbacks can be called
    // after long waits, when either may be gone.
    const QPointer<_PurchaseEditorScreenState> state(self->state());
    const auto setBusy = [state](bool on) {
        if (state && !state->_gone()) {
            state->_setState([&] { state->_busy = on; });
        }
    };
    const auto tell = [self](const QString& text, bool error) {
        if (self) {
            self->_toast(text, error);
        }
    };
    // Copied out before the wait, so the removal and its messages keep to the bill that was on
    // screen at the press.
    const QString id = state->_editId();
    const QString ref = state->_refNo.text.trimmed();
    const bool removed =
        co_await purchase_bill_actions::removeSavedBill(context, kind, id, ref, setBusy, tell);
    if (removed && self) {
        self->_closeAfterDelete();
    }
}

} // namespace

// ---- foreign currency ------------------------------------------------------------------------

double PurchaseEditorScreen::_fcFace() const
{
    return purchase_settlement::faceAmount(s->_grand(), s->_fcRate());
}

QWidget* PurchaseEditorScreen::_foreignCurrencyRow()
{
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("pe-fc-row"));
    QVBoxLayout* v = column(box, 6);
    const Guard self(this);
    // An empty _fcCode is what marks the row as closed; there is no separate flag. Opening it
    // fills the code and its field text together, with USD as the starting value.
    if (s->_fcCode.isEmpty()) {
        auto* open = new RButton(
            QStringLiteral("Invoiced in another currency"),
            [self] {
                // The button can fire after the screen is destroyed or once it reports itself
                // gone, so the handlers here test the guard first and then _gone(); the order
                // matters because _gone() is called through the pointer.
                if (self && !self->_gone()) {
                    self->s->_setState([&] {
                        self->s->_fcCode = QStringLiteral("USD");
                        self->s->_fcCodeText.set(QStringLiteral("USD"));
                    });
                }
            },
            RButton::Options{QStringLiteral("money")});
        open->setObjectName(QStringLiteral("pe-fc-open"));
        auto* h = new QHBoxLayout;
        h->addStretch(1);
        h->addWidget(open);
        v->addLayout(h);
        return box;
    }

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* code = new QLineEdit(s->_fcCodeText.text);
    code->setObjectName(QStringLiteral("pe-fc-code"));
    code->setMaxLength(3);
    code->setFixedWidth(78);
    // textEdited fires for the user's typing and not for setText, so refilling the field from
    // state does not loop. Typing "eu " stores "EU " as the field text but "EU" as the code;
    // clearing the field empties the code, which closes the row.
    connect(code, &QLineEdit::textEdited, this, [self](const QString& typed) {
        if (self && !self->_gone()) {
            const QString upper = typed.toUpper();
            self->s->_setState([&] {
                self->s->_fcCodeText.set(upper);
                self->s->_fcCode = upper.trimmed();
            });
        }
    });
    row->addWidget(labelledBox(QStringLiteral("Currency"), code, 78));

    auto* rate = new QLineEdit(s->_fcRateText.text);
    rate->setObjectName(QStringLiteral("pe-fc-rate"));
    rate->setAlignment(Qt::AlignRight);
    rate->setFixedWidth(118);
    rate->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    evenBoxDecoration(rate, {}, RetailFmt::symbol + QStringLiteral(" per 1"));
    // The rate stays as typed text, and goes through _setState so the face amount beside it
    // follows the typing.
    connect(rate, &QLineEdit::textEdited, this, [self](const QString& typed) {
        if (self && !self->_gone()) {
            self->s->_setState([&] { self->s->_fcRateText.set(typed); });
        }
    });
    row->addWidget(labelledBox(QStringLiteral("Rate"), rate, 118));

    QLabel* face = nullptr;
    // The converted amount appears once _fcActive() holds; until then its place is taken by a
    // hint, under the same object name.
    if (s->_fcActive()) {
        face = new QLabel(
            purchase_settlement::faceText(_fcFace(), s->_fcCode, party_words::supplierWordCap()));
    } else {
        face = moneyNote(QStringLiteral("Enter the rate this bill was converted at."),
                         r_kit::faintText());
    }
    face->setObjectName(QStringLiteral("pe-fc-face"));
    face->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(face, 1);

    auto* close = new QToolButton;
    close->setObjectName(QStringLiteral("pe-fc-close"));
    close->setText(QStringLiteral("×"));
    close->setToolTip(QStringLiteral("Not a foreign bill"));
    connect(close, &QToolButton::clicked, this, [self] {
        if (self && !self->_gone()) {
            // The rate goes with the code, so a reopened row starts without an old rate.
            self->s->_setState([&] {
                self->s->_fcCode.clear();
                self->s->_fcCodeText.set(QString());
                self->s->_fcRateText.set(QString());
            });
        }
    });
    row->addWidget(close);
    v->addLayout(row);
    v->addWidget(
        moneyNote(purchase_settlement::currencyNote(RetailFmt::symbol, party_words::supplierWord()),
                  r_kit::mutedText()));
    return box;
}

QCoro::Task<void> PurchaseEditorScreen::_applySupplierCurrency()
{
    const QPointer<_PurchaseEditorScreenState> state(s);
    co_await purchase_settlement::applySupplierCurrency(state);
}

// ---- settlement --------------------------------------------------------------------------------

bool PurchaseEditorScreen::_offerPending() const
{
    return purchase_settlement::offerPending(*s);
}

QWidget* PurchaseEditorScreen::_billSettlementCard()
{
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("pe-settlement"));
    QVBoxLayout* v = column(card);
    const Guard self(this);

    if (_offerPending()) {
        v->addWidget(new RSectionTitle(QStringLiteral("Stock")));
        auto* stock = new QHBoxLayout;
        stock->setSpacing(6);
        const std::pair<QString, QString> choices[] = {
            {QStringLiteral("received"), QStringLiteral("Received — stock in now")},
            {QStringLiteral("pending"), QStringLiteral("Pending")}};
        for (const auto& [key, label] : choices) {
            RChoiceButton::Fields f;
            f.selected = s->_status == key;
            f.onTap = [self, key] {
                if (self && !self->_gone()) {
                    self->s->_setState([&] { self->s->_status = key; });
                }
            };
            auto* choice = new RChoiceButton(label, f);
            choice->setObjectName(QStringLiteral("pe-stock-") + key);
            stock->addWidget(choice);
        }
        stock->addStretch(1);
        v->addLayout(stock);
    }

    v->addWidget(new RSectionTitle(QStringLiteral("Payment")));
    auto* choicesBox = new QWidget;
    auto* flow = new payform::FlowLayout(choicesBox, 6, 6);
    const bool isNew = !_isEdit();
    for (const PayMethod& method :
         purchase_settlement::paymentChoices(s->_payMethods, s->_payMethod, _isEdit())) {
        // Two separate marks: selected is this document's method, pinned is the stored default.
        // One choice may carry both.
        RChoiceButton::Fields f;
        f.selected = method.key == s->_payMethod;
        f.pinned = method.key == s->_defaultPayMethod;
        // Copied for the handlers, which run long after the loop's method reference has ended.
        const QString key = method.key;
        const QString label = method.label;
        f.onTap = [self, key] {
            if (self && !self->_gone()) {
                purchase_settlement::pickPayMethod(*self->s, key);
            }
        };
        // Changing the default by a long press is offered on new documents; on a saved bill the
        // choice has no such gesture.
        if (isNew) {
            f.onLongPress = [self, key, label] {
                if (self && !self->_gone()) {
                    self->_makeDefaultPay(key, label);
                }
            };
        }
        auto* choice = new RChoiceButton(label, f);
        choice->setObjectName(QStringLiteral("pe-pay-") + key);
        flow->addWidget(choice);
    }
    v->addWidget(choicesBox);

    if (s->_showsPayFrom()) {
        DepositToField::Inputs in;
        in.accounts = s->_payAccounts->accountsFor(MoneyDirection::paid);
        in.direction = MoneyDirection::paid;
        in.value = s->_payFromId;
        in.labelAbove = true;
        // The id and _payFromPicked change in one update, so the flag marks the account as picked
        // by hand at the moment it takes effect.
        in.onChanged = [self](qint64 id) {
            if (self && !self->_gone()) {
                self->s->_setState([&] {
                    self->s->_payFromId = id;
                    self->s->_payFromPicked = true;
                });
            }
        };
        auto* from = new DepositToField(in);
        from->setObjectName(QStringLiteral("pe-pay-from"));
        v->addWidget(from);
    }
    if (s->_payMethod == purchase_settlement::kOnCredit) {
        auto* owed =
            moneyNote(QStringLiteral("Saved as owed to the ") + party_words::supplierWord() +
                          QStringLiteral("; it appears in Payables."),
                      r_kit::mutedText());
        owed->setObjectName(QStringLiteral("pe-pay-owed"));
        v->addWidget(owed);
    }
    if (isNew) {
        // payReferenceLabel gives none for methods that take no reference, and then no field is
        // drawn. A saved bill shows none either.
        if (const std::optional<QString> caption = payReferenceLabel(s->_payMethod)) {
            auto* ref = new QLineEdit(s->_payRef.text);
            ref->setObjectName(QStringLiteral("pe-pay-ref"));
            // The reference changes nothing else on screen, so typing does not rebuild the rail.
            connect(ref, &QLineEdit::textEdited, this, [self](const QString& typed) {
                if (self && !self->_gone()) {
                    self->s->_payRef.set(typed);
                }
            });
            v->addWidget(labelledBox(*caption, ref, 300));
        }
    }
    return card;
}

// key and label are taken by value because they are used after the question, when the strings of
// the handler that started this may be gone.
QCoro::Task<void> PurchaseEditorScreen::_makeDefaultPay(QString key, QString label)
{
    const Guard self(this);
    const QString title = purchase_settlement::defaultPayTitle(label);
    const QString text = purchase_settlement::defaultPayText(label);
    const QString confirm = QStringLiteral("Make default");
    const QString cancel = QStringLiteral("Cancel");
    const bool yes = co_await rConfirm(this, title, text, confirm, false, cancel);
    if (!yes || !self || _gone()) {
        co_return;
    }
    const QPointer<_PurchaseEditorScreenState> state(s);
    const std::optional<purchase_settlement::Told> told =
        co_await purchase_settlement::makeDefaultPay(state, key, label);
    if (told && self && !_gone()) {
        _toast(told->text, told->error);
    }
}

QCoro::Task<void> PurchaseEditorScreen::_payThisBill()
{
    const QVariantMap bill = s->_bill();
    const BillMoney money(bill);
    PayBillsParams params;
    params.contactId = purchasedoc::text(bill, QStringLiteral("contact_id"));
    // The saved bill's contact comes first; the supplier chosen in the editor fills in where the
    // bill has no contact id.
    if (params.contactId.isEmpty()) {
        params.contactId = s->_supplierId;
    }
    // BillMoney's name is compared with "—", read here as no name, so the dash does not end up as
    // the contact name in Pay Bills.
    params.contactName =
        money.supplierName() == QStringLiteral("—") ? s->_supplierName : money.supplierName();
    // Subscribed before the form opens, so a payment recorded there cannot slip in ahead of the
    // subscription.
    reloadOnNextLedgerMove(Guard(this));
    openPayBills(this, params, nav());
    // Nothing is awaited here; co_return is what makes the function a coroutine and so yields the
    // Task its signature promises.
    co_return;
}

// ---- saved-bill actions ------------------------------------------------------------------------

double PurchaseEditorScreen::_billPaid() const
{
    return BillMoney(s->_bill()).paid();
}

double PurchaseEditorScreen::_billDue() const
{
    return BillMoney(s->_bill()).due();
}

QWidget* PurchaseEditorScreen::_savedBillActions()
{
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("pe-bill-actions"));
    QVBoxLayout* v = column(card);
    const Guard self(this);
    // due, paid and total come from this one reading of the bill, so the figures on the card agree
    // with each other.
    const BillMoney money(s->_bill());
    const double due = money.due();
    const double paid = money.paid();
    const bool busy = s->_busy;

    auto* balance = new QLabel(RetailFmt::money(due));
    balance->setObjectName(QStringLiteral("pe-bill-balance"));
    QFont big = balance->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.6);
    balance->setFont(big);
    // Red needs more than half a cent owing: 0.01 is red, while 0.00 and a negative balance are
    // green.
    balance->setStyleSheet(QStringLiteral("color: %1;")
                               .arg((due > kCounts ? r_kit::danger() : r_kit::success()).name()));
    v->addWidget(new RSectionTitle(QStringLiteral("BILL BALANCE"), balance));

    // The absolute value lets a negative paid amount show as well; with 40.00 paid on a 100.00
    // bill the line reads as 40.00 paid of 100.00.
    if (std::abs(paid) > kCounts) {
        auto* paidOf = moneyNote(RetailFmt::money(paid) + QStringLiteral(" paid of ") +
                                     RetailFmt::money(money.total()),
                                 r_kit::mutedText());
        paidOf->setObjectName(QStringLiteral("pe-bill-paid"));
        v->addWidget(paidOf);
    }
    const auto action = [self, busy](auto run) -> std::function<void()> {
        if (busy) {
            return {}; // drawn dimmed, and a press does nothing
        }
        // Busy is tested again at the press, because the flag above was copied when the card was
        // built and work may have started since.
        return [self, run] {
            if (self && !self->_gone() && !self->s->_busy) {
                run(self.data());
            }
        };
    };
    if (due > kCounts) {
        auto* pay =
            new RButton(QStringLiteral("Pay ") + RetailFmt::money(due),
                        action([](PurchaseEditorScreen* screen) { screen->_payThisBill(); }),
                        RButton::Options{QStringLiteral("money"), true, false, true});
        pay->setObjectName(QStringLiteral("pe-pay-bill"));
        v->addWidget(pay);
    }

    QList<QWidget*> buttons;
    // The related-transactions button is built on a numeric id, so it is left out when the id text
    // does not read.
    if (const std::optional<qint64> id = wholeNumber(s->_editId())) {
        auto* payments = new RelatedTransactionsButton(*id, true);
        payments->setObjectName(QStringLiteral("pe-bill-payments"));
        payments->setToolTip(QStringLiteral(
            "Every payment made and credit applied on this bill — click one to open it"));
        buttons << payments;
    }
    const auto button = [&](const QString& label, const QString& key, std::function<void()> run,
                            bool danger) {
        auto* b = new RButton(label, std::move(run), RButton::Options{{}, false, danger});
        b->setObjectName(key);
        buttons << b;
    };
    button(QStringLiteral("Freight & duty"), QStringLiteral("pe-landed-cost"),
           action([](PurchaseEditorScreen* screen) { screen->_billLandedCost(); }), false);
    button(QStringLiteral("Print labels"), QStringLiteral("pe-print-labels"),
           action([](PurchaseEditorScreen* screen) { screen->_printLabels(); }), false);
    button(QStringLiteral("Void bill..."), QStringLiteral("pe-void-bill"),
           action([](PurchaseEditorScreen* screen) { screen->_voidThisBill(); }), false);
    button(QStringLiteral("Delete bill..."), QStringLiteral("pe-delete-bill"),
           action([](PurchaseEditorScreen* screen) { screen->_deleteThisBill(); }), true);
    v->addWidget(_grid(buttons, 6));
    return card;
}

// Shares removeFromScreen with voiding; the kind passed is the sole difference. The guard is made
// before the wait, as the screen may go during it.
QCoro::Task<void> PurchaseEditorScreen::_deleteThisBill()
{
    const Guard self(this);
    const auto kind = purchase_bill_actions::Removal::remove;
    co_await removeFromScreen(self, kind);
}

QCoro::Task<void> PurchaseEditorScreen::_voidThisBill()
{
    const Guard self(this);
    const auto kind = purchase_bill_actions::Removal::voidIt;
    co_await removeFromScreen(self, kind);
}

void PurchaseEditorScreen::_closeAfterDelete()
{
    // Cleared ahead of the _gone() test, so this happens even when the screen itself needs no
    // further closing.
    RetailPurchaseEditing::instance().clear();
    if (_gone()) {
        return;
    }
    // A page in its own window ends by closing that window. Otherwise navigation returns to the
    // matching list, orders or invoices.
    if (retailCloseOwnPageWindow(this)) {
        return;
    }
    if (RetailNavState* n = nav()) {
        n->go(RetailModule::purchases,
              _isPo() ? QStringLiteral("purchase_orders") : QStringLiteral("purchase_invoices"));
    }
}

QCoro::Task<void> PurchaseEditorScreen::_billLandedCost()
{
    // Freight and duty belong to goods receiving, which hands its sheet over when it lands.
    _toast(QStringLiteral("Freight & duty is entered with goods receiving and landed cost, which "
                          "this version does not have yet."));
    co_return;
}

QCoro::Task<void> PurchaseEditorScreen::_reloadServerBill()
{
    const Guard self(this);
    const std::optional<qint64> id = wholeNumber(s->_editId());
    if (!id) {
        co_return;
    }
    const RetailResult<QJsonObject> r = co_await RetailApi::instance().purchaseById(*id);
    // A failed or empty answer is dropped silently and the card keeps the figures it had.
    if (!self || _gone() || !r.ok() || !r.data()) {
        co_return;
    }
    const QVariantMap fresh = r.data()->toVariantMap();
    // Replaces the server's copy alone; the fields being edited are not assigned here.
    s->_setState([&] { s->_serverBill = fresh; });
}

void PurchaseEditorScreen::_printLabels()
{
    // The labels follow the lines as they stand in the editor, including changes not yet saved,
    // while the title comes from the bill.
    labels_screen::openLabelsForLines(this, purchase_bill_actions::labelItems(s->_lines),
                                      purchase_bill_actions::labelsTitle(s->_bill()));
}

// ---- duplicating and memorizing ----------------------------------------------------------------

void PurchaseEditorScreen::_duplicatePressed()
{
    if (_gone() || s->_busy) {
        return;
    }
    // A saved document without unsaved work is copied straight away. A new one, or one with
    // changes, goes through _save instead, since _duplicate without a source would copy the last
    // loaded document and miss those changes.
    if (_isEdit() && !s->_hasUnsavedWork()) {
        _duplicate();
        return;
    }
    _save(false, true);
}

QCoro::Task<void> PurchaseEditorScreen::_duplicate(std::optional<QVariantMap> source)
{
    const Guard self(this);
    if (!source) {
        // The last reading from the server is preferred over the document the editor was opened
        // with, which may be older.
        source = s->_serverBill ? s->_serverBill : s->args().document;
    }
    if (!source) {
        co_return;
    }
    const bool isPo = _isPo();
    const QString target = isPo ? QStringLiteral("new_po") : QStringLiteral("new_purchase");
    RetailPurchaseEditing& registry = RetailPurchaseEditing::instance();
    const QString told = purchase_bill_actions::copiedText(isPo, *source);
    if (RetailCheckout::perInvoiceWindows()) {
        // In this mode the target page may already be open with work in it, which the restart
        // would discard, so the user is asked first; declining leaves both pages as they were.
        if (retailPageHoldsWork(RetailModule::purchases, target)) {
            const QString detail = purchase_bill_actions::copyDiscardsText(isPo);
            const bool discard = co_await confirmDiscardChanges(this, detail);
            if (!discard || !self || _gone()) {
                co_return;
            }
        }
        // The copy is registered before the restart, so the page finds it when it builds again.
        registry.duplicate(*source, isPo, true);
        restartRetailPage(target);
    } else {
        registry.duplicate(*source, isPo, true);
        // go comes before restartWorkspace so that the restart applies to the target page; without
        // navigation the copy is registered and no page is changed.
        if (RetailNavState* n = nav()) {
            n->go(RetailModule::purchases, target);
            n->restartWorkspace();
        }
    }
    // The restart may have destroyed this screen, so the guard is tested before the toast.
    if (self) {
        _toast(told);
    }
}

void PurchaseEditorScreen::_keepAsCopy(const QString& ref)
{
    purchase_bill_actions::keepAsCopy(*s);
    _toast(purchase_bill_actions::keptAsCopyText(_isPo(), ref));
}

QCoro::Task<void> PurchaseEditorScreen::_memorize()
{
    const std::optional<qint64> id = wholeNumber(s->_editId());
    if (!id) {
        co_return;
    }
    const QPointer<QWidget> context(this);
    const QString kind = purchase_bill_actions::memorizeKind(_isPo());
    const QString name = purchase_bill_actions::memorizeName(s->_supplierName, _isPo());
    co_await memorize::memorizeForm(context, kind, *id, name);
}

void PurchaseEditorScreen::memorizeFromKey()
{
    if (_gone() || s->_busy) {
        return;
    }
    // An id that reads as a number stands for a saved document; otherwise the user is asked to
    // save before memorizing.
    if (wholeNumber(s->_editId())) {
        _memorize();
        return;
    }
    _toast(purchase_bill_actions::saveBeforeMemorizeText(_isPo()));
}
