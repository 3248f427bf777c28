// A saved invoice under correction in the rail (its payments, the money the correction moves,
// the actions on the stored invoice) and the two ways of reversing it from the editor: a credit
// note for the items taken off, and cancelling the whole invoice.
#include "retail/sales/invoice_editor_screen.h"

#include "retail/nav/retail_nav.h"
#include "retail/sales/cancel_invoice_dialog.h"
#include "retail/payments/payment_receipt_page.h"
#include "retail/sales/edit_correction.h"
#include "retail/sales/edit_update_rules.h"
#include "retail/sales/invoice_print_pack.h"
#include "retail/sales/invoice_rail_rules.h"
#include "retail/sales/invoice_rail_widgets.h"
#include "retail/sales/invoice_read_view.h"
#include "retail/sales/package_slip_action.h"
#include "retail/sales/retail_checkout.h"
#include "retail/sales/sales_names.h"
#include "retail/sales/saved_invoice_rules.h"
#include "retail/services/books_access.h"
#include "retail/services/location_pay_methods.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_fmt.h"
#include "retail/widgets/r_kit_style.h"
#include "retail/widgets/r_widgets.h"
#include "retail/widgets/related_transactions.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

using rail_rules::Tone;

namespace {

// The figures of the correction on screen.
EditCorrection correctionOf(const InvoiceEditorScreen& s)
{
    // The invoice pointer looks into the checkout slot's own optional and is null when no
    // correction is open. It is used at once and not kept, because a reset of the slot would leave
    // it dangling.
    const RetailCheckout* slot = s._checkout;
    const RetailEditingInvoice* invoice =
        slot && slot->editingInvoice() ? &*slot->editingInvoice() : nullptr;
    return EditCorrection::of(invoice, s._editBaseTotal, s._grandTotal());
}

// Makes a wrapping label without a parent; the layout it is added to hands it to the widget that
// owns that layout. The size and weight come from the font and only the colour from the style
// sheet, so a caller that adds a background has to append to the sheet or the colour is lost.
QLabel* textLine(const QString& text, double pointSize, const QColor& colour, bool bold = false)
{
    auto* l = new QLabel(text);
    l->setWordWrap(true);
    QFont f = l->font();
    f.setPointSizeF(pointSize);
    f.setBold(bold);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color:%1;").arg(colour.name()));
    return l;
}

// A payment row that opens the payment's receipt when tapped.
class PaymentRowWidget : public QWidget {
public:
    // An empty callback makes a plain row: the cursor keeps its shape and a click does nothing
    // beyond the base handling.
    explicit PaymentRowWidget(std::function<void()> onTap) : m_onTap(std::move(onTap))
    {
        if (m_onTap) {
            setCursor(Qt::PointingHandCursor);
        }
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The tap counts on release and only inside the row, so pressing and then dragging off the
        // row before letting go cancels it.
        if (m_onTap && event->button() == Qt::LeftButton && rect().contains(event->pos())) {
            m_onTap();
        }
        QWidget::mouseReleaseEvent(event);
    }

private:
    std::function<void()> m_onTap;
};

// Builds one row: icon, then a column of text lines, then the amount. The receipt id decides
// whether the row can be tapped; without one the callback is dropped here and the closing "›" is
// left out, so the look and the behaviour agree.
QWidget* paymentRowWidget(const saved_invoice::PaymentRow& row, std::function<void()> onTap)
{
    auto* w = new PaymentRowWidget(row.receiptId ? std::move(onTap) : std::function<void()>());
    w->setObjectName(QStringLiteral("paymentRow"));
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 6);
    h->setSpacing(0);
    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("payIcon"));
    icon->setProperty("icon", row.icon);
    icon->setFixedSize(28, 28);
    const QColor fg = row.refund ? rail_widgets::toneText(Tone::red)
                                 : rail_widgets::toneText(Tone::primary);
    const QColor bg = row.refund ? rail_widgets::toneBackground(Tone::red)
                                 : rail_widgets::toneBackground(Tone::primary);
    icon->setStyleSheet(QStringLiteral("background:%1;color:%2;border-radius:7px;")
                            .arg(bg.name(), fg.name()));
    h->addWidget(icon, 0, Qt::AlignTop);
    h->addSpacing(9);
    auto* col = new QVBoxLayout;
    col->setSpacing(1);
    const QColor dark = rail_widgets::toneText(Tone::normal);
    const QColor grey = rail_widgets::toneText(Tone::grey);
    QLabel* title = textLine(row.title, 11, dark, true);
    title->setObjectName(QStringLiteral("payTitle"));
    col->addWidget(title);
    if (row.cardLine) {
        col->addWidget(textLine(*row.cardLine, 10.5, grey));
    }
    // The reference line wins over the missing-authorization hint, so a row shows at most one of
    // the two, and neither when there is no reference and the flag is off.
    if (row.refLine) {
        QLabel* ref = textLine(*row.refLine, 11, rail_widgets::toneText(Tone::primary), true);
        ref->setObjectName(QStringLiteral("payRef"));
        col->addWidget(ref);
    } else if (row.noAuthorization) {
        QLabel* missing = textLine(QStringLiteral("No authorization number entered"), 10.5, grey);
        missing->setObjectName(QStringLiteral("payNoAuth"));
        col->addWidget(missing);
    }
    if (row.note) {
        QLabel* note = textLine(*row.note, 10.5, grey);
        note->setObjectName(QStringLiteral("payNote"));
        col->addWidget(note);
    }
    h->addLayout(col, 1);
    QLabel* amount = textLine(row.amount, 14, row.refund ? fg : dark, true);
    amount->setObjectName(QStringLiteral("payAmount"));
    // textLine turns wrapping on; an amount has to stay on one line beside the stretching text
    // column.
    amount->setWordWrap(false);
    h->addWidget(amount, 0, Qt::AlignTop | Qt::AlignRight);
    if (row.receiptId) {
        h->addSpacing(4);
        h->addWidget(textLine(QStringLiteral("›"), 14, grey), 0, Qt::AlignTop);
    }
    return w;
}

