// Charging a new sales document from the editor: settle methods, surcharge, reference,
// deposit-to, the charge itself and the split payment's checks.
#include "retail/sales/invoice_editor_screen.h"

#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/nav/retail_nav.h"
#include "retail/payments/payment_accounts.h"
#include "retail/sales/invoice_charge_rules.h"
#include "retail/sales/invoice_print_pack.h"
#include "retail/sales/line_trace_rules.h"
#include "retail/sales/package_slip_action.h"
#include "retail/sales/retail_charge_result.h"
#include "retail/sales/retail_checkout.h"
#include "retail/sales/surcharge_dialog.h"
#include "retail/sales/walk_in_contact.h"
#include "retail/services/qb_form_templates.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_fmt.h"
#include "retail/services/retail_share_service.h"
#include "retail/widgets/r_confirm.h"
#include "retail/widgets/r_kit_style.h"
#include "retail/widgets/r_widgets.h"
#include "widgets/overlay_layer.h"

#include <QDebug>
#include <QPointer>

#include <exception>

namespace {

// The cap a custom card surcharge may reach on this till.
double surchargeCap()
{
    // Read from the preferences on each call, so a changed cap applies the next time the dialog
    // opens; the default serves while the key is unset.
    return platform::preferences()
        .getDouble(charge_rules::kSurchargeCapKey)
        .value_or(charge_rules::kDefaultSurchargeCap);
}

QColor toneColor(charge_rules::Tone tone)
{
    // Without a `default` label, compilers that check enum switches can point out a newly added
    // tone. Green leaves the switch and shares the final return.
    switch (tone) {
    case charge_rules::Tone::amber:
        return r_kit::amber();
    case charge_rules::Tone::red:
        return r_kit::danger();
    case charge_rules::Tone::green:
        break;
    }
    return r_kit::success();
}

} // namespace

// ---- chips -----------------------------------------------------------------------------------

QWidget* InvoiceEditorScreen::_methodChip(const QString& key, const QString& label, bool amber)
{
    RChoiceButton::Fields f;
    // Selected and pinned are separate marks: the first follows this sale's method, the second the
    // till's default, and they may sit on different chips.
    f.selected = key == _method;
    f.pinned = key == _defaultMethod;
    f.amber = amber;
    QPointer<InvoiceEditorScreen> self(this);
    f.onTap = [self, key] {
        if (!self) {
            return;
        }
        self->_method = key;
        // Leaving the cards drops the surcharge and the card's reference.
        if (charge_rules::tapClearsCardFields(key)) {
            self->_surchargePct = 0;
            self->_payRef.clear();
        }
        self->_rebuild();
        // The returned task is dropped on purpose. QCoro tasks start at once and run on without
        // being awaited, and a tap handler has nothing to do afterwards. The refresh comes after
        // the method and surcharge are set because both can change what is owed.
        self->_refreshCart();
    };
    f.onLongPress = [self, key, label] {
        if (self) {
            self->_makeDefaultMethod(key, label);
        }
    };
    auto* chip = new RChoiceButton(label, f);
    chip->setObjectName(QStringLiteral("settle-") + key);
    return chip;
}

QCoro::Task<void> InvoiceEditorScreen::_makeDefaultMethod(QString key, QString label)
{
    QPointer<InvoiceEditorScreen> self(this);
    const QString title = QStringLiteral("Start every sale on ") + label + QStringLiteral("?");
    const QString text =
        QStringLiteral("New invoices on this till will open with ") + label +
        QStringLiteral(" already selected. It can still be changed on any individual sale, and "
                       "long-pressing another button moves the default there.");
    bool yes = false;
    // When set, `m_confirmAnswer` replies in place of the dialog, and the rest of the method runs
    // the same for either source.
    if (m_confirmAnswer) {
        yes = m_confirmAnswer(title, text);
    } else {
        yes = co_await rConfirm(this, title, text, QStringLiteral("Make default"), false);
    }
    if (!yes || !self) {
        co_return;
    }
    const QString prefKey = QStringLiteral("retail.default_settlement_method");
    const bool written = co_await platform::preferences().setString(prefKey, key);
    if (!self) {
        co_return;
    }
    // The preference is written first and the members follow only on success, so no chip is pinned
    // as a default that the till would not remember.
    if (!written) {
        _toast(QStringLiteral("That default could not be saved."));
        co_return;
    }
    _defaultMethod = key;
    _method = key;
    _rebuild();
    _toast(label + QStringLiteral(" is now the default on this till."));
    co_await _refreshCart();
}

