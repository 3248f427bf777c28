#pragma once

// The sales editor's customer block and document currency as plain decisions: what the address
// cards say, whether a typed currency is applied, and the texts of the currency row.

#include "retail/sales/retail_customer.h"

#include <QString>

#include <optional>

namespace customer_block {

// One address card's texts.
struct AddressCard {
    QString text;     // the address; blank counts as none
    QString fallback; // shown when the text is blank
    std::optional<QString> note;
    QString title;    // "BILLING ADDRESS" / "SHIPPING ADDRESS"
    bool accent = false; // drawn in the primary colour (a separate delivery address)
};
AddressCard billingCard(const RetailCustomer& customer);
AddressCard shippingCard(const RetailCustomer& customer);
// The line of the compact form: the text with its line breaks as ", " (or the fallback), and its
// tooltip (that line, then the note on a second line).
QString compactLine(const AddressCard& card);
QString compactTooltip(const AddressCard& card);
// "BILLING" / "SHIPPING".
QString compactTitle(const AddressCard& card);

// The block's tooltip.
QString identityTooltip(const RetailCustomer& customer);

// A currency apply from the row. Empty code: back to the home currency. Otherwise the code must be
// three letters and the rate above 0; anything else is refused and the document keeps its currency.
struct CurrencyRequest {
    enum class Kind { home, foreign, refused };
    Kind kind = Kind::home;
    QString code; // upper case
    double rate = 0;
};
CurrencyRequest currencyRequest(const QString& code, double rate);
inline const QString kCurrencyRefused =
    QStringLiteral("Currency not changed — enter a 3-letter code and a rate above 0.");
// The rate box's text as a number: every "," removed, trimmed; 0 when unreadable.
double parseRate(const QString& text);
// A rate as the shortest decimal form that reads back the same, with ".0" on whole numbers.
QString rateShown(double rate);
// Whether a stored unit price must be rescaled when the rate moves from `oldRate` to `newRate`
// on a document that was foreign before.
bool rescales(bool wasForeign, double oldRate, double newRate);
double rescaledPrice(double unitPrice, double oldRate, double newRate);
// "EUR 80.00": the grand total in the document currency.
QString foreignTotal(const QString& code, double grandTotal, double rate);
// The note under the foreign total.
QString foreignNote(const QString& code, double grandTotal, double rate);
// The customer's own currency from a contact record ("" when none is usable).
QString customerCurrency(const QVariant& currencyCode);

} // namespace customer_block
