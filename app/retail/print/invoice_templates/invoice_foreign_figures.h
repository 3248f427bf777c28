#pragma once

// A sale billed in a currency other than the business's home currency keeps its lines, taxes
// and payments in home money and stores the foreign total and the rate. These turn the home
// figures of the tax invoice into foreign ones, converted together in whole cents so that the
// printed parts add up exactly to the stored foreign total.
//
// The rate is home units per one foreign unit: a foreign amount is the home amount ÷ rate.

#include "retail/print/invoice_doc_totals.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// One printed line of the tax invoice's table.
struct TaxInvoiceLine {
    int no = 0;           // running number of the parent lines; a child carries the count so far
    bool isChild = false; // a modifier or component printed under its parent
    QString name;         // item name and its traceability lines (may hold newlines)
    double qty = 0;
    double unitPrice = 0; // before tax
    double amount = 0;    // qty × unitPrice, not rounded
};

// The foreign side of a sale: `fc_currency`, `fc_rate` and `fc_amount`.
struct ForeignInvoice {
    QString currency; // three letters, upper case
    double rate = 0;  // above 0
    double total = 0; // at least 0.005 in magnitude
};

// The sale's foreign side, or none when the code is not three letters, is "NUL" or the home
// code, the total is below half a cent or the rate is not above 0. With `homeCode` empty every
// other code counts as foreign. The first form reads the home code BusinessCurrencies holds.
std::optional<ForeignInvoice> foreignInvoiceOf(const QJsonObject& sale);
std::optional<ForeignInvoice> foreignInvoiceOf(const QJsonObject& sale, const QString& homeCode);

// A payment's own foreign amount (`fc_amount`, else `foreign_amount`) when it is above 0.004 in
// magnitude, else its home `amount` ÷ rate to cents (0 when the rate is not above 0).
double fxPaymentAmount(const QJsonObject& payment, double rate);

// The home `parts` as foreign amounts in whole cents by running-sum rounding; what the cents of
// `target` still miss goes to the part of the largest magnitude (the first of equals). Zeros
// when the rate is not above 0.
QList<double> fxPartsExact(const QList<double>& parts, double rate, double target);

// The foreign figures of one tax invoice, made once and then only read.
struct FxFigures {
    QString currency;
    double rate = 0;
    double subtotal = 0;
    double discount = 0; // positive
    double tax = 0;      // the tax parts summed
    double shipping = 0;
    double surcharge = 0;
    double tip = 0;
    double adjustment = 0; // with its sign
    double total = 0;      // as stored
    double paid = 0;       // payments that are not refunds
    double refunded = 0;
    QList<double> taxes;       // per tax row; empty when the totals cannot split their tax
    QList<double> taxBases;    // per tax row, each on its own to cents
    QList<double> unitPrices;  // per printed line; 0 for child lines
    QList<double> lineAmounts; // per printed line, allocated to the subtotal; 0 for child lines

    static FxFigures of(const ForeignInvoice& invoice,
                        const invoice_doc_totals::InvoiceDocTotals& totals,
                        const QList<TaxInvoiceLine>& lines, const QJsonArray& payments);

    // "USD 1,234.50", "USD -5.00", "USD 0.00".
    QString money(double amount) const;
    // total − (paid − refunded), to cents.
    double balance() const;
};