// The damaged items of the correction leave stock once the credit note stands: the text added
// to the note's message ("" when there were none).
QCoro::Task<QString> writeOffDamaged(RetailEditingInvoice invoice, QString number)
{
    // Without damaged items no stock request is sent, and the empty text leaves the caller's
    // message as it was.
    if (invoice.damagedLines.isEmpty()) {
        co_return QString();
    }
    RetailApi::StockAdjustmentArgs args;
    args.note = saved_invoice::damagedWriteOffNote(invoice.ref, number);
    args.products = edit_update::damagedWriteOffLines(invoice.damagedLines);
    // Ties the stock adjustment to the invoice that the items were sold on.
    args.sourceTransactionId = invoice.id;
    // Counted before the arguments are moved into the request, since the list may not be read
    // after that.
    const int lines = int(args.products.size());
    const RetailResult<QString> result =
        co_await RetailApi::instance().createStockAdjustment(std::move(args));
    // None means the write-off succeeded. A failure without a message from the server is stored as
    // an empty string, which is still a value, so it is not mistaken for success. The failure only
    // ends up in the returned sentence; the credit note itself is not undone.
    std::optional<QString> failure;
    if (!result.ok()) {
        failure = result.msg().value_or(QString());
    }
    co_return saved_invoice::creditNoteWriteOffSentence(lines, failure);
}

} // namespace

// ---- one stored payment ----------------------------------------------------------------------

bool InvoiceEditorScreen::_isCardPayment(const QJsonObject& payment)
{
    return saved_invoice::isCardPayment(payment.toVariantMap());
}

QString InvoiceEditorScreen::_payIcon(const QString& method)
{
    return saved_invoice::payIcon(method);
}

std::optional<QString> InvoiceEditorScreen::_paymentRefLine(const QJsonObject& payment)
{
    return saved_invoice::paymentRefLine(payment.toVariantMap());
}

// ---- the rail's cards ------------------------------------------------------------------------

