#pragma once

#include "cart/models/cart_line.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

class LocalDB;

// The figures of the classic register's order: the worth of each line, the amount to pay, the
// sub-total before the order discount and the discount given, with the loose parsing, the tax
// percent recovery, the rounding step and the delivery test the quick-service figures share.
// The worth of a line is the one the tender screens and the quick-service charge start from
// (each adds its tax): the line's own discounted unit price and its modifiers, both × quantity.
class RegisterTotals {
public:
    // The money value of lines returned from a paid or partly paid sale being changed in the cart;
    // the classic line deletion adds to it, the post-sale reset puts it back to 0.
    static double returnedAmount;

    // Number of a loose value: empty, any casing of "null" and unreadable text give 0.
    static double parseLooseAmount(const QVariant& value);
    // Sum of a comma-separated price list ("1.50,0.50" gives 2.0; "1.50,,x" gives 1.5).
    static double parseLooseModifierTotal(const QVariant& value);
    // A line serial as text, so that 3 and "3" match.
    static QString serialText(const QVariant& value);

    // The legacy line map of `serial` among `lineMaps` (the first one), or none.
    static std::optional<QVariantMap> mapForSerial(const QVariantList& lineMaps, qint64 serial);
    // Effective unit price × quantity + the map's modifier prices × quantity.
    static double lineValue(const CartLine& line, const QVariantList& lineMaps);

    // What the amount to pay is worked out from.
    struct AmountInputs {
        QList<CartLine> lines;   // the canonical lines of the order
        QVariantList lineMaps;   // the legacy line maps last reloaded (modifier prices by serial)
        QString productsText;    // the preference `products` as stored
        bool isAlreadyPaid = false;
        bool isPartialPaid = false;
        QString partialPaidAmount;
        QString discountType;
        double discountForDb = 0;
        double returned = 0;
    };
    struct Amount {
        bool decoded = true;      // false: `products` is not a JSON list; nothing is written
        bool emptyCart = false;   // no lines: the amount is 0, sub-total and discount stay
        QVariantList payLineMaps; // `products` as decoded
        double amountToPay = 0;   // unrounded
        double cartSubTotal = 0;
        double discountGiven = 0; // rounded to cents, for `Discountt`
        QString text;             // the amount with 2 decimals
    };
    static Amount amountToPay(const AmountInputs& in);

    // The business step ready for CommonFunctions::roundingMethod.
    static QString normalizedRoundMethod(const QString& amountRoundingMethod);

    // The tax percent of a canonical line's tax data: 0 without a tax id, the recorded rate when
    // above 0, else the rate of the tax row; none when it cannot be found.
    static QCoro::Task<std::optional<double>> recoverTaxPct(std::optional<QVariantMap> line);
    // The order goes out for delivery: a delivery charge, an address, or a service type whose
    // name contains "delivery". None when the service type cannot be read.
    static QCoro::Task<std::optional<bool>> isDeliveryServiceSelected();
    // Whether the local service type `serviceId` is a delivery (its name contains "delivery");
    // false for no service type or an unknown one, none when the table cannot be read.
    static QCoro::Task<std::optional<bool>> isDeliveryServiceType(qint64 serviceId);
};
