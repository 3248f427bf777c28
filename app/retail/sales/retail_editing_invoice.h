#pragma once

#include "utils/ordered_json.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <optional>

// The invoice under correction that a document carries: what was sold and paid on the original,
// so the correction can be checked and its payments carried into the update.
struct RetailEditingInvoice {
    QMap<qint64, QVariantMap> soldLines; // per cart-line serial, the original's stored line
    double surcharge = 0;                // card surcharge recorded on the original
    QString id;                          // the invoice's id at the books
    QVariantMap tx;                      // the invoice as loaded
    QString ref;                         // the number shown to the user
    double paid = 0;                     // already paid on the invoice
    QString primaryMethod;               // pay-method key of the original payment
    bool hadCardPayment = false;
    QSet<qint64> originalSerials;         // cart-line serials that came from the original
    QList<QVariantMap> originalPayments;  // the original payments in their update form
    QMap<qint64, QString> removalReasons; // per removed original serial, the reason chosen
    QList<QVariantMap> damagedLines;      // stock rows of lines removed as damaged

    // The saved form: "id", "ref", "paid", "primaryMethod", "hadCardPayment",
    // "originalSerials", "originalPayments", "tx", "soldLines", "surcharge", in that order.
    // The removal reasons and damaged lines are not saved.
    OrderedJson toJson() const;
    // Reads the saved form back; none for anything that is not an object of that shape.
    static std::optional<RetailEditingInvoice> fromJson(const OrderedJson& value);
    // The original payments as "Cash (refund) $12.50 · Card $3.00"; the primary method when
    // there are none.
    QString paymentsSummary() const;
};