QWidget* InvoiceEditorScreen::_savedFootRows()
{
    // The rows exist only for a correction; in any other state the result is null, which the
    // caller has to allow for. The pointer stays good through the method because nothing here
    // suspends or changes the slot.
    const RetailEditingInvoice* invoice =
        _checkout && _checkout->editingInvoice() ? &*_checkout->editingInvoice() : nullptr;
    if (!invoice) {
        return nullptr;
    }
    const EditCorrection c = correctionOf(*this);
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("savedFootRows"));
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 6, 0, 0);
    col->setSpacing(0);
    // The minus sign is the typographic U+2212 and stands before the formatted amount, because
    // what was paid is shown as taken off the total. The label depends on whether the correction
    // has changed anything yet.
    QWidget* paid = _trow(saved_invoice::paidLabel(c.untouched()),
                          QStringLiteral("\u2212") + RetailFmt::money(invoice->paid),
                          rail_widgets::toneText(Tone::grey));
    paid->setObjectName(QStringLiteral("trow_paid"));
    col->addWidget(paid);
    if (const auto note = saved_invoice::rebuiltNote(c.payState(), c.unreconciled())) {
        col->addSpacing(6);
        QLabel* box = textLine(QStringLiteral("ⓘ ") + *note, 10, rail_widgets::toneText(Tone::amber));
        box->setObjectName(QStringLiteral("rebuiltNote"));
        // Appended to the existing sheet, not set in its place, so that the amber text colour
        // given by textLine survives.
        box->setStyleSheet(box->styleSheet() +
                           QStringLiteral("background:%1;border-radius:8px;padding:6px;")
                               .arg(rail_widgets::toneBackground(Tone::amber).name()));
        col->addWidget(box);
    }
    const QString summary = invoice->paymentsSummary();
    if (!summary.isEmpty()) {
        QLabel* s = textLine(summary, 10.5, rail_widgets::toneText(Tone::grey));
        s->setObjectName(QStringLiteral("paymentsSummary"));
        s->setAlignment(Qt::AlignRight);
        col->addWidget(s);
    }
    // The band makes its own check for an open correction, so a null simply leaves the row out.
    if (QWidget* band = _differenceBand()) {
        col->addWidget(band);
    }
    return w;
}

// Shows the money the correction moves as one coloured box. The rule function picks label, tone
// and amount together from the delta, the untouched flag, the payment state and the balance
// afterwards; this method only draws them, so the wording and the sign are decided there.
QWidget* InvoiceEditorScreen::_differenceBand()
{
    if (!_checkout || !_checkout->editingInvoice()) {
        return nullptr;
    }
    const EditCorrection c = correctionOf(*this);
    const saved_invoice::DifferenceBand band =
        saved_invoice::differenceBand(c.moneyDelta(), c.untouched(), c.payState(), c.balanceAfter());
    auto* outer = new QWidget;
    outer->setObjectName(QStringLiteral("differenceBand"));
    auto* v = new QVBoxLayout(outer);
    v->setContentsMargins(0, 6, 0, 0);
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("differenceBox"));
    // The selector names the box by its object name so that the background and the rounded corners
    // do not spread to the labels inside, which are QFrames too.
    box->setStyleSheet(QStringLiteral("QFrame#differenceBox{background:%1;border-radius:8px;}")
                           .arg(rail_widgets::toneBackground(band.tone).name()));
    auto* h = new QHBoxLayout(box);
    h->setContentsMargins(10, 8, 10, 8);
    const QColor colour = rail_widgets::toneText(band.tone);
    QLabel* label = textLine(band.label, 10, colour, true);
    label->setObjectName(QStringLiteral("label"));
    QFont spaced = label->font();
    spaced.setCapitalization(QFont::SmallCaps);
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    label->setFont(spaced);
    QLabel* amount = textLine(RetailFmt::money(band.amount), 18, colour, true);
    amount->setObjectName(QStringLiteral("value"));
    QFont heavy = amount->font();
    heavy.setWeight(QFont::ExtraBold);
    amount->setFont(heavy);
    amount->setWordWrap(false);
    h->addWidget(label, 1, Qt::AlignLeft | Qt::AlignVCenter);
    h->addWidget(amount, 0, Qt::AlignRight | Qt::AlignVCenter);
    v->addWidget(box);
    return outer;
}