QWidget* InvoiceEditorScreen::_surchargeChip(double pct)
{
    RChoiceButton::Fields f;
    // Exact comparison of doubles holds here because a tap stores this very `pct`, with no
    // arithmetic in between.
    f.selected = _surchargePct == pct;
    f.amber = f.selected;
    QPointer<InvoiceEditorScreen> self(this);
    f.onTap = [self, pct] {
        if (!self) {
            return;
        }
        self->_surchargePct = pct;
        self->_rebuild();
        self->_refreshCart();
    };
    auto* chip = new RChoiceButton(charge_rules::surchargeChipLabel(pct), f);
    chip->setObjectName(QStringLiteral("surcharge-") + _trimPct(pct));
    return chip;
}

QWidget* InvoiceEditorScreen::_customSurchargeChip()
{
    RChoiceButton::Fields f;
    // While a custom percentage is active, the chip carries that figure as its label in place of
    // "Custom…", so the rate in force can be read without opening the dialog.
    const bool custom = charge_rules::isCustomSurcharge(_surchargePct);
    f.selected = custom;
    f.amber = custom;
    QPointer<InvoiceEditorScreen> self(this);
    f.onTap = [self] {
        if (self) {
            self->_customSurcharge();
        }
    };
    const QString label =
        custom ? _trimPct(_surchargePct) + QLatin1Char('%') : QStringLiteral("Custom…");
    auto* chip = new RChoiceButton(label, f);
    chip->setObjectName(QStringLiteral("surcharge-custom"));
    return chip;
}

QCoro::Task<void> InvoiceEditorScreen::_customSurcharge()
{
    QPointer<InvoiceEditorScreen> self(this);
    const double current = _surchargePct;
    const std::optional<double> pct = co_await askCardSurcharge(this, current, surchargeCap());
    // No value means the dialog was left without an answer, and the old surcharge stays. A
    // returned 0 is an answer and does replace it.
    if (!self || !pct) {
        co_return;
    }
    _surchargePct = *pct;
    _rebuild();
    co_await _refreshCart();
}

QString InvoiceEditorScreen::_trimPct(double pct)
{
    return charge_rules::trimPct(pct);
}

// ---- reference and deposit-to ----------------------------------------------------------------

std::optional<QString> InvoiceEditorScreen::_payRefLabel() const
{
    return charge_rules::payRefLabel(_method);
}

std::optional<QString> InvoiceEditorScreen::_payRefHint() const
{
    return charge_rules::payRefHint(_method);
}

bool InvoiceEditorScreen::_showsDepositTo() const
{
    // A sale on account brings in no money now, so there is nothing to deposit and the field stays
    // hidden.
    if (_method == QLatin1String("on_account") || !_depositAccounts) {
        return false;
    }
    const std::optional<PaymentAccountsData> data = PaymentAccounts::data();
    return data && data->showsField(MoneyDirection::received);
}

std::optional<qint64> InvoiceEditorScreen::_depositToSent() const
{
    // The account is settled in a fixed order. Sales on account, or account data that is absent or
    // unavailable, send none. If the field is shown, the cashier's pick comes first, then the
    // suggested account for this method. If it is hidden, the undeposited funds account is sent
    // when that setting is on, otherwise none.
    const std::optional<PaymentAccountsData> data =
        _depositAccounts ? PaymentAccounts::data() : std::nullopt;
    if (!data || !data->available || _method == QLatin1String("on_account")) {
        return std::nullopt;
    }
    if (data->showsField(MoneyDirection::received)) {
        // The flag decides, not the value, so a pick made by the cashier is never replaced by the
        // suggestion.
        if (_depositToPicked) {
            return _pickedDepositTo;
        }
        return PaymentAccounts::initialFor(*data, MoneyDirection::received,
                                           _serverMethod(_method), _lastDepositTo);
    }
    if (data->useUndepositedFunds) {
        return data->undepositedAccountId;
    }
    return std::nullopt;
}

QString InvoiceEditorScreen::_serverMethod(const QString& key) const
{
    return charge_rules::serverMethod(key);
}

