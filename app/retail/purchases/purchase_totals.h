#pragma once

#include "retail/accounting/qb_forms/qb_form_parts.h"
#include "retail/sales/tax_breakdown.h"
#include "retail/services/tax_catalog.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// The money of one item line of a supplier document, as typed.
struct PurchaseMoneyLine {
    double qty = 0;
    double cost = 0;      // the unit cost before the line discount
    QString discountType; // "percentage", "fixed" or "" (none)
    double discountAmount = 0;
    std::optional<qint64> taxRateId;
    double taxPct = 0; // the line's own percentage, known to the catalogue or not

    // The unit cost after the line discount.
    double netCost() const;
};

// Everything the totals of a bill or purchase order are worked out from.
struct PurchaseMoneyInput {
    QList<PurchaseMoneyLine> lines;
    QString discountText; // the bill discount as typed
    bool discountIsPct = false;
    QString shippingText; // the shipping charge as typed
    std::optional<qint64> shippingTaxId;
    double shippingTaxPct = 0;
    ExpenseLines expenseLines; // every Expenses line; only the filled ones count (bills only)
    bool isPo = false;
};

// The figures of the totals card. Only the item discount, a percentage bill discount, the
// expense totals and the grand total are rounded to cents; the rest are shown to cents.
struct PurchaseTotals {
    double listSubtotal = 0; // quantity × unit cost
    double subtotal = 0;     // quantity × net unit cost
    double itemDiscount = 0;
    double discountEntered = 0;
    double discount = 0; // the bill discount in money
    double shipping = 0;
    bool shippingTaxed = false; // the shipping has a tax rate
    double freightTax = 0;
    NetTax acct; // the filled expense lines (zero on a purchase order)
    double tax = 0;
    double grand = 0;
    QList<TaxBreakdownRow> taxRows;
    int itemLines = 0;
    int filledExpenseLines = 0; // 0 on a purchase order
};

// An Expenses line that counts: it has an account or a typed amount other than 0.
bool expenseLineFilled(const ExpenseLine& line);

// The totals over `rates` (the tax catalogue's by default), which names the breakdown's rows;
// the tax itself is each line's own percentage. The bill discount comes off after tax.
PurchaseTotals purchaseTotals(const PurchaseMoneyInput& in);
PurchaseTotals purchaseTotals(const PurchaseMoneyInput& in,
                              const QHash<qint64, TaxRateInfo>& rates);

// One row of the totals card, top to bottom.
struct PurchaseTotalsRow {
    enum class Kind {
        Plain,        // label and value
        TaxBreakdown, // the tax rows over the tax total
        LineTaxNote,  // a small note with "Set tax for all lines" beside it
        Note,         // a small note
        Divider,
        Grand, // "TOTAL" / "ORDER TOTAL"
    };
    Kind kind = Kind::Plain;
    QString label;
    QString value;
    bool operator==(const PurchaseTotalsRow&) const = default;
};

// The totals card's rows for these figures; `vendor` is the word for a supplier.
QList<PurchaseTotalsRow> purchaseTotalsRows(const PurchaseTotals& t, bool isPo,
                                            const QString& vendor = QStringLiteral("vendor"));

// "3 lines" / "1 line".
QString purchaseLineCount(int n);
