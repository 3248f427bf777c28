#pragma once

// The current order's keys in the preference store that the order dialogs write, read back by
// the payment screens, the quick-service register and sale recording; and what the dialogs share.

#include <QCoroTask>
#include <QString>

#include <optional>

namespace OrderKeys {
inline const QString discountType = QStringLiteral("DiscountType");           // text
inline const QString discountForDb = QStringLiteral("Discountt_for_db");      // double
inline const QString discount = QStringLiteral("Discountt");                  // double
inline const QString tipAmount = QStringLiteral("tipAmount");                 // double
inline const QString redeemedPoints = QStringLiteral("Redeemed Points");      // integer
inline const QString redeemedPointsAmount = QStringLiteral("Redeemed Points Amount"); // double
inline const QString amount = QStringLiteral("Ammount");                      // double
inline const QString shipping = QStringLiteral("Shipping");                   // double
inline const QString packingCharge = QStringLiteral("packing_charge");        // double
inline const QString customerName = QStringLiteral("customer_name");          // text
inline const QString customerId = QStringLiteral("customer_id");              // text
inline const QString currencySymbol = QStringLiteral("currency_symbol");      // text
inline const QString businessId = QStringLiteral("bid");                      // integer
} // namespace OrderKeys

namespace order_keys {

// A stored number of the order: a double, or an integer or numeric text written by older code;
// none when absent or unreadable.
std::optional<double> storedNumber(const QString& key);

// The symbol of the signed-in business's currency (`bid`, active row); none when no row is
// found or the read fails. A found row whose symbol is null gives an empty text.
QCoro::Task<std::optional<QString>> businessCurrencySymbol();

// The text of a failed preference write, for the dialogs' snack bars.
inline const QString kStoreFailedText = QStringLiteral("the order could not be saved on this till");

} // namespace order_keys

// How a dialog's confirm ended: refused by its checks (messages under the fields), failed while
// storing (`error`), or done.
struct DialogOutcome {
    enum class Kind { Refused, Failed, Done };
    Kind kind = Kind::Done;
    QString error;
    static DialogOutcome refused() { return {Kind::Refused, {}}; }
    static DialogOutcome failed(const QString& e) { return {Kind::Failed, e}; }
    static DialogOutcome done() { return {Kind::Done, {}}; }
};
