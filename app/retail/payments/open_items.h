#pragma once

// What a contact still owes or holds, as the payment screens read it from the backend's rows:
// the foreign-currency open amount of a document and how a home-currency payment converts to it.
// The requests are RetailApi's (openInvoices, journalOpenItems, openCustomerCredits,
// foreignBalances, qbTermsDiscounts).

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QString>

#include <optional>

// The open amount of one document in its foreign currency.
struct FxDue {
    QString currency;      // three upper-case letters
    double foreignDue = 0; // never negative
    // The rate the books carry the document at (home-currency units per foreign unit).
    std::optional<double> bookedRate;

    bool operator==(const FxDue&) const = default;
};

// Document id → foreign due, from the `data` map of a foreign-balances answer, for one side
// ("receivable" or "payable"); rows that do not read are passed over, a later row for an id
// replaces an earlier one.
QMap<qint64, FxDue> fxDuesFrom(const QJsonObject& data, const QString& side);
// The foreign due of a sale or bill row carrying `fc_currency`, `fc_rate` and `fc_amount`, given
// its home-currency due and what is already settled on it; none for a home-currency row.
std::optional<FxDue> fxDueFromRow(const QJsonObject& row, double due, double settled);
// The foreign amount a home-currency payment settles: the whole foreign due once the payment
// reaches it at the rate (within half a cent), else the payment at the rate, never more.
double fxForeignFor(double paid, double foreignDue, double rate);

// The currency of the first of `documents` (each with an optional `fx` FxDue) owed in a foreign
// one; empty when all are in the home currency.
template <typename Documents> QString fxCurrencyOf(const Documents& documents)
{
    for (const auto& d : documents) {
        if (d.fx) {
            return d.fx->currency;
        }
    }
    return {};
}
// The rate a form starts from: the one `fetched` for the payment's day when above 0, else the
// rate the books carry the first foreign document at; 0 when neither is known.
template <typename Documents>
double startingFxRate(const std::optional<double>& fetched, const Documents& documents)
{
    if (fetched && *fetched > 0) {
        return *fetched;
    }
    for (const auto& d : documents) {
        if (d.fx && d.fx->bookedRate) {
            return *d.fx->bookedRate;
        }
    }
    return 0;
}

// The label of a general-journal item: "GJ " and its trimmed reference, or "General Journal" when
// the reference is missing, blank or "null".
QString journalBillRef(const QJsonValue& refNo);

// Values of backend rows are read through their text: null and the text "null" are empty, and a
// number that does not parse is 0.
namespace openrow {
QString text(const QJsonValue& value);
double number(const QJsonValue& value);
// As number, but none when the value does not read.
std::optional<double> numberOrNone(const QJsonValue& value);
// A whole number ("12" and 12), else none.
std::optional<qint64> id(const QJsonValue& value);
// true, 1, "1" and "true" (any case) are true; anything else is false.
bool flag(const QJsonValue& value);
// "yyyy-MM-dd", "yyyy-MM-dd HH:mm:ss" or an ISO date-time, in local time; none otherwise.
std::optional<QDateTime> date(const QJsonValue& value);
} // namespace openrow
