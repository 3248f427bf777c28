#pragma once

// The split payment of a new sales document: several legs (cash, debit, credit, e-transfer,
// cheque), each for part of the total, recorded as one "Split" sale whose payments are the legs.
// Debit and credit legs are charged on the till's card terminal one at a time as they are added.
#include "retail/payments/payment_accounts.h"
#include "retail/sales/retail_charge_result.h"
#include "retail/sales/retail_terminal.h"
#include "retail/sales/retail_totals.h"
#include "utils/ordered_json.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

// A credit leg's payment and the surcharge on top of it.
struct SplitCardCharge {
    double payment = 0;
    double surcharge = 0;
};

// The payment and surcharge of a credit leg at `pct` percent: `typed` is the amount typed (0 when
// blank or unreadable), `inclusive` when it already contains the surcharge. The payment never
// exceeds `remaining` (0.01 at the least); both rounded to cents.
SplitCardCharge splitCardCharge(bool inclusive, double pct, double remaining, double typed);

namespace split_rules {

// The five methods in button order, and their labels on the buttons.
const QStringList& methodKeys();
QString buttonLabel(const QString& key);
// Debit and credit are charged on the terminal; only credit carries a surcharge.
bool isCardMethod(const QString& key);
bool surchargeApplies(const QString& key);
// The amount text as a number: 0 when blank or not a number (thousands commas dropped).
double typedAmount(const QString& text);
// The next leg's payment: blank, unreadable, 0 or less give the remaining; otherwise the number
// clamped to 0.01 … remaining, in cents.
double legAmount(const QString& text, double remaining);
// A new payment line of `method` for `amount` (its total, surcharge included), fields in the
// books' order.
OrderedJson blankLeg(const QString& method, double amount);
// Copies an approved LAN terminal result (the stored JSON text) onto `line`; an unreadable
// result changes nothing.
void applyTerminalData(OrderedJson& line, const QString& terminalJson);
// Stamps the leg's reference: cheque_number or card_transaction_number, an empty approval code of
// a card leg, and the note.
void stampReference(OrderedJson& line, const QString& reference);
// A line that counts as a card leg by its fields: it carries an approval code.
bool hasApproval(const OrderedJson& line);
// "<N> card payment(s) was/were already charged on the terminal — finish the split, or refund
// it/them on the terminal first."
QString cardLegsCancelText(int cardLegs);
// The rates the surcharge chips offer (beside "None"), those above `cap` left out.
QList<double> surchargePresets(double cap);
// A leg chip's text: the method label and amount, the payment and surcharge when there is one,
// and the deposit account's name.
QString legChipText(const QString& methodLabel, const OrderedJson& line, double payment,
                    double surcharge, const QString& accountName);
// The hint under an unset Deposit To field, or empty when no method's default account has a name.
QString depositDefaultsText(const PaymentAccountsData& data);

inline const QString kTitle = QStringLiteral("Split Payment");
inline const QString kTerminalErrorText = QStringLiteral("Terminal error.");
inline const QString kDeclinedText = QStringLiteral("Card declined / cancelled — leg not added.");
inline const QString kUndoCardText = QStringLiteral(
    "This card was already charged — refund it on the terminal instead of removing it.");
inline const QString kFinalizeFailedPrefix = QStringLiteral("Split finalization failed: ");
inline const QString kWalkInOnAccountText =
    QStringLiteral("Select a customer first — walk-ins cannot buy on account.");
inline const QString kRetryRecordingLabel = QStringLiteral("Retry recording");
inline const QString kCardFooterText =
    QStringLiteral("Card legs are locked in — cancel is unavailable.");
inline const QString kUndoFooterText = QStringLiteral("Tap a recorded leg to undo it.");

} // namespace split_rules

