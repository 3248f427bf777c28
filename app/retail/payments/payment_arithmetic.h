#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// The arithmetic of the payment forms, free of any screen: spreading money over dues, the rule
// by which an amount follows its rows, pairing credit notes with rows, and the card surcharge.
// Every amount is a double rounded to cents (money::roundCents); "counts" means above 0.004.

// Shares of `amount` for each due in the order given: each due is served in full while the
// amount lasts; a due that is not above 0 gets 0 and consumes nothing. Same length as `dues`.
QList<double> allocateOldestFirst(const QList<double>& dues, double amount);

// Whether the amount keeps following the row amounts: always while `follows`, else while the
// amount and the applied total are within 0.004 of each other (false for a number that is not
// finite).
bool amountFollowsLines(bool follows, double amount, double applied);

// What credit each row can take: its due where it is selected, else 0.
QList<double> creditCapacity(const QList<double>& dues, const QList<bool>& selected);

// One application of one credit note to one row.
struct CreditLeg {
    double amount = 0;
    int row = 0;    // index into the row amounts
    int credit = 0; // index into the credit amounts
    bool operator==(const CreditLeg&) const = default;
};
// Pairs credits with rows, credit by credit and row by row, so the first credits cover the
// first (oldest) rows. Credit that fits no row is left out.
QList<CreditLeg> splitCreditLegs(const QList<double>& credits, const QList<double>& rows);

// A card total that includes its surcharge, split into the payment and the surcharge. The two
// parts add up to the total to the cent.
struct SurchargeSplit {
    double net = 0;
    double surcharge = 0;
    bool operator==(const SurchargeSplit&) const = default;
};
SurchargeSplit splitSurchargeInclusive(double gross, double pct);

// The card total whose inclusive split at `pct` gives back `net`.
double grossForPayment(double net, double pct);

// How a recorded surcharge was computed: on top of the payment, included in the typed card
// total, or (neither fits) a fixed amount.
struct SurchargeMode {
    double pct = 0;
    bool included = false;
    std::optional<double> fixedAmount;
    bool operator==(const SurchargeMode&) const = default;
};
// `pct` none or not above 0 is derived from the surcharge and the base.
SurchargeMode surchargeModeFor(std::optional<double> pct, double base, double surcharge);

// The surcharge map of a recorded receipt: its `surcharge` when the amount counts, else a copy
// of its `surcharge_invoice` with `invoice` true when that amount counts; none otherwise.
std::optional<QJsonObject> receiptSurchargeForEdit(const std::optional<QJsonObject>& receipt);

// A percentage as the surcharge texts show it: 2 decimals, then ".00" or a final "0" dropped
// (2.4 → "2.4", 3 → "3", 2.45 → "2.45").
QString surchargePercentText(double pct);

// A typed figure: "," removed, trimmed, read as a number; 0 when it is not one.
double typedAmount(const QString& text);
// An amount as a form field shows it: 2 decimals without grouping, empty for 0.
QString amountFieldText(double amount);