// Lists the stored payments as tappable rows. The result is null, and not an empty card, when no
// correction is open or the invoice came with no payments.
QWidget* InvoiceEditorScreen::_paymentsCard()
{
    if (!_checkout || !_checkout->editingInvoice() ||
        _checkout->editingInvoice()->originalPayments.isEmpty()) {
        return nullptr;
    }
    const RetailEditingInvoice& invoice = *_checkout->editingInvoice();
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    QPointer<InvoiceEditorScreen> self(this);
    // The rows are built from both the stored transaction and the payments noted when the
    // correction was opened. The invoice is only borrowed from the slot here, so the row callbacks
    // capture the receipt id and the guarded editor pointer, never the invoice.
    for (const QVariantMap& payment :
         saved_invoice::storedPayments(invoice.tx, invoice.originalPayments)) {
        const QString method = payment.value(QStringLiteral("method")).toString();
        const saved_invoice::PaymentRow row =
            saved_invoice::paymentRow(payment, payMethodName(method));
        // The 0 for a payment without a receipt is never opened, because paymentRowWidget drops
        // the callback of such a row.
        const qint64 receipt = row.receiptId.value_or(0);
        col->addWidget(paymentRowWidget(row, [self, receipt] {
            if (self) {
                openPaymentReceipt(self, receipt, self->m_nav);
            }
        }));
    }
    QWidget* card = rail_widgets::card(QStringLiteral("Payments on this invoice"), body);
    card->setObjectName(QStringLiteral("railPayments"));
    return card;
}

