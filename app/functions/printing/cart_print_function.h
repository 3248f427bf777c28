#pragma once

#include "utils/ordered_json.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

// The pre-bill: the order still open in the register's cart as the sale data a receipt printer
// lays out, before the order is paid or recorded. It prints nothing and sends nothing.
class CartPrintFunction {
public:
    static inline const QString kCartEmpty =
        QStringLiteral("Cart is empty. Please add items before printing.");
    static inline const QString kBuildFailedPrefix = QStringLiteral("Error building print data: ");

    // A list of one map: `data` holding the pre-bill (54 keys, lines of 19, tax entries of 4), or
    // on failure `order_data` [], `error` 1 and `msg`. `products` is the order's legacy `products`
    // list; `total` the amount payable after the order discount. Never fails to its caller.
    QCoro::Task<OrderedJson> buildCartPrinterData(OrderedJson products, double total);

    // The pre-bill map (the `data` of a success) in the form of a recorded sale's receipt record (`data` with the money texts,
    // numbers, line fields and tax map the receipt layout reads), keeping every pre-bill value.
    static QJsonObject toReceiptRecord(const OrderedJson& preBill);
};
