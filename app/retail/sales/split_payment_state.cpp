// The split payment dialog's steps: adding a leg (card legs on the terminal), undoing one,
// cancelling and recording the legs as one "Split" sale.
#include "functions/cloud_tenders.h"
#include "functions/common_functions.h"
#include "functions/payment_outbox.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/sales/invoice_charge_rules.h"
#include "retail/sales/retail_checkout.h"
#include "retail/sales/split_payment_dialog.h"

#include <QDebug>

#include <algorithm>
#include <exception>

namespace {

// _finalize stores the legs as JSON under this preference key before the sale is charged, and
// _cancel removes it.
const QString kPaymentLinesKey = QStringLiteral("payment_lines");
// The preference that _addLeg reads after an approval to fill in the card fields of the leg.
const QString kTerminalRecordKey = QStringLiteral("Global_payment_data");

// Applied after each addition or subtraction on the running amounts, so that errors do not build
// up over several legs.
double cents(double value)
{
    return QString::number(value, 'f', 2).toDouble();
}

} // namespace

// The object must be owned by a shared_ptr: the asynchronous steps call shared_from_this, which
// throws otherwise, and the account load in initState would find its weak pointer empty.
_SplitDialogState::_SplitDialogState(QWidget* ctx, std::function<void()> refreshCb,
                                     RetailTotals docTotals, SplitDialogOptions opts)
    : totals(docTotals), remaining(docTotals.total), context(ctx), refresh(std::move(refreshCb)),
      options(std::move(opts))
{
}

_SplitDialogState::~_SplitDialogState()
{
    // A dialog torn down with its window holds the recovery back no longer.
    if (open) {
        PaymentOutbox::splitInProgress = false;
    }
}

void _SplitDialogState::initState()
{
    remaining = totals.total;
    // The outbox's recovery replays no approved charge while the legs are being taken.
    PaymentOutbox::splitInProgress = true;
    // A weak pointer lets the dialog go away while the accounts are still loading; the load then
    // ends without touching it.
    std::weak_ptr<_SplitDialogState> weak = weak_from_this();
    // The pointer is a parameter and not a capture, because the closure is destroyed at the end of
    // this statement while the coroutine runs on, and parameters live in the coroutine's own
    // frame. Nobody awaits the task, so the dialog is usable before the accounts arrive.
    [](std::weak_ptr<_SplitDialogState> weak) -> QCoro::Task<void> {
        const std::optional<PaymentAccountsData> data = co_await PaymentAccounts::load();
        const std::shared_ptr<_SplitDialogState> self = weak.lock();
        // When the load yields nothing, depositAccounts stays unset: the Deposit To field stays
        // hidden and legs carry no deposit account.
        if (!self || !self->open || !data) {
            co_return;
        }
        self->depositAccounts = data;
        self->_changed();
    }(weak);
}

void _SplitDialogState::_toast(const QString& text)
{
    // Recorded even when the dialog is closed or has no toast hook, unlike the display itself.
    lastToast = text;
    if (toast && open) {
        toast(text);
    }
}

void _SplitDialogState::_changed()
{
    if (changed && open) {
        changed();
    }
}

double _SplitDialogState::_legAmount() const
{
    return split_rules::legAmount(amountText, remaining);
}

// A surcharge needs both a method that carries one and a rate above 0; otherwise the amount is
// taken as plain payment and the inclusive setting has no effect. With 100 remaining, 40 typed as
// exclusive at 2.4 percent gives 40.00 + 0.96.
SplitCardCharge _SplitDialogState::_splitFor(bool surchargeApplies) const
{
    if (surchargeApplies && surchargePct > 0) {
        return splitCardCharge(amountIncludesSurcharge, surchargePct, remaining,
                               split_rules::typedAmount(amountText));
    }
    return SplitCardCharge{_legAmount(), 0};
}

bool _SplitDialogState::_surchargeApplies(const QString& key)
{
    return split_rules::surchargeApplies(key);
}

bool _SplitDialogState::_isCardLeg(const Leg& leg) const
{
    // Either sign is enough: an approved charge whose stored record held no approval code still
    // counts, and so does a leg with a code that was not charged here.
    return leg.charged || split_rules::hasApproval(leg.line);
}

int _SplitDialogState::cardLegCount() const
{
    return static_cast<int>(std::count_if(legs.cbegin(), legs.cend(),
                                          [this](const auto& l) { return _isCardLeg(*l); }));
}