// Builds the buttons that work on the stored invoice, not on the edited lines. Busy is read once
// while building, whereas the wrapper made by act looks at the saving flag again at each press, so
// a button built before a save started still does nothing during it.
QWidget* InvoiceEditorScreen::_invoiceActionsGrid()
{
    if (!_checkout || !_checkout->editingInvoice()) {
        return nullptr;
    }
    const RetailEditingInvoice& invoice = *_checkout->editingInvoice();
    // The id and the transaction are copied because the callbacks can run after the slot has been
    // reset, when the borrowed invoice no longer exists.
    const QString id = invoice.id;
    const QJsonObject tx = QJsonObject::fromVariantMap(invoice.tx);
    QPointer<InvoiceEditorScreen> self(this);
    // Runs `step` while the editor is shown and (unless `evenWhileSaving`) not saving.
    auto act = [self](std::function<void(InvoiceEditorScreen&)> step, bool evenWhileSaving) {
        // The guarded pointer is tested first: if the editor has been destroyed, the step is
        // dropped before any member is read.
        return std::function<void()>([self, step, evenWhileSaving] {
            if (self && (evenWhileSaving || !self->_saving)) {
                step(*self);
            }
        });
    };
    auto button = [](const QString& label, const QString& icon, std::function<void()> onPress) {
        RButton::Options options;
        options.icon = icon;
        auto* b = new RButton(label, std::move(onPress), options);
        b->setAccessibleName(label);
        return static_cast<QWidget*>(b);
    };
    const bool busy = _saving;

    QList<QWidget*> items;
    bool numericId = false;
    // The related transactions button needs a number. An id such as "1042" gets the button; an
    // empty id or one with letters fails the conversion and goes without, as does a document being
    // handled as a quotation.
    const qint64 documentId = id.toLongLong(&numericId);
    if (numericId && !_quoting()) {
        auto* payments = new RelatedTransactionsButton(documentId, false);
        payments->setToolTip(QStringLiteral("Every payment received and credit applied on this "
                                            "invoice — click one to open it"));
        items << payments;
    }
    items << button(QStringLiteral("Print Invoice"), QStringLiteral("note"),
                    busy ? std::function<void()>()
                         : act([id](InvoiceEditorScreen& e) { e._printA4Invoice(id); }, false));
    items << button(QStringLiteral("Package slip"), QStringLiteral("truck"),
                    busy ? std::function<void()>()
                         : act(
                               [id](InvoiceEditorScreen& e) {
                                   QPointer<InvoiceEditorScreen> screen(&e);
                                   // The coroutine is a lambda without captures that takes its
                                   // values as parameters. Parameters are copied into the
                                   // coroutine's frame, while captures would die with the
                                   // temporary lambda at the first suspension. The editor is
                                   // tested again after the wait because it may have been closed
                                   // while printing.
                                   [](QPointer<InvoiceEditorScreen> screen,
                                      QString id) -> QCoro::Task<void> {
                                       const QString msg = co_await printPackageSlipForTx(id);
                                       if (screen) {
                                           screen->_toast(msg);
                                       }
                                   }(screen, id);
                               },
                               false));
    // Printing the pack is blocked during a save, but the second callback, which syncs the rail,
    // is let through at any time. The coroutine takes its values as parameters for the same reason
    // as the package slip.
    items << printPackButton(
        nullptr,
        act(
            [tx, id](InvoiceEditorScreen& e) {
                QPointer<InvoiceEditorScreen> screen(&e);
                [](QPointer<InvoiceEditorScreen> screen, QJsonObject tx,
                   QString id) -> QCoro::Task<void> {
                    const QString msg = co_await printInvoicePack(tx, id);
                    if (screen) {
                        screen->_toast(msg);
                    }
                }(screen, tx, id);
            },
            false),
        act([](InvoiceEditorScreen& e) { e._syncRail(); }, true));
    // Gives an empty callback when the grid is built during a save and a guarded one otherwise. It
    // refers to locals of this method, so it may only be called while the grid is being built.
    const auto whenFree = [&](std::function<void(InvoiceEditorScreen&)> step) {
        return busy ? std::function<void()>() : act(std::move(step), false);
    };
    items << button(QStringLiteral("Save PDF"), QString(),
                    whenFree([](InvoiceEditorScreen& e) { e._docSavePdf(); }));
    items << button(QStringLiteral("Email"), QString(),
                    whenFree([](InvoiceEditorScreen& e) { e._docShare(false); }));
    items << button(QStringLiteral("WhatsApp"), QString(),
                    whenFree([](InvoiceEditorScreen& e) { e._docShare(true); }));
    // Opening the online invoice and copying its link stay available during a save, unlike the
    // print, PDF and sharing buttons.
    items << button(QStringLiteral("Online invoice"), QString(),
                    act([](InvoiceEditorScreen& e) { e._openOnlineInvoice(); }, true));
    items << button(QStringLiteral("Copy link"), QString(),
                    act([](InvoiceEditorScreen& e) { e._copyOnlineInvoiceLink(); }, true));

    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addSpacing(8);
    // Three columns once the card is 440 points wide inside; the rail is narrower.
    const int inner = m_rail ? m_rail->width() - 2 * 16 : 0;
    // The card's side padding of 16 on each side is taken off first: a rail of 360 leaves 328 and
    // gives two columns, one of 472 leaves exactly 440 and gives three. Without a rail the width
    // counts as 0, so two columns.
    col->addWidget(_grid(items, inner >= 440 ? 3 : 2, 6));
    col->addSpacing(10);
    auto* layoutLine = new QHBoxLayout;
    QLabel* layoutLabel =
        textLine(QStringLiteral("Layout · ") + saved_invoice::templateLabel(_template), 10.5,
                 rail_widgets::toneText(Tone::normal));
    layoutLabel->setObjectName(QStringLiteral("layoutLine"));
    layoutLabel->setWordWrap(false);
    layoutLine->addWidget(layoutLabel, 1);
    RButton::Options gear;
    gear.icon = QStringLiteral("tune");
    auto* settings = new RButton(
        QString(), act([](InvoiceEditorScreen& e) { e._templateSettings(); }, true), gear);
    settings->setToolTip(QStringLiteral("Template settings (notice · terms · bank)"));
    settings->setFixedSize(24, 24);
    layoutLine->addWidget(settings);
    col->addLayout(layoutLine);
    col->addWidget(textLine(QStringLiteral("Set in Back office → Settings → Invoice layouts"), 9.5,
                            rail_widgets::toneText(Tone::grey)));
    QWidget* card = rail_widgets::card(QStringLiteral("Invoice actions"), body);
    card->setObjectName(QStringLiteral("railInvoiceActions"));
    return card;
}

// ---- credit notes ----------------------------------------------------------------------------

