#pragma once

// What charging a new sales document decides, as plain functions: the settle-method texts, the
// card surcharge chips and their percentage text, which check stops a charge, what a terminal
// answer means for it, and which outcome text (and colour) the cashier sees afterwards. The
// editor gathers the inputs and shows the answers; nothing here touches a widget or the slot.

#include "retail/sales/retail_charge_result.h"
#include "retail/sales/retail_terminal.h"

#include <QList>
#include <QString>

#include <optional>

namespace charge_rules {

// A percentage as text: two decimals, then a trailing ".00" dropped, else one trailing "0".
QString trimPct(double pct);

// The surcharge chips offered under credit, in order.
const QList<double>& surchargeChoices();
// "None" for 0, else trimPct + "%".
QString surchargeChipLabel(double pct);
// Whether the custom chip shows a chosen custom percentage (above 0 and not one of the chips).
bool isCustomSurcharge(double pct);

// The till's cap on a card surcharge, a setting (`retail.surcharge_cap_pct`, default 2.4).
inline const QString kSurchargeCapKey = QStringLiteral("retail.surcharge_cap_pct");
inline constexpr double kDefaultSurchargeCap = 2.4;
// The custom percentage typed in the dialog: a number from 0 to `cap` (and never above 100),
// rounded to 2 decimals; none for anything else.
std::optional<double> parseCustomSurcharge(const QString& text, double cap);
// The field error for a refused custom percentage.
QString customSurchargeError(double cap);

// The reference field of a settle method; none where the rail shows no field.
std::optional<QString> payRefLabel(const QString& method);
std::optional<QString> payRefHint(const QString& method);
// The method as the books name it: "cash", "card", "cheque", "bank_transfer" or "other".
QString serverMethod(const QString& method);
// The method for messages ("Cash", "Debit card", …); others by the business's labels; "Paid" for
// an empty key.
QString payMethodLabel(const QString& method, const QString& customLabelsJson);
// A tap on a chip: whether it drops the surcharge and the reference (every key but the cards).
bool tapClearsCardFields(const QString& method);

// A check that stops a charge before anything is sent.
inline const QString kWalkInOnAccountText =
    QStringLiteral("Select a customer first — walk-ins cannot buy on account.");
inline const QString kTerminalErrorText = QStringLiteral("Terminal error.");
inline const QString kSaleCancelledText = QStringLiteral("Sale cancelled — cart cleared.");
inline const QString kCardKeptOrderText =
    QStringLiteral("Card declined / cancelled — order kept, try another payment method.");
// "<name>: <trace message, or that serial cannot be sold.> Scan a unit you hold, or remove the
// line."
QString serialStopText(const QString& lineName, const std::optional<QString>& traceMessage);
// "The warehouse chosen for <name, or a line> did not stick — …".
QString warehouseStopText(const std::optional<QString>& lineName);

// What the card terminal's answer means for the charge.
struct TerminalStep {
    enum class Kind { proceed, stop, cancelSale } kind = Kind::proceed;
    QString toast;                      // the text to show when it stops
    bool terminalApproved = false;      // proceed: the card was approved on the terminal
    bool surchargeInTerminalResult = false;
};
TerminalStep terminalStep(const RetailTerminalResult& result);
// Only debit and credit go to the terminal.
bool usesTerminal(const QString& method);

// The snack bar after a charge.
enum class Tone { green, amber, red };
struct Outcome {
    Tone tone = Tone::green;
    QString text;
};
// The success text: on account, a card taken on a standalone machine, a card approved but the
// sale not recorded yet (`pendingRecord`, amber), else "Sale recorded — …". `total` is money text.
Outcome successOutcome(const QString& method, const QString& total, const QString& customerName,
                       bool terminalApproved, bool pendingRecord);
inline const QString kPendingRecordText =
    QStringLiteral("Card approved — the sale will be recorded when the server answers.");
// The amber 12 s warning when the stored and charged totals differ by a cent or more; none
// otherwise (money texts made by `money`).
std::optional<QString> totalsCheckText(const RetailChargeResult& result,
                                       QString (*money)(double));
inline constexpr int kTotalsCheckMs = 12000;
// "Sale recorded — <total> (split)".
QString splitOutcomeText(const QString& total);

// The follow-ups' toasts.
QString termsNotSavedText(const QString& error);
QString termsOfflineText(const QString& termsName);
QString pendingNotRemovedText(const QString& ref);
QString estimateNotMarkedText(const QString& ref, const QString& error);

// An order id the books gave as a whole number, none otherwise (an offline sale's local number).
std::optional<qint64> numericOrderId(const QString& orderId);

// Why a split payment does not open: the walk-in may not leave a remainder on account. The
// serial and warehouse checks are the charge's own.

} // namespace charge_rules
