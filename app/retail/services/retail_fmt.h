#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

// The back office's house style for money, amounts, quantities and percentages: US-English
// grouping ("," thousands, "." decimals), the business's currency symbol before money. Values are
// rounded to the last decimal shown through fixed-point text, never by scaling doubles.
class RetailFmt {
public:
    // The preference `load` reads the symbol from.
    static inline const QString kCurrencySymbolKey = QStringLiteral("currency_symbol");
    static inline const QString kDefaultSymbol = QStringLiteral("$");

    // The business's currency symbol; "$" until `load` finds another.
    static QString symbol;

    // Takes the symbol from the preferences when one is stored (not blank, not "null").
    static QCoro::Task<void> load();

    // "$1,234.50", "-$5.00", "$0.00" (a negative zero or a value that rounds to zero has no sign).
    static QString money(double value);
    // "1,234.50", "-12.00", "0.00".
    static QString amount(double value);
    // "1,234", "2.5", "0.125": grouping, up to four decimals.
    static QString qty(double value);
    // "1234", "2.5": no grouping, up to four decimals.
    static QString qtyEdit(double value);
    // "12.5%", "1,234.568%": the value is already a percentage.
    static QString pct(double value);
};

// The one reference of a payment worth showing (cheque number, transaction number, approval
// code, card transaction, or a short one-word note of a card, cheque or transfer payment);
// empty when there is none.
QString paymentReferenceOf(const QJsonObject& payment);