QList<QVariantMap> InvoiceEditorScreen::_creditNoteLines() const
{
    if (!_checkout || !_checkout->editingInvoice()) {
        return {};
    }
    // Quantities are summed per serial, since the same product can stand on several lines: 2 on
    // one line and 1 on another count as 3 still on the invoice. Keeping only the last line would
    // make the others look taken off.
    QMap<qint64, double> current;
    for (const RetailLine& line : _lines) {
        current.insert(line.serial, current.value(line.serial) + line.quantity);
    }
    QList<QVariantMap> lines;
    // The sold lines are compared with what is left on screen. A serial with no line left is
    // missing from the map, not present as 0.
    for (const QJsonValue& v :
         saved_invoice::creditNoteLines(_checkout->editingInvoice()->soldLines, current)) {
        lines.append(v.toObject().toVariantMap());
    }
    return lines;
}

// Asks before any money is given back, naming the number of lines, the total, the customer, the
// invoice and the tab where the note will be found. Nothing is changed here; the answer goes back
// to _issueCreditNote.
QCoro::Task<bool> InvoiceEditorScreen::_confirmCreditNote(QString invoiceNo, int lineCount,
                                                          double creditTotal)
{
    const QString text = saved_invoice::creditNoteConfirmText(
        lineCount, creditTotal, _customer.name, invoiceNo,
        sales_names::salesTabName(QStringLiteral("credit_notes")));
    const bool yes = co_await _confirm(QStringLiteral("Issue a credit note?"), text);
    co_return yes;
}

// Issues the note in a fixed order: confirm, check the right, send, write off damaged items, then
// empty the slot and go to the credit notes. The editor can be closed during any wait, so the
// guarded pointer is tested before members are used again.
QCoro::Task<void> InvoiceEditorScreen::_issueCreditNote()
{
    if (_saving || !_checkout || !_checkout->editingInvoice()) {
        co_return;
    }
    const QList<QVariantMap> lines = _creditNoteLines();
    if (lines.isEmpty()) {
        co_return;
    }
    QPointer<InvoiceEditorScreen> self(this);
    RetailCheckout* slot = _checkout;
    // A full copy, because the steps below go on using the invoice across waits during which the
    // slot may change.
    const RetailEditingInvoice invoice = *slot->editingInvoice();
    QJsonArray products;
    for (const QVariantMap& line : lines) {
        products.append(QJsonObject::fromVariantMap(line));
    }
    // The total is taken from the same array that is sent, so the amount the user confirms belongs
    // to exactly these lines.
    const double total = saved_invoice::creditTotal(products);
    const int count = int(lines.size());
    if (!(co_await _confirmCreditNote(invoice.ref, count, total)) || !self) {
        co_return;
    }
    // Tested a second time because the saving flag is not yet set while the dialog is open, and
    // another save may have started in the meantime.
    if (_saving) {
        co_return;
    }
    // From here on, each way out that leaves the editor alive has to clear the flag and rebuild;
    // otherwise the editor would stay locked as saving.
    _saving = true;
    _rebuild();
    // A credit note gives money back: the right that removes an invoice, or a manager's approval.
    const QString module = QStringLiteral("sales");
    const QString subTab = QStringLiteral("invoices");
    const QString action = QStringLiteral("cancel");
    const bool allowed = co_await BooksAccess::instance().ensureAction(
        QPointer<QWidget>(this), module, subTab, action);
    if (!self) {
        co_return;
    }
    if (!allowed) {
        _saving = false;
        _rebuild();
        co_return;
    }
    // The key stands for this one note: a retry of it sends the key again, a note for another
    // invoice or other lines never does (the books would answer with the first note).
    const QString keyFor = invoice.id + QLatin1Char('|') +
                           QString::fromUtf8(QJsonDocument(products).toJson(QJsonDocument::Compact));
    // The key is renewed when there is none or when the invoice or the lines differ. Taking off 1
    // instead of 2 changes the JSON text and so gives a new key, while pressing again after a
    // failed request finds the same text and sends the old one.
    if (!_creditNoteKey || _creditNoteKeyFor != keyFor) {
        _creditNoteKey = RetailApi::newWriteKey();
        _creditNoteKeyFor = keyFor;
    }
    const QString key = *_creditNoteKey;
    const QVariant taxValue = invoice.tx.value(QStringLiteral("tax_id"));
    // A missing, null or empty tax id is passed on as none, not as an empty string.
    std::optional<QString> taxId;
    if (taxValue.isValid() && !taxValue.isNull() && !taxValue.toString().isEmpty()) {
        taxId = taxValue.toString();
    }
    const RetailResult<QMap<QString, QString>> result =
        co_await RetailApi::instance().createSellReturn(key, products, taxId, invoice.id);
    if (!self) {
        co_return;
    }
    // A failure keeps both the key and the open correction, so the user can try again with the
    // same lines.
    if (!result.ok()) {
        _saving = false;
        _rebuild();
        const QString failed = saved_invoice::creditNoteFailedText(
            result.msg().value_or(QStringLiteral("Return rejected by server")), invoice.ref);
        _snack(failed, r_kit::danger());
        co_return;
    }
    // The note now stands, so its key is spent. It is cleared before the further waits so that a
    // later note with the same text cannot be taken for a retry of this one.
    _creditNoteKey.reset();
    // If the answer carries no reference, the number is an empty string and the steps still go on.
    const QString number = result.data().value_or(QMap<QString, QString>()).value(QStringLiteral("ref"));
    QString message = saved_invoice::creditNoteIssuedText(number, total, invoice.ref);
    // Runs only after the note has been accepted, so a refused note never takes stock out. Its
    // outcome is added to the success message, even when the write-off failed.
    const QString writeOff = co_await writeOffDamaged(invoice, number);
    message += writeOff;
    if (!self) {
        co_return;
    }
    qInfo().noquote() << QStringLiteral("[RETAIL_EDITOR] credit note issued against ") + invoice.ref;
    _snack(message, r_kit::success());
    // The correction has to be closed once the note is out: with the key cleared, the same lines
    // left open could be credited again under a new key. The slot is emptied first, then the
    // charge state, and the cart is refreshed last so that it reads the emptied slot.
    co_await slot->resetSaleState();
    if (!self) {
        co_return;
    }
    _chargeReset(true);
    co_await _refreshCart();
    if (!self) {
        co_return;
    }
    if (m_nav) {
        m_nav->goSubTab(QStringLiteral("credit_notes"));
    }
    // Released only at the very end, so that no other save can start while the slot is being
    // emptied and the view changes.
    _saving = false;
    _rebuild();
}