// What the editor hands the dialog besides the totals.
struct SplitDialogOptions {
    // Without it (the walk-in) "On Account" records nothing and says why.
    bool onAccountAllowed = true;
    // The credit check on a remainder left on account; true lets it through.
    std::function<QCoro::Task<bool>(double remainder)> onAccountCheck;
    // The card terminal; by default the till's terminal for a split leg.
    std::function<QCoro::Task<RetailTerminalResult>(QString method, double amount,
                                                    double surcharge)>
        chargeCard;
    // The business's own labels of the methods (JSON), for the chips.
    QString customLabelsJson;
    // The cap of the card surcharge presets.
    double surchargeCap = 2.4;
};

// The dialog's state and its steps, apart from the widgets.
class _SplitDialogState : public std::enable_shared_from_this<_SplitDialogState> {
public:
    _SplitDialogState(QWidget* context, std::function<void()> refresh, RetailTotals totals,
                      SplitDialogOptions options);
    ~_SplitDialogState();

    // One leg: its payment line(s) (one per cloud tender), its payment and surcharge.
    struct Leg {
        OrderedJson line;
        bool charged = false;
        double payment = 0;
        double surcharge = 0;
        bool recorded = false; // payment and surcharge recorded against this line
    };

    // ---- state -------------------------------------------------------------------------------
    RetailTotals totals;
    double remaining = 0;
    QList<std::shared_ptr<Leg>> legs;
    double surchargeTotal = 0;
    bool busy = false;
    std::optional<PaymentAccountsData> depositAccounts;
    std::optional<qint64> chosenDepositAccount;
    std::optional<qint64> lastChosenDepositAccount;
    double surchargePct = 0;
    bool amountIncludesSurcharge = false;
    QString amountText;
    QString referenceText;
    // The last finalization failed; with the total covered the cashier may retry it.
    bool finalizeFailed = false;

    // ---- hooks the dialog sets ---------------------------------------------------------------
    std::function<void(const QString&)> toast;
    std::function<void()> changed;
    // Closes the dialog with the recorded sale, or with none.
    std::function<void(std::optional<RetailChargeResult>)> close;
    // False once the dialog closed: a step that waited stops quietly.
    bool open = true;

    // ---- steps -------------------------------------------------------------------------------
    // Opening: the split-in-progress flag and the deposit accounts' load.
    void initState();
    void _toast(const QString& text);
    void _changed();
    double _legAmount() const;
    SplitCardCharge _splitFor(bool surchargeApplies) const;
    static bool _surchargeApplies(const QString& key);
    bool _isCardLeg(const Leg& leg) const;
    int cardLegCount() const;
    std::optional<qint64> _depositFor(const QString& key) const;
    QString _accountName(std::optional<qint64> id) const;
    bool _showDepositTo() const;
    OrderedJson _blankLeg(const QString& key, double amount) const;
    QCoro::Task<void> _addLeg(QString key);
    void _undoLeg(int index);
    QCoro::Task<void> _cancel();
    QCoro::Task<void> _finalize();
    // "On Account": the walk-in and a failed credit check record nothing.
    QCoro::Task<void> _onAccount();
    RetailTotals _totalsWithSurcharge() const;
    // The legs as the sale's payment lines, in order.
    OrderedJson::Array paymentLines() const;
    bool coversTotal() const { return remaining <= 0.005; }
    bool canRetry() const { return finalizeFailed && coversTotal() && !legs.isEmpty(); }

    QWidget* context = nullptr;
    std::function<void()> refresh;
    SplitDialogOptions options;
    // The latest toast, kept for tests.
    QString lastToast;
};

// Shows the split payment dialog modally (a tap outside does not close it); completes with the
// recorded sale, or none when the split was cancelled.
QCoro::Task<std::optional<RetailChargeResult>> showRetailSplitDialog(QWidget* context,
                                                                    std::function<void()> refresh,
                                                                    RetailTotals totals,
                                                                    SplitDialogOptions options = {});

// The dialog's widget over a state, without showing it (the gallery draws it).
QWidget* makeSplitDialogWidget(std::shared_ptr<_SplitDialogState> state);