void InvoiceEditorScreen::_rememberDepositTo(std::optional<qint64> id)
{
    // An account sent while the field was hidden, such as undeposited funds, was not chosen on
    // this screen and must not become the next sale's suggestion.
    if (!id || !_showsDepositTo()) {
        return;
    }
    PaymentAccounts::remember(MoneyDirection::received, *id);
    _lastDepositTo = id;
    // Lowering the flag makes the next sale start from the remembered account instead of treating
    // this pick as a new one.
    _depositToPicked = false;
}

QString InvoiceEditorScreen::_payMethodLabel(const QString& key) const
{
    return charge_rules::payMethodLabel(key, _customLabelsJson.value_or(QString()));
}

// ---- outcomes and resets ---------------------------------------------------------------------

void InvoiceEditorScreen::_snack(const QString& text, const QColor& accent, int ms)
{
    // The last-snack fields below change only for a message that is really shown; an empty text or
    // a screen that is gone leaves the earlier ones in place.
    if (m_gone || text.isEmpty()) {
        return;
    }
    lastSnack = text;
    lastSnackAccent = accent;
    lastSnackMs = ms;
    showSnackBar(this, text, std::chrono::milliseconds(ms), accent);
}

void InvoiceEditorScreen::_chargeReset(bool second)
{
    // True follows a recorded sale and also clears the email and WhatsApp choices. False follows a
    // sale cancelled at the terminal: line locations, traces and the billable count are carried
    // over the reset, and `_saving` is lowered here because the charge has not yet done so.
    if (second) {
        _resetEditor();
        _emailOnSave = false;
        _whatsAppOnSave = false;
    } else {
        // These must be copies, since `_resetEditor` runs before they are put back.
        const QMap<qint64, qint64> locations = _lineLocations;
        const QMap<qint64, LineTrace> traces = _traces;
        const qint64 billables = _billableCount;
        _resetEditor();
        _lineLocations = locations;
        _traces = traces;
        _billableCount = billables;
        _saving = false;
    }
    _rebuild();
}

QList<RetailLine> InvoiceEditorScreen::_unresolvedSerialLines() const
{
    return line_trace::unresolvedLines(_lines, _traces, _serialVariations);
}

// ---- the charge ------------------------------------------------------------------------------

