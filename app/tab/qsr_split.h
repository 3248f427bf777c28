#pragma once

#include <QJsonArray>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// The rules of a quick-service split payment, without a display: the amount keypad, the amount
// of the next leg, the remaining amount as legs come and go, which legs may be removed, the legs
// each card provider's stored result makes, and the payment lines the finished split records.
namespace qsr_split {

inline const QString kAmountNotAboveZeroText = QStringLiteral("Amount must be greater than zero.");
inline const QString kAlreadyChargedText = QStringLiteral(
    "This card was already charged — refund it on the terminal instead of removing it.");
inline const QString kCannotCancelSuffix = QStringLiteral(" split(s) already charged — cannot cancel.");

// One keypad key ("0".."9", ".", "⌫") applied to the typed text.
QString pressKey(const QString& typed, const QString& key);
// The amount of the next leg: the remaining amount when nothing (or nothing above 0) is typed,
// else the typed amount kept between 0.01 and the remaining amount.
double nextAmount(const QString& typed, double remaining);
// The remaining amount after a leg of `amount`: rounded to cents, never below 0.
double afterLeg(double remaining, double amount);
// The remaining amount after a leg of `amount` is removed: never above `total`.
double afterUndo(double remaining, double amount, double total);
// Whether nothing is left to pay.
bool nothingRemaining(double remaining);
// A leg's amount as a number (0 when missing or not a number).
double legAmount(const QVariantMap& leg);
// Whether the leg was charged on a card: such a leg cannot be removed.
bool isCharged(const QVariantMap& leg);
// The refusal of Cancel with `legs` legs taken; none when the split may close.
std::optional<QString> cancelRefusal(int legs);

// ---- legs ----
// A leg of cash or of a tender of the business's own (`method` its label).
QVariantMap tenderLeg(const QString& method, double amount);
// The leg of an approved Global Payments charge, from the stored terminal result; `reqId` is the
// charge's request id, used when the result names none.
QVariantMap globalLeg(const QString& stored, const QString& cardType, double amount,
                      double surcharge, const QString& reqId);
// The leg of an approved Moneris charge, from the stored result; `reqId` stands in for a
// missing receipt ticket. A part approval enters at the approved amount.
QVariantMap monerisLeg(const QString& stored, const QString& cardType, double amount,
                       const QString& reqId);
// The leg of an approved Gravity charge, from the stored result; a part approval enters at the
// amount processed. Its `response_id` is the external transaction id.
QVariantMap gravityLeg(const QString& stored, const QString& cardType, double amount);

// ---- the finished split ----
struct Lines {
    QJsonArray lines;     // the legs with their surcharge folded into `amount`
    double surcharge = 0; // the surcharges added up
};
Lines paymentLines(const QVariantList& legs);

} // namespace qsr_split