// Picks the account by precedence: the cashier's choice, then the default for the method, and
// undeposited funds when the field is not shown. No value means that the line gets no
// deposit_account_id.
std::optional<qint64> _SplitDialogState::_depositFor(const QString& key) const
{
    if (!depositAccounts || !depositAccounts->available) {
        return std::nullopt;
    }
    if (depositAccounts->showsField(MoneyDirection::received)) {
        if (chosenDepositAccount) {
            return chosenDepositAccount;
        }
        return PaymentAccounts::initialFor(*depositAccounts, MoneyDirection::received,
                                           charge_rules::serverMethod(key));
    }
    if (depositAccounts->useUndepositedFunds) {
        return depositAccounts->undepositedAccountId;
    }
    return std::nullopt;
}

QString _SplitDialogState::_accountName(std::optional<qint64> id) const
{
    if (!id || !depositAccounts) {
        return {};
    }
    for (const PaymentAccount& a : depositAccounts->depositTo) {
        if (a.id == *id) {
            return a.name;
        }
    }
    return {};
}

bool _SplitDialogState::_showDepositTo() const
{
    return depositAccounts && depositAccounts->showsField(MoneyDirection::received);
}

OrderedJson _SplitDialogState::_blankLeg(const QString& key, double amount) const
{
    return split_rules::blankLeg(key, amount);
}

// Runs in a fixed order: amounts, line, terminal, reference, surcharge, bookkeeping, and finally
// the recording once the total is covered. A declined or failed charge returns before the
// bookkeeping, so the legs, the remaining and the typed text stay as they were.
QCoro::Task<void> _SplitDialogState::_addLeg(QString key)
{
    if (busy || !open) {
        co_return;
    }
    // Holds the state alive until the coroutine ends, so that open and the other members can still
    // be read after a wait even if the dialog has let go of it.
    const std::shared_ptr<_SplitDialogState> keep = shared_from_this();
    // 1.
    const SplitCardCharge split = _splitFor(_surchargeApplies(key));
    const double payment = split.payment;
    const double surcharge = split.surcharge;
    // The terminal charge and the line's amount include the surcharge, while the remaining drops
    // by the payment alone: 100 at 2.4 percent charges 102.40 and settles 100.
    const double legTotal = cents(payment + surcharge);
    // Without a surcharge a remaining of 0 yields a payment of 0, and no leg is added.
    if (payment <= 0) {
        co_return;
    }
    // 2.
    OrderedJson line = _blankLeg(key, legTotal);
    const std::optional<qint64> deposit = _depositFor(key);
    if (deposit) {
        line.insert(QStringLiteral("deposit_account_id"), OrderedJson(*deposit));
    }
    // 3.
    bool charged = false;
    OrderedJson::Array tenders;
    if (split_rules::isCardMethod(key)) {
        // Blocks further legs, undo, cancel and recording while the terminal is at work.
        busy = true;
        _changed();
        RetailTerminalResult result;
        if (options.chargeCard) {
            result = co_await options.chargeCard(key, legTotal, surcharge);
        } else {
            result = co_await RetailTerminal::chargeCard(key, context, legTotal, surcharge, true);
        }
        if (!open) {
            co_return;
        }
        busy = false;
        switch (result.outcome) {
        case RetailTerminalOutcome::failed:
            _changed();
            _toast(result.message.isEmpty() ? split_rules::kTerminalErrorText : result.message);
            co_return;
        case RetailTerminalOutcome::keepOrder:
        case RetailTerminalOutcome::cancelSale:
            _changed();
            _toast(split_rules::kDeclinedText);
            co_return;
        case RetailTerminalOutcome::approved: {
            PreferenceStore& prefs = platform::preferences();
            // The stored record is read here because it is cleared a few lines below, before the
            // next leg can be charged.
            split_rules::applyTerminalData(line,
                                           prefs.getString(kTerminalRecordKey).value_or(QString()));
            const CloudTenders::List taken = co_await CloudTenders::take();
            // Two or more cloud tenders become a line each. With none or one, the single line
            // filled from the terminal record above is used.
            if (taken.size() >= 2) {
                tenders = CloudTenders::portionLines(taken, QStringLiteral("Global"), key,
                                                     legTotal);
            }
            co_await CommonFunctions::clearStoredTerminalPaymentData();
            if (!open) {
                co_return;
            }
            charged = true;
            break;
        }
        case RetailTerminalOutcome::notConfigured:
            // Taken on a standalone card machine: a debit or credit payment, not charged here.
            break;
        }
    }
    // 4.
    const QString reference = referenceText.trimmed();
    // Comes after the terminal data, so that a typed reference does not displace the terminal's
    // approval code.
    split_rules::stampReference(line, reference);
    for (OrderedJson& t : tenders) {
        split_rules::stampReference(t, reference);
    }
    // 5.
    if (surcharge > 0.004) {
        // Where one charge became several tender lines, the surcharge is written on the first
        // alone, so that it appears once in the sale.
        OrderedJson& first = tenders.empty() ? line : tenders.front();
        first.insert(QStringLiteral("surcharge"), QString::number(surcharge, 'f', 2));
    }
    // 6.
    if (tenders.empty()) {
        auto leg = std::make_shared<Leg>();
        leg->line = line;
        leg->charged = charged;
        leg->payment = payment;
        leg->surcharge = surcharge;
        leg->recorded = true;
        legs.append(leg);
    } else {
        // The first tender's leg carries the whole payment and surcharge, and the others keep
        // zeros with recorded false, so the split is not counted twice. All of them are marked
        // charged, so none can be undone separately.
        bool first = true;
        for (OrderedJson& t : tenders) {
            if (deposit) {
                // The tender lines replace the line that was given the deposit account earlier, so
                // each needs it again.
                t.insert(QStringLiteral("deposit_account_id"), OrderedJson(*deposit));
            }
            auto leg = std::make_shared<Leg>();
            leg->line = t;
            leg->charged = charged;
            if (first) {
                leg->payment = payment;
                leg->surcharge = surcharge;
                leg->recorded = true;
                first = false;
            }
            legs.append(leg);
        }
    }
    // The surcharge is collected apart from the remaining, which counts down the document's total.
    // For a total of 100, a credit leg of 40.00 + 0.96 leaves 60 remaining and a surcharge total
    // of 0.96.
    surchargeTotal = cents(surchargeTotal + surcharge);
    remaining = cents(std::max(0.0, remaining - payment));
    amountText.clear();
    referenceText.clear();
    // A chosen account applies to one leg. It is kept as the last choice so that _finalize can
    // remember it after the sale.
    if (chosenDepositAccount) {
        lastChosenDepositAccount = chosenDepositAccount;
        chosenDepositAccount.reset();
    }
    _changed();
    // 7.
    if (remaining <= 0.005) {
        co_await _finalize();
    }
}