QCoro::Task<void> InvoiceEditorScreen::_charge()
{
    // 1.
    if (_saving) {
        // A second tap during a running charge ends here. No await lies between this test and the
        // raising of `_saving`, so two charges cannot both get past it.
        co_return;
    }
    QPointer<InvoiceEditorScreen> self(this);
    RetailCheckout* slot = _checkout;
    // 2. The charge clears these from the slot.
    const std::optional<qint64> termsId = slot->payTermsId;
    // Read now because they are needed after the charge, for saving the terms, removing the
    // pending document and marking the estimate.
    const QString termsName = slot->payTermsName;
    const std::optional<RetailDocRef> pending = slot->pendingInvoice;
    const std::optional<RetailDocRef> estimate = slot->convertingQuotation;
    // 3.
    _saving = true;
    _rebuild();
    // 4.
    try {
        co_await _applyPlaceOfSupply();
    } catch (const std::exception& e) {
        // A failed retax does not stop the sale; the charge goes on with the cart as it stands.
        qWarning().noquote() << QStringLiteral("[RETAIL_EDITOR] pre-charge retax failed (ignored): ") +
                                    QString::fromUtf8(e.what());
    }
    if (!self) {
        co_return;
    }
    // 5. and 6.
    if (!(co_await _lineChecksPass())) {
        // `_lineChecksPass` also answers false when the screen has gone, so `self` is tested
        // before any member is touched.
        if (self) {
            _saving = false;
            _rebuild();
        }
        co_return;
    }
    // 7.
    if (_method == QLatin1String("on_account")) {
        if (WalkInContact::matches(_customer.id)) {
            // The lock comes down before the picker opens, otherwise the cashier could not charge
            // again after choosing a customer.
            _saving = false;
            _rebuild();
            _toast(charge_rules::kWalkInOnAccountText);
            // The picker stays open on its own; the cashier charges again after picking.
            _pickCustomer();
            co_return;
        }
        const bool passes = co_await _creditCheckPasses();
        if (!self) {
            co_return;
        }
        if (!passes) {
            _saving = false;
            _rebuild();
            co_return;
        }
    }
    // 8.
    const RetailCustomer customer = _customer;
    // Customer, total, lines and method are copied before the terminal and the charge, because the
    // members can change during those awaits. Messages, sharing and the closing steps then
    // describe the sale as it stood here.
    const double total = _totals.total;
    const QList<RetailLine> lines = _lines;
    const QString method = _method;
    // 9.
    charge_rules::TerminalStep terminal;
    // Methods without a terminal skip this block and leave `terminal` at its default values, which
    // the charge options below read all the same.
    if (charge_rules::usesTerminal(method)) {
        RetailTerminalResult answer;
        if (chargeCardForTest) {
            answer = co_await chargeCardForTest(method, total, _totals.surcharge);
        } else {
            answer = co_await RetailTerminal::chargeCard(method, this, total, _totals.surcharge);
        }
        if (!self) {
            co_return;
        }
        terminal = charge_rules::terminalStep(answer);
        // A stop unlocks the editor and keeps the sale, so the cashier can try again or pick
        // another method.
        if (terminal.kind == charge_rules::TerminalStep::Kind::stop) {
            _saving = false;
            _rebuild();
            _toast(terminal.toast);
            co_return;
        }
        if (terminal.kind == charge_rules::TerminalStep::Kind::cancelSale) {
            // The audit entry is taken while the sale is still in the slot, so it has to come
            // before the reset.
            co_await CartRuntime::service().recordCartClearedForAudit();
            // Reached through the local `slot`, not through a member, because the editor may have
            // closed during the audit. The sale is reset in either case; only the screen work
            // below needs `self`.
            co_await slot->resetSaleState();
            if (!self) {
                co_return;
            }
            _chargeReset(false);
            co_await _refreshCart();
            if (self) {
                _toast(terminal.toast);
            }
            co_return;
        }
    }
    // 10.
    const std::optional<qint64> depositTo = _depositToSent();
    // 11.
    RetailChargeOptions options;
    options.terminalApproved = terminal.terminalApproved;
    options.globalSurchargeInBlob = terminal.surchargeInTerminalResult;
    options.paymentReference = _payRef;
    // The account is worked out once, so the one sent with the charge is the same one
    // `_rememberDepositTo` stores afterwards.
    options.depositAccountId = depositTo;
    const std::function<void()> refresh = [self] {
        if (self) {
            self->_refreshCart();
        }
    };
    const RetailChargeResult result =
        co_await slot->charge(this, method, false, refresh, _totals, options);
    if (!self) {
        co_return;
    }
    // 12.
    _saving = false;
    _rebuild();
    // A refusal leaves the cart, method and reference as they were. The lock is already down by
    // now, so the cashier can correct the sale and charge again.
    if (result.refusedMessage()) {
        _snack(*result.refusedMessage(), toneColor(charge_rules::Tone::red));
        co_return;
    }
    // 13.
    const QString orderId = result.orderID();
    // An order id that is not a number gives no value here. The steps that need a numeric id, such
    // as the form template, the terms and the estimate, then skip their server work.
    const std::optional<qint64> numericId = charge_rules::numericOrderId(orderId);
    _rememberDepositTo(depositTo);
    lastSaved = std::make_pair(orderId, result.hasInvoice());
    if (_formTemplateId && numericId) {
        QbFormTemplates::remember(QStringLiteral("invoice"), *_formTemplateId, std::nullopt,
                                  *numericId);
    }
    const QString totalText = RetailFmt::money(total);
    // Uses the total and customer copied before the charge, so the message names what was really
    // charged.
    const charge_rules::Outcome outcome = charge_rules::successOutcome(
        method, totalText, customer.name, terminal.terminalApproved, result.pendingRecord());
    if (const std::optional<QString> check = charge_rules::totalsCheckText(result, &RetailFmt::money)) {
        // The warning keeps the screen for its whole time; the outcome follows it.
        _snack(*check, toneColor(charge_rules::Tone::amber), charge_rules::kTotalsCheckMs);
        // The delay equals the time the warning stays up, so the outcome takes over as it ends.
        // Showing both at once would put the second message over the first.
        platform::clock().singleShot(std::chrono::milliseconds(charge_rules::kTotalsCheckMs), this,
                                     [self, outcome] {
                                         if (self) {
                                             self->_snack(outcome.text, toneColor(outcome.tone));
                                         }
                                     });
    } else {
        _snack(outcome.text, toneColor(outcome.tone));
    }
    // A card approved but not yet recorded keeps its queued attachments for the real sale.
    if (!result.pendingRecord()) {
        // An id of 0 stands for a sale without a numeric order id.
        co_await _attachAfterSave(numericId.value_or(0));
        if (!self) {
            co_return;
        }
    }
    // The sale is already recorded, so a failure to save its terms is only reported and the
    // remaining steps go on. Without a numeric id the terms cannot be sent at all, and the cashier
    // is told that instead.
    if (termsId && numericId) {
        const std::optional<QString> error =
            co_await RetailApi::instance().saveDocumentTerms(*numericId, termsId);
        if (!self) {
            co_return;
        }
        if (error) {
            _toast(charge_rules::termsNotSavedText(*error));
        }
    } else if (termsId && !numericId) {
        _toast(charge_rules::termsOfflineText(termsName));
    }
    co_await _afterSaleBooks(numericId, pending);
    if (!self) {
        co_return;
    }
    // `estimate` is the copy taken at the start, as the charge has cleared the slot's own
    // reference.
    if (estimate && numericId) {
        const std::optional<QString> error =
            co_await RetailApi::instance().markEstimateInvoiced(estimate->id, *numericId);
        if (!self) {
            co_return;
        }
        if (error) {
            _toast(charge_rules::estimateNotMarkedText(estimate->ref, *error));
        }
    }
    // 15.
    co_await _closeRecordedSale(orderId, customer, lines, total);
}