// ---- cancelling the whole invoice ------------------------------------------------------------

QCoro::Task<void> InvoiceEditorScreen::_cancelWholeInvoice()
{
    if (!_checkout || !_checkout->editingInvoice()) {
        co_return;
    }
    // Copied because the slot is reset below, while the reference and the transaction are still
    // needed for the page opened afterwards.
    const RetailEditingInvoice invoice = *_checkout->editingInvoice();
    bool numeric = false;
    invoice.id.toLongLong(&numeric);
    // An invoice whose id is not a number cannot be handled here, and the method ends before
    // asking anything.
    if (!numeric) {
        co_return;
    }
    QPointer<InvoiceEditorScreen> self(this);
    const QString title = saved_invoice::cancelInvoiceTitle(invoice.ref);
    const QString text = saved_invoice::cancelInvoiceText();
    bool yes = false;
    // When an answer function is set it decides at once with the title and text; otherwise the
    // dialog is shown and awaited. Both paths lead to the same checks below.
    if (m_confirmAnswer) {
        yes = m_confirmAnswer(title, text);
    } else {
        yes = co_await askCancelWholeInvoice(this, invoice.ref);
    }
    // Besides a refusal and a destroyed editor, the gone flag stops the method too, so the slot is
    // not emptied on behalf of an editor that has already been left.
    if (!yes || !self || m_gone) {
        co_return;
    }
    RetailCheckout* slot = _checkout;
    // The correction is dropped before the page opens, so that unsaved edits do not stay in the
    // slot beside an invoice that is about to be cancelled.
    co_await slot->resetSaleState();
    if (!self) {
        co_return;
    }
    _chargeReset(true);
    co_await _refreshCart();
    if (!self || !m_nav) {
        co_return;
    }
    // Built from the copy, since the slot no longer holds the invoice. The page factory captures
    // the transaction by value and therefore does not depend on this method still running when the
    // page is made.
    const QJsonObject tx = QJsonObject::fromVariantMap(invoice.tx);
    m_nav->pushDrill(RetailDrillPage(QStringLiteral("Cancel ") + invoice.ref,
                                     [tx] { return new InvoiceReadView(tx); }));
}