void _SplitDialogState::_undoLeg(int index)
{
    if (busy || index < 0 || index >= legs.size()) {
        return;
    }
    const std::shared_ptr<Leg> leg = legs.at(index);
    if (_isCardLeg(*leg)) {
        _toast(split_rules::kUndoCardText);
        return;
    }
    // The line's amount contains the surcharge, so a recorded leg gives back its payment instead:
    // 100.00 and not 102.40. The line's amount serves for legs without recorded figures.
    const double back = leg->recorded
                            ? leg->payment
                            : leg->line.value(QStringLiteral("amount")).parseDouble().value_or(0);
    // The remaining cannot climb above the document's total. The inner max keeps the clamp's
    // bounds in order should that total be negative.
    remaining = cents(std::clamp(remaining + back, 0.0, std::max(totals.total, 0.0)));
    surchargeTotal = cents(std::max(0.0, surchargeTotal - (leg->recorded ? leg->surcharge : 0)));
    legs.removeAt(index);
    // The legs have changed since the failed attempt, so its retry is no longer offered.
    finalizeFailed = false;
    _changed();
}

QCoro::Task<void> _SplitDialogState::_cancel()
{
    if (busy || !open) {
        co_return;
    }
    const std::shared_ptr<_SplitDialogState> keep = shared_from_this();
    const int cards = cardLegCount();
    // A charged card cannot be dropped by closing the dialog, so the split stays open with its
    // legs until it is finished.
    if (cards > 0) {
        _toast(split_rules::cardLegsCancelText(cards));
        co_return;
    }
    co_await platform::preferences().remove(kPaymentLinesKey);
    PaymentOutbox::splitInProgress = false;
    // The dialog may have closed while the preference was being removed; close must not be called
    // a second time.
    if (!open) {
        co_return;
    }
    // Set before the hook runs, so that a toast or refresh triggered by closing finds the dialog
    // closed already.
    open = false;
    if (close) {
        close(std::nullopt);
    }
}