QCoro::Task<bool> InvoiceEditorScreen::_lineChecksPass()
{
    QPointer<InvoiceEditorScreen> self(this);
    const QList<RetailLine> unresolved = _unresolvedSerialLines();
    if (!unresolved.isEmpty()) {
        // Only the first unresolved line is reported. The cashier settles it, charges again and is
        // then led to the next, if there is one.
        const RetailLine& line = unresolved.first();
        const auto trace = _traces.constFind(line.serial);
        std::optional<QString> message;
        if (trace != _traces.constEnd() && !trace->serialMsg.trimmed().isEmpty()) {
            message = trace->serialMsg.trimmed();
        }
        _toast(charge_rules::serialStopText(line.name, message));
        // Set before the rebuild, so the rebuilt lines can take the focus request into account.
        _serialFocus = {line.serial};
        _rebuild();
        co_return false;
    }
    if (!_lineLocations.isEmpty()) {
        // The check works on a copy, so an edit made while it is awaited cannot alter the set
        // being verified. It runs after the serial check, which needs no waiting.
        const QMap<qint64, qint64> chosen = _lineLocations;
        const std::optional<qint64> lost = co_await _checkout->verifyLineLocations(chosen);
        if (!self) {
            co_return false;
        }
        if (lost) {
            // Stays empty when the line has left the cart during the wait; the stop message is
            // then made without a name.
            std::optional<QString> name;
            for (const RetailLine& l : _lines) {
                if (l.serial == *lost) {
                    name = l.name;
                    break;
                }
            }
            _toast(charge_rules::warehouseStopText(name));
            co_return false;
        }
    }
    co_return true;
}

QCoro::Task<void> InvoiceEditorScreen::_closeRecordedSale(QString orderId,
                                                         RetailCustomer customer,
                                                         QList<RetailLine> lines, double total)
{
    QPointer<InvoiceEditorScreen> self(this);
    // Outputs come before the reset because they read the editor's email, WhatsApp and print
    // choices, some of which `_chargeReset(true)` clears. The arguments are copies for the same
    // reason: customer and lines must outlast the emptied cart.
    co_await _afterSaveOutputs(orderId, customer, lines, total);
    if (!self) {
        co_return;
    }
    _chargeReset(true);
    co_await _refreshCart();
    // Navigation comes last, when the editor is already empty. With `stayAfterSave` set, the
    // cleared screen remains ready for the next sale.
    if (self && !stayAfterSave && m_nav) {
        m_nav->goSubTab(QStringLiteral("invoices"));
    }
}

