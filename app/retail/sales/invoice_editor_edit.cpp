// Correcting a saved invoice: the figures beside the ones the catalogue file keeps, refreshing
// the invoice's payments, the update itself and the action buttons the rail shows meanwhile.
#include "retail/sales/invoice_editor_screen.h"

#include "functions/common_functions.h"
#include "functions/local_invoice_no.h"
#include "functions/payment_functions.h"
#include "functions/payment_outbox.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/nav/retail_nav.h"
#include "retail/sales/edit_correction.h"
#include "retail/sales/edit_update_rules.h"
#include "retail/sales/invoice_charge_rules.h"
#include "retail/sales/invoice_edit_loader.h"
#include "retail/sales/package_slip_action.h"
#include "retail/sales/retail_charge_result.h"
#include "retail/sales/retail_checkout.h"
#include "retail/sales/retail_terminal.h"
#include "retail/sales/walk_in_contact.h"
#include "retail/services/books_access.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_fmt.h"
#include "retail/widgets/r_kit_style.h"
#include "retail/widgets/r_widgets.h"
#include "utils/money.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPointer>

#include <cmath>
#include <exception>

using edit_update::EditButtons;

namespace {

// Builds the comparison anew on each call from the invoice open in the checkout, the editor's base
// total and the current grand total, so both queries below work from the same live figures. With
// no checkout, or no invoice being edited, a null invoice is handed to EditCorrection::of, which
// decides what that means.
EditCorrection correctionNow(const InvoiceEditorScreen& s)
{
    // This points into what the checkout holds and is not a copy, so it is good only while that
    // invoice stays open. Use the result at once, as the callers do, and do not keep it across a
    // wait.
    const RetailEditingInvoice* invoice =
        s._checkout && s._checkout->editingInvoice() ? &*s._checkout->editingInvoice() : nullptr;
    return EditCorrection::of(invoice, s._editBaseTotal, s._grandTotal());
}

// Replaces the label of the buttons made by the helper in _editActionButtons while _saving is set.
const QString kUpdatingLabel = QStringLiteral("Updating…");

// The label is created without a parent, so nothing owns it until the caller places it in a widget
// tree. The object name tells one note from another.
QLabel* smallNote(const QString& text, const QString& objectName)
{
    auto* note = new QLabel(text);
    note->setObjectName(objectName);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color:#6B7490;font-size:11px;"));
    return note;
}

// The terminal's record of an approved charge on the payment line that collects it.
void addTerminalData(QVariantMap& line, const CardReading& card, const QString& method)
{
    line.insert(QStringLiteral("credit_card_no"), card.cardNumber);
    line.insert(QStringLiteral("credit_card_type"), card.cardType);
    // The account type is the method the cashier collected with; the other fields come from the
    // card reading. The line is changed in place, so the entry already in the payment list carries
    // them into the stored lines and into a held retry.
    line.insert(QStringLiteral("account_type"), method);
    line.insert(QStringLiteral("approval_code"), card.approvalCode);
    line.insert(QStringLiteral("credit_transaction_id"), card.transactionId);
    line.insert(QStringLiteral("response_id"), card.responseId);
    line.insert(QStringLiteral("payment_response_id"), card.paymentResponseId);
}

// An empty list gives "[]", not an empty string, so the stored payment lines are always a valid
// JSON array.
QString paymentsJson(const QList<QVariantMap>& payments)
{
    QJsonArray list;
    for (const QVariantMap& p : payments) {
        list.append(QJsonObject::fromVariantMap(p));
    }
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

} // namespace

double InvoiceEditorScreen::_editUnreconciled() const
{
    return correctionNow(*this).unreconciled();
}

bool InvoiceEditorScreen::_editUntouched() const
{
    return correctionNow(*this).untouched();
}

bool InvoiceEditorScreen::isCardMethod(const QString& method)
{
    // The leading :: picks the free function. Without it the name would resolve to this member,
    // which would call itself without end.
    return ::isCardMethod(method);
}

// Reads the invoice again from the API and lets adoptFreshPayments compare and store its payments.
// False means either that nothing changed or that no comparison was made: no open invoice, an id
// that is not a whole number, a failed or empty answer, or a different invoice open by the time
// the answer came. _chargeEdit stops only on true.
QCoro::Task<bool> InvoiceEditorScreen::_refreshEditPayments()
{
    RetailCheckout* slot = _checkout;
    if (!slot || !slot->editingInvoice()) {
        co_return false;
    }
    const QString invoiceId = slot->editingInvoice()->id;
    bool whole = false;
    // Spaces around the id are accepted, so " 42 " is read as 42, while "42a" or an empty id ends
    // here before any request is sent.
    const qint64 id = invoiceId.trimmed().toLongLong(&whole);
    if (!whole) {
        co_return false;
    }
    QPointer<InvoiceEditorScreen> self(this);
    const RetailResult<QJsonObject> sale = co_await RetailApi::instance().sellById(id);
    // The editor can be destroyed while the request is in flight, so self is tested first and
    // nothing of this object is touched when it is gone.
    if (!self || !sale.ok() || !sale.data() || sale.data()->isEmpty()) {
        co_return false;
    }
    // The cashier may have closed this invoice or opened another during the wait. Comparing the id
    // keeps one invoice's payments from being written onto a different one.
    if (!slot->editingInvoice() || slot->editingInvoice()->id != invoiceId) {
        co_return false;
    }
    // The fresh payments go into the checkout's own invoice through slot; the screen is redrawn
    // only when that changed something.
    const bool changed = adoptFreshPayments(slot, sale.data()->toVariantMap());
    if (changed) {
        _rebuild();
    }
    co_return changed;
}

// Runs a whole update in order: right to refund, fresh payments, line locations, card movement,
// recording, then the follow-up work. The checks come before the card step so that they can refuse
// while no money has moved. A refusal by the books after the card moved is kept in
// HeldEditUpdates, and the next run reuses its mode, amount, payments and request id. The
// parameters are taken by value because the coroutine outlives the caller's arguments, and a held
// update overwrites them.
QCoro::Task<void> InvoiceEditorScreen::_chargeEdit(QString mode, std::optional<QString> refundMethod)
{
    // 1.
    if (_saving) {
        co_return;
    }
    QPointer<InvoiceEditorScreen> self(this);
    RetailCheckout* slot = _checkout;
    // Set before the first wait, so a second press during a later wait meets the guard above and
    // returns without doing anything.
    _saving = true;
    _rebuild();
    // The shared way out of an unfinished run: it unlocks the editor, redraws it and shows the
    // text, if there is one, as a red snack or a plain toast. It does not end the coroutine, so a
    // caller in the middle of the method must co_return itself. When the editor is gone it does
    // nothing.
    const auto stop = [&](const std::optional<QString>& text, bool red) {
        if (!self) {
            return;
        }
        _saving = false;
        _rebuild();
        if (text) {
            if (red) {
                _snack(*text, r_kit::danger());
            } else {
                _toast(*text);
            }
        }
    };
    try {
        if (!slot->editingInvoice()) {
            stop(std::nullopt, false);
            co_return;
        }
        const QString invoiceId = slot->editingInvoice()->id;
        // An update refused after the card moved is sent again as it was: nothing is charged.
        const std::optional<HeldEditUpdate> held = HeldEditUpdates::of(invoiceId);
        // From here on the run follows the held attempt, whatever mode or method the caller
        // passed.
        if (held) {
            mode = held->mode;
            refundMethod = held->refundMethod;
        }
        // Paying money back needs the right to cancel invoices (a manager may approve it).
        if (mode == edit_update::kRefundOriginal && !held) {
            const QPointer<QWidget> context(this);
            const bool allowed = co_await BooksAccess::instance().ensureAction(
                context, QStringLiteral("sales"), QStringLiteral("invoices"),
                QStringLiteral("cancel"));
            if (!self) {
                co_return;
            }
            // A denied right ends the run without a text from here; the buttons simply come back.
            if (!allowed) {
                stop(std::nullopt, false);
                co_return;
            }
        }
        // 2.
        if (!held) {
            // The amount and the payment lines below are built from these payments, so a change
            // made elsewhere must be seen first. The run then stops, so the cashier can check the
            // new figures before a card is touched. A held update skips this because its lines are
            // already fixed.
            const bool changed = co_await _refreshEditPayments();
            if (!self) {
                co_return;
            }
            if (changed) {
                stop(QStringLiteral("The payments on this invoice changed since it was opened. The "
                                    "figures are updated — check them and press Update again."),
                     false);
                co_return;
            }
        }
        // Tested again because the waits above gave other code the chance to close the invoice.
        if (!slot->editingInvoice()) {
            stop(std::nullopt, false);
            co_return;
        }
        // A copy on purpose: the id, reference, payments and damaged lines are still needed after
        // later waits, when the checkout may no longer hold this invoice.
        const RetailEditingInvoice invoice = *slot->editingInvoice();
        // 3.
        const double delta = held ? held->moneyDelta : _editMoneyDelta();
        // Without a method chosen on a refund button, the invoice's primary method is used.
        const QString refundBy = refundMethod.value_or(invoice.primaryMethod);
        const bool cardRefund = isCardMethod(refundBy);
        _saving = true;
        _rebuild();
        // 4.
        PreferenceStore& prefs = platform::preferences();
        // Either preference is enough, and a missing one counts as off. The result decides whether
        // a card refund goes through the terminal or is confirmed by the cashier, and later which
        // closing text a retry gets.
        const bool globalEnabled = prefs.getBool(QStringLiteral("isGlobalEnabled")).value_or(false) ||
                                   prefs.getBool(QStringLiteral("isGlobalCloudEnabled")).value_or(false);
        // 5.
        if (!_lineLocations.isEmpty()) {
            // The answer is the serial of a line whose location was not kept, or nothing when all
            // is well. Asked before the card step, so a refusal here leaves the customer's money
            // where it was, unless this is a retry.
            const std::optional<qint64> lost = co_await slot->verifyLineLocations(_lineLocations);
            if (!self) {
                co_return;
            }
            if (lost) {
                // Stays as the wording when no current line has the reported serial.
                QString name = QStringLiteral("a line");
                for (const RetailLine& line : _lines) {
                    if (line.serial == *lost) {
                        name = line.name;
                        break;
                    }
                }
                stop(QStringLiteral("The warehouse chosen for ") + name +
                         QStringLiteral(" did not stick — reselect its location and try again."),
                     false);
                co_return;
            }
        }
        QList<QVariantMap> payments;
        // Turns true once a card charge or card refund has gone through in this run. From then on
        // a refused update must be held, because starting over would move the money twice.
        bool cardMoved = false;
        // Two flags tell apart a refund made through the terminal and one the cashier vouched for,
        // since each has its own closing text. A held update folds both into refundedOnTerminal.
        bool refundedOnTerminal = held && held->refundedOnTerminal;
        bool confirmedOnMachine = false;
        // A non-empty id means that an approved charge in the outbox backs this update. It decides
        // whether the charge is passed on as approved, whether the active id is stored and whether
        // an outbox entry is marked recorded.
        QString reqId = held ? held->outboxReqId : QString();
        if (held) {
            // All card steps sit in the else branch, so a retry cannot reach them. These lines
            // already carry the terminal data of the first attempt.
            payments = held->payments;
        } else {
            // For a collection the new charge must be the last entry, because the terminal's
            // record is written onto payments.last() below.
            payments = edit_update::updatePaymentLines(invoice.originalPayments, mode, delta,
                                                       _method, refundBy);
            // 6.
            if (mode == edit_update::kChargeMore && charge_rules::usesTerminal(_method)) {
                RetailTerminalResult answer;
                // When set, this hook takes the place of the real terminal and gets the same
                // method and amount.
                if (chargeCardForTest) {
                    answer = co_await chargeCardForTest(_method, delta, 0);
                } else {
                    answer = co_await RetailTerminal::chargeCard(_method, this, delta, 0);
                }
                if (!self) {
                    co_return;
                }
                const RetailTerminalOutcome outcome = answer.outcome;
                if (outcome == RetailTerminalOutcome::failed) {
                    stop(answer.message.isEmpty() ? QStringLiteral("Terminal error.") : answer.message,
                         true);
                    co_return;
                }
                // Approved and notConfigured both go on; every other outcome left at this point
                // counts as not paid. With notConfigured the payment line stays, but it gets no
                // terminal data and no outbox entry, so reqId remains empty.
                if (outcome != RetailTerminalOutcome::approved &&
                    outcome != RetailTerminalOutcome::notConfigured) {
                    stop(QStringLiteral("Card declined / cancelled — invoice NOT changed."), true);
                    co_return;
                }
                if (outcome == RetailTerminalOutcome::approved) {
                    // The charge is kept in the payment outbox before the update is sent, held
                    // with this invoice so that recovery never posts it as a sale of its own.
                    const CloudTenders::List tenders = co_await CloudTenders::load();
                    // The card result is read from the preferences, so this has to come before the
                    // stored terminal data is cleared further down.
                    const CardReading card = PaySellClass::readCardResults(prefs, tenders);
                    addTerminalData(payments.last(), card, _method);
                    reqId = LocalInvoiceNo().generateReqId();
                    OutboxApproval approval;
                    approval.provider = card.provider.isEmpty() ? QStringLiteral("Card") : card.provider;
                    // The amount is delta, the same figure the terminal was asked to charge, and
                    // not the invoice's total.
                    co_await PaymentOutbox::recordApproved(money::wire(delta), false, reqId, approval);
                    const QString orderNo = co_await LocalInvoiceNo().orderInvoiceNo();
                    co_await PaymentOutbox::markHeld(orderNo);
                    cardMoved = true;
                }
                // Done for an approved charge and for an unconfigured terminal alike, so that no
                // card result is left behind for a later sale.
                co_await CommonFunctions::clearStoredTerminalPaymentData();
                if (!self) {
                    co_return;
                }
            }
            // 7.
            if (mode == edit_update::kRefundOriginal && cardRefund) {
                if (globalEnabled) {
                    // The difference is negative when money goes back, while the terminal is given
                    // a positive amount: -15.50 is sent as 15.50.
                    const bool refunded = co_await RetailTerminal::refundCard(this, invoice.ref,
                                                                              std::abs(delta));
                    if (!self) {
                        co_return;
                    }
                    if (!refunded) {
                        stop(QStringLiteral("Terminal refund did not complete — invoice NOT changed."),
                             true);
                        co_return;
                    }
                    refundedOnTerminal = true;
                    cardMoved = true;
                } else {
                    // No terminal here makes the refund: it is recorded only once the cashier
                    // says the card machine made it.
                    const bool made = co_await _confirm(
                        QStringLiteral("Refund on the card machine"),
                        edit_update::manualCardRefundQuestion(std::abs(delta), refundBy));
                    if (!self) {
                        co_return;
                    }
                    if (!made) {
                        stop(QStringLiteral("Card refund not recorded — invoice NOT changed."), false);
                        co_return;
                    }
                    // Kept apart from refundedOnTerminal so that the closing text speaks of a
                    // refund made on the card machine by hand.
                    confirmedOnMachine = true;
                    cardMoved = true;
                }
            }
        }
        // 8.
        co_await prefs.setString(QStringLiteral("payment_lines"), paymentsJson(payments));
        // 9.
        const std::optional<qint64> termsId = slot->payTermsId;
        // 10.
        RetailChargeOptions options;
        // With no payment lines at all, the corrected invoice is recorded as due.
        options.recordAsDue = payments.isEmpty();
        options.paymentReference = _payRef;
        // A deposit account belongs to money coming in, so it is sent only when this update
        // collects some.
        options.depositAccountId =
            mode == edit_update::kChargeMore ? _depositToSent() : std::optional<qint64>();
        // Taken from the request id and not from this run's terminal answer, so a retry of an
        // approved charge still counts as approved, while a refund, which gets no id in this
        // method, does not.
        options.terminalApproved = !reqId.isEmpty();
        options.correction = true;
        // A collection uses the method picked now; the other modes keep the invoice's primary
        // method.
        const QString method = mode == edit_update::kChargeMore ? _method : invoice.primaryMethod;
        // The callback holds a weak pointer because it may be called after the editor has been
        // closed.
        const std::function<void()> refresh = [self] {
            if (self) {
                self->_refreshCart();
            }
        };
        // The id has to be stored before the charge call, so that this recording is the one that
        // settles the held outbox entry.
        if (!reqId.isEmpty()) {
            co_await prefs.setString(PaymentOutbox::kActiveReqIdKey, reqId);
        }
        const RetailChargeResult result =
            co_await slot->charge(this, method, false, refresh, _totals, options);
        if (!self) {
            co_return;
        }
        if (result.refusedMessage()) {
            // The held charge is not this till's next sale: no other recording may settle it.
            if (!reqId.isEmpty()) {
                co_await prefs.remove(PaymentOutbox::kActiveReqIdKey);
            }
            if (!self) {
                co_return;
            }
            // The test on held covers a retry that is refused once more: it moves no card itself,
            // but must stay available for another try.
            if (cardMoved || held) {
                HeldEditUpdate keep;
                keep.invoiceId = invoiceId;
                keep.mode = mode;
                keep.moneyDelta = delta;
                keep.refundMethod = refundBy;
                // Both kinds of finished refund end up in this one flag. A later retry tells them
                // apart by whether the terminal is enabled.
                keep.refundedOnTerminal = refundedOnTerminal || confirmedOnMachine ||
                                          (held && held->refundedOnTerminal);
                keep.payments = payments;
                keep.outboxReqId = reqId;
                // Stored under the invoice id. While the entry exists, _editActionButtons offers
                // only the retry button for this invoice.
                HeldEditUpdates::hold(keep);
                qWarning().noquote() << QStringLiteral("[RETAIL_EDITOR] update of ") + invoice.ref +
                                            QStringLiteral(" refused after the card moved; kept for a retry");
            }
            stop(*result.refusedMessage(), true);
            co_return;
        }
        // Released only after the books accepted the update. Doing it earlier would let a second
        // press start a new charge or refund for money that has already moved.
        HeldEditUpdates::release(invoiceId);
        if (!reqId.isEmpty()) {
            co_await PaymentOutbox::markRecorded(reqId);
        }
        // 11.
        lastSaved = std::make_pair(invoice.id, invoice.ref);
        // 12.
        bool numeric = false;
        const qint64 id = invoice.id.trimmed().toLongLong(&numeric);
        // Terms go in a separate call that needs a numeric id. _termsChosen lets an emptied choice
        // through too: termsId is then unset and is sent that way, where testing termsId alone
        // would skip it.
        if (numeric && (termsId || _termsChosen)) {
            const std::optional<QString> error =
                co_await RetailApi::instance().saveDocumentTerms(id, termsId);
            // The invoice is already updated at this point, so a failure here is only reported and
            // does not stop the run.
            if (error && self) {
                _toast(QStringLiteral("Invoice ") + invoice.ref +
                       QStringLiteral(" is updated, but its terms were not (") + *error +
                       QStringLiteral(")."));
            }
        }
        // 13.
        QString message = confirmedOnMachine || (held && held->refundedOnTerminal && cardRefund &&
                                                 !globalEnabled)
            ? edit_update::manualCardRefundText(invoice.ref, delta, refundBy)
            : edit_update::resultMessage(mode, invoice.ref, delta, refundBy, refundedOnTerminal);
        // The drawer opens only for a cash refund, and the comparison ignores case, so "Cash" and
        // "cash" both match.
        if (mode == edit_update::kRefundOriginal && !refundedOnTerminal &&
            refundBy.toLower() == QStringLiteral("cash")) {
            // A drawer error is swallowed here because the update is already recorded. Left to the
            // outer handler, it would be reported as an invoice that was not changed.
            try {
                co_await CommonFunctions::openCashDrawer(QPointer<QWidget>(this));
            } catch (const std::exception&) {
            }
        }
        // 14.
        edit_update::WriteOff writeOff;
        // One removal reason of exactly "damaged" is enough to start the write-off.
        for (const QString& reason : invoice.removalReasons) {
            writeOff.anyDamaged = writeOff.anyDamaged || reason == QStringLiteral("damaged");
        }
        // The write-off is a separate stock adjustment made after the update. Its failure cannot
        // undo the invoice, so it goes into the closing message next to the success.
        if (writeOff.anyDamaged) {
            const QList<QVariantMap> lines = edit_update::damagedWriteOffLines(invoice.damagedLines);
            writeOff.lines = static_cast<int>(lines.size());
            if (!lines.isEmpty()) {
                RetailApi::StockAdjustmentArgs args;
                args.note = QStringLiteral("Damaged on edit of ") + invoice.ref;
                args.products = lines;
                args.sourceTransactionId = invoice.id;
                const RetailResult<QString> made =
                    co_await RetailApi::instance().createStockAdjustment(args);
                if (made.ok()) {
                    // An adjustment that comes back without a reference is described with the word
                    // "recorded".
                    writeOff.reference = made.data().value_or(QStringLiteral("recorded"));
                } else {
                    writeOff.failure = made.msg().value_or(QString());
                }
            }
            message += edit_update::writeOffSentence(writeOff);
        }
        // The write-off above works on local copies, so the editor's existence is checked only
        // here, before its members are used again.
        if (!self) {
            co_return;
        }
        // 15.
        _snack(message, r_kit::success());
        // 16.
        if (_printInvoice) {
            co_await _printA4Invoice(invoice.id);
            if (!self) {
                co_return;
            }
        }
        if (_printPackageSlip) {
            const QString said = co_await printPackageSlipForTx(invoice.id);
            if (!self) {
                co_return;
            }
            // An empty answer means there is nothing to tell the cashier.
            if (!said.isEmpty()) {
                _toast(said);
            }
        }
        // 17.
        _resetEditor();
        co_await _refreshCart();
        if (!self) {
            co_return;
        }
        // 18.
        if (!stayAfterSave && m_nav) {
            m_nav->goSubTab(QStringLiteral("invoices"));
        }
        // 19.
        _saving = false;
        // The editor is unlocked only now, so the buttons stay inert through printing and the cart
        // refresh.
        _rebuild();
    } catch (const std::exception& e) {
        // The reason goes to the log even when the editor is gone, in which case stop shows
        // nothing.
        const QString why = QString::fromUtf8(e.what());
        qWarning().noquote() << QStringLiteral("[RETAIL_EDITOR] update failed: ") + why;
        stop(QStringLiteral("Invoice NOT changed: ") + why, true);
    }
}

// Returns the rail's widgets from top to bottom. Without an open invoice the list is empty, and
// with a held update it holds the retry button and its note alone. Otherwise the current figures
// are gathered into one input, editButtons chooses the plan, and the switch turns that plan into
// widgets.
QList<QWidget*> InvoiceEditorScreen::_editActionButtons()
{
    QList<QWidget*> out;
    if (!_checkout || !_checkout->editingInvoice()) {
        return out;
    }
    const RetailEditingInvoice& invoice = *_checkout->editingInvoice();
    QPointer<InvoiceEditorScreen> self(this);
    // Wraps a step so that it runs only while the editor still exists and is mounted, since a
    // button can be pressed after either has ended.
    const auto run = [self](std::function<void(InvoiceEditorScreen&)> step) {
        return std::function<void()>([self, step] {
            if (self && self->_mounted()) {
                step(*self);
            }
        });
    };
    // While saving, or when not enabled, the button gets an empty action, so a press does nothing.
    // The accessible name stays the same when the label changes to the updating text, so the
    // button can still be found by it.
    const auto button = [&](const QString& label, std::function<void()> action, bool primary,
                            bool danger, bool enabled, const QString& kbd, const QString& name) {
        RButton::Options options;
        options.primary = primary;
        options.danger = danger;
        options.big = true;
        options.kbd = kbd;
        auto* b = new RButton(_saving ? kUpdatingLabel : label,
                              enabled && !_saving ? std::move(action) : std::function<void()>(),
                              options);
        b->setAccessibleName(name);
        return b;
    };
    // An update refused after the card moved: only sending it again is offered.
    if (const std::optional<HeldEditUpdate> held = HeldEditUpdates::of(invoice.id)) {
        // Copied out because the button's action runs long after held has gone out of scope.
        const QString mode = held->mode;
        const QString by = held->refundMethod;
        out << button(edit_update::kRetryUpdateLabel,
                      run([mode, by](InvoiceEditorScreen& e) { e._chargeEdit(mode, by); }), true,
                      false, true, QStringLiteral("F9"), QStringLiteral("editRetry"));
        out << smallNote(edit_update::retryNote(invoice.ref), QStringLiteral("editRetryNote"));
        return out;
    }
    edit_update::EditButtonInputs in;
    in.ref = invoice.ref;
    in.hasLines = !_lines.isEmpty();
    in.moneyDelta = _editMoneyDelta();
    in.payState = _editPayState();
    in.balanceAfter = _editBalanceAfter();
    in.originalPayments = invoice.originalPayments;
    in.walkIn = WalkInContact::matches(_customer.id);
    // Half a cent is the margin for rounding: -0.004 counts as no money back, while -0.01 counts
    // as a refund if there are also lines for a credit note.
    in.hasReturnedLines = in.moneyDelta < -0.005 && !_creditNoteLines().isEmpty();
    const EditButtons plan = edit_update::editButtons(in);
    switch (plan.kind) {
    // Here cancelling the whole invoice is the one action offered, and it is the only button in
    // this method styled as dangerous.
    case EditButtons::Kind::cancelOnly: {
        auto* note = smallNote(plan.emptyNote, QStringLiteral("editEmptyNote"));
        note->setAlignment(Qt::AlignCenter);
        out << note;
        out << button(plan.cancelLabel, run([](InvoiceEditorScreen& e) { e._cancelWholeInvoice(); }),
                      false, true, true, QString(), QStringLiteral("editCancelInvoice"));
        break;
    }
    // Retry, collect and update all answer to F9. That works because only one of them is ever in
    // the list.
    case EditButtons::Kind::collect:
        out << button(plan.primaryLabel,
                      run([](InvoiceEditorScreen& e) { e._chargeEdit(edit_update::kChargeMore); }),
                      true, false, true, QStringLiteral("F9"), QStringLiteral("editPrimary"));
        break;
    case EditButtons::Kind::update:
        out << button(plan.primaryLabel,
                      run([](InvoiceEditorScreen& e) { e._chargeEdit(edit_update::kNoChange); }),
                      true, false, true, QStringLiteral("F9"), QStringLiteral("editPrimary"));
        out << _saveAndNewButton();
        if (plan.noteAfter) {
            out << smallNote(*plan.noteAfter, QStringLiteral("editReceivablesNote"));
        }
        break;
    // Several refund buttons can stand side by side, so none gets a key. The method is part of
    // each accessible name to tell them apart.
    case EditButtons::Kind::refund:
        for (const edit_update::RefundChoice& c : plan.refunds) {
            // Copied because plan is local to this method and is gone when the button is pressed.
            const QString by = c.method;
            out << button(c.label,
                          run([by](InvoiceEditorScreen& e) {
                              e._chargeEdit(edit_update::kRefundOriginal, by);
                          }),
                          c.primary, false, c.enabled, QString(),
                          QStringLiteral("editRefund:") + c.method);
            if (c.note) {
                out << smallNote(*c.note, QStringLiteral("editRefundNote:") + c.method);
            }
        }
        // Offered below the refund choices in every refund plan; the plan decides only whether it
        // can be pressed.
        out << button(QStringLiteral("Issue Credit Note for the returned items"),
                      run([](InvoiceEditorScreen& e) { e._issueCreditNote(); }), false, false,
                      plan.creditNoteEnabled, QString(), QStringLiteral("editCreditNote"));
        out << smallNote(plan.creditNoteNote, QStringLiteral("editCreditNoteNote"));
        break;
    }
    return out;
}