// Records the legs taken so far and leaves the rest unpaid. It needs at least one leg and a
// remainder above half a cent; a covered total goes through _finalize directly.
QCoro::Task<void> _SplitDialogState::_onAccount()
{
    if (busy || !open || legs.isEmpty() || coversTotal()) {
        co_return;
    }
    const std::shared_ptr<_SplitDialogState> keep = shared_from_this();
    if (!options.onAccountAllowed) {
        _toast(split_rules::kWalkInOnAccountText);
        co_return;
    }
    if (options.onAccountCheck) {
        busy = true;
        _changed();
        const double left = remaining;
        const bool passes = co_await options.onAccountCheck(left);
        if (!open) {
            co_return;
        }
        // Must be released before _finalize, which returns at once while busy is set.
        busy = false;
        _changed();
        if (!passes) {
            co_return;
        }
    }
    co_await _finalize();
}

// Adds the legs' surcharges to both the surcharge and the total, so the sale matches what the
// cards were charged: a total of 100 with 2.40 of surcharge is recorded as 102.40. The stored
// totals stay unchanged, so a retry does not add it twice.
RetailTotals _SplitDialogState::_totalsWithSurcharge() const
{
    if (surchargeTotal <= 0.004) {
        return totals;
    }
    RetailTotals t = totals;
    t.surcharge = cents(t.surcharge + surchargeTotal);
    t.total = cents(t.total + surchargeTotal);
    return t;
}

OrderedJson::Array _SplitDialogState::paymentLines() const
{
    OrderedJson::Array out;
    for (const auto& leg : legs) {
        out.push_back(leg->line);
    }
    return out;
}

// Records the legs as one sale, called when the total is covered or by _onAccount with part of it
// open. Success closes the dialog; a refusal or an exception keeps the legs, clears busy and sets
// finalizeFailed so that recording can be tried again.
QCoro::Task<void> _SplitDialogState::_finalize()
{
    if (busy || !open || legs.isEmpty()) {
        co_return;
    }
    const std::shared_ptr<_SplitDialogState> keep = shared_from_this();
    // 1.
    busy = true;
    _changed();
    try {
        // 2.
        const QString linesJson = OrderedJson::array(paymentLines()).toJson();
        co_await platform::preferences().setString(kPaymentLinesKey, linesJson);
        // 3.
        RetailCheckout& live = RetailCheckout::instance();
        // 4.
        const OrderedJson* firstMethod = legs.first()->line.find(QStringLiteral("method"));
        QString method = firstMethod ? firstMethod->text() : QString();
        // A first leg without a method is recorded as cash.
        if (method.isEmpty()) {
            method = QStringLiteral("cash");
        }
        // 5.
        const RetailTotals withSurcharge = _totalsWithSurcharge();
        // 6.
        const RetailChargeResult result = co_await live.charge(context, method, false, refresh,
                                                               withSurcharge, RetailChargeOptions{});
        // 7.
        PaymentOutbox::splitInProgress = false;
        // Closed during the charge: the flag is already down, and there is no dialog left to
        // update.
        if (!open) {
            co_return;
        }
        // 8.
        if (result.refusedMessage()) {
            // The legs stay on screen to be recorded again: the recovery must not replay their
            // charges meanwhile.
            PaymentOutbox::splitInProgress = true;
            busy = false;
            finalizeFailed = true;
            _changed();
            _toast(*result.refusedMessage());
            co_return;
        }
        // 9.
        const bool anyChosen = lastChosenDepositAccount.has_value();
        // Reached after a sale that was not refused, so a failed attempt does not change the
        // remembered account. Nothing is remembered when the cashier chose no account.
        if (anyChosen) {
            co_await PaymentAccounts::remember(MoneyDirection::received,
                                               *lastChosenDepositAccount);
        }
        // Remembering the account is another wait, so the dialog is checked again before it is
        // closed.
        if (!open) {
            co_return;
        }
        open = false;
        busy = false;
        if (close) {
            close(result);
        }
    } catch (const std::exception& e) {
        PaymentOutbox::splitInProgress = false;
        // While the dialog is open its charged legs are still waiting to be recorded, so the flag
        // goes back up. An exception after the close leaves it lowered and shows nothing.
        if (open) {
            PaymentOutbox::splitInProgress = true;
            busy = false;
            finalizeFailed = true;
            _changed();
            _toast(split_rules::kFinalizeFailedPrefix + QString::fromUtf8(e.what()));
        }
    }
}