QCoro::Task<void> InvoiceEditorScreen::_afterSaleBooks(std::optional<qint64> numericId,
                                                      std::optional<RetailDocRef> pending)
{
    QPointer<InvoiceEditorScreen> self(this);
    // The print-later and email-later marks are filed under the numeric id, so a sale without one
    // gets none.
    if ((_printLater || _emailLater) && numericId) {
        RetailApi::instance().qbSetLater(*numericId, _printLater, _emailLater);
    }
    // The pending document goes only after the new sale is recorded; deleting it earlier would
    // lose it if the charge were refused. If the removal fails, the cashier is told, since the old
    // document then still stands beside the new sale.
    if (pending && !pending->id.isEmpty()) {
        const RetailResult<bool> removed = co_await RetailApi::instance().deleteSell(pending->id);
        if (!self) {
            co_return;
        }
        if (!removed.ok()) {
            _toast(charge_rules::pendingNotRemovedText(pending->ref));
        }
    }
}

QCoro::Task<void> InvoiceEditorScreen::_afterSaveOutputs(QString orderId, RetailCustomer customer,
                                                         QList<RetailLine> lines, double total)
{
    QPointer<InvoiceEditorScreen> self(this);
    // The outputs run strictly one after another: sharing, the A4 invoice, the package slip and
    // the pack. The screen is tested after each, because its flags decide whether the next one
    // runs.
    if (_emailOnSave || _whatsAppOnSave) {
        co_await _shareInvoice(orderId, customer, lines, total);
        if (!self) {
            co_return;
        }
    }
    if (_printInvoice) {
        co_await _printA4Invoice(orderId);
        if (!self) {
            co_return;
        }
    }
    if (_printPackageSlip) {
        const QString text = co_await printPackageSlipForTx(orderId);
        if (!self) {
            co_return;
        }
        _toast(text);
    }
    if (_printPack) {
        // The pack is printed from the stored sale, fetched by its id, so a failed fetch leaves
        // only a message and the sale itself is unaffected.
        const std::optional<QJsonObject> sale =
            co_await RetailShareService::instance().transactionById(orderId);
        if (!self) {
            co_return;
        }
        if (!sale) {
            _toast(QStringLiteral("Could not fetch the invoice to print its pack."));
        } else {
            const QString text = co_await printInvoicePack(*sale, orderId);
            if (self) {
                _toast(text);
            }
        }
    }
}

// ---- split payment ---------------------------------------------------------------------------

QCoro::Task<void> InvoiceEditorScreen::_splitPay()
{
    // Besides a running save, an empty cart also ends the split here, before any check or dialog.
    if (_saving || _lines.isEmpty()) {
        co_return;
    }
    QPointer<InvoiceEditorScreen> self(this);
    // The split road takes the charge's line checks before any money moves.
    _saving = true;
    const bool linesPass = co_await _lineChecksPass();
    if (!self) {
        co_return;
    }
    _saving = false;
    // Only the failing road rebuilds here, so that the stopped line can be shown; the passing one
    // goes on to the dialog.
    if (!linesPass) {
        _rebuild();
        co_return;
    }
    // Copied before the dialog, which records the sale; the closing steps need the customer,
    // lines, total and pending document as they were before that.
    const RetailCustomer customer = _customer;
    const double total = _totals.total;
    const QList<RetailLine> lines = _lines;
    const std::optional<RetailDocRef> pending = _checkout->pendingInvoice;
    // The walk-in may not leave a remainder on account.
    const bool onAccountAllowed = !WalkInContact::matches(customer.id);
    const std::optional<QString> recorded = co_await _openSplitDialog(onAccountAllowed);
    if (!self || !recorded) {
        // No order id means the dialog ended without a recorded sale, and the editor is left as it
        // is for another attempt.
        co_return;
    }
    const QString orderId = *recorded;
    const std::optional<qint64> numericId = charge_rules::numericOrderId(orderId);
    _snack(charge_rules::splitOutcomeText(RetailFmt::money(total)),
           toneColor(charge_rules::Tone::green));
    // Attachments go first, then the pending document, then the outputs and the reset. The reset
    // must stay last because the earlier steps still read the editor's state.
    co_await _attachAfterSave(numericId.value_or(0));
    if (!self) {
        co_return;
    }
    co_await _afterSaleBooks(numericId, pending);
    if (!self) {
        co_return;
    }
    co_await _closeRecordedSale(orderId, customer, lines, total);
}
