#pragma once

#include "retail/sales/retail_line.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// The decisions of the editor's line table, kept apart from its widgets so they can be tested
// without a display. Money is `RetailFmt.money`, quantities `RetailFmt.qty`.
namespace invoice_lines {

// A typed quantity: trimmed, read as a decimal, 4 decimals; none when it does not read or is not
// sellable (the field then shows the line's quantity again). No thousands separators.
std::optional<double> parseQty(const QString& text);
// A typed price with its commas dropped; none when it does not read or is negative.
std::optional<double> parsePrice(const QString& text);
// The document currency: a 3-letter code with a rate above 0 makes the document foreign.
struct DocCurrency {
    QString code;
    double rate = 0;
    bool foreign() const;
};
// A typed price in the home currency (typed × rate on a foreign document).
double priceFromBox(double typed, const DocCurrency& currency);
// A home-currency unit price as the price field shows it: in the document currency, 2 decimals.
QString priceShown(double unitPrice, const DocCurrency& currency);
// Whether two prices differ by the half cent that counts as a change.
bool priceMoved(double a, double b);

// A line priced below its cost: the cost and the price excluding tax.
struct BelowCost {
    double cost = 0;
    double priceExTax = 0;
};
std::optional<BelowCost> belowCost(const RetailLine& line, double price,
                                   const QHash<qint64, double>& costByVariation);
// The message of the "Selling below cost" question.
QString belowCostMessage(const RetailLine& line, const BelowCost& below);
inline const QString kBelowCostTitle = QStringLiteral("Selling below cost");

// The DISCOUNT cell: "—" without a discount, "12.50%" / "10%", or money per unit.
QString discountLabel(const std::optional<QVariantMap>& meta);
// A discount the user entered on a line that was tax-exclusive before amounts were put
// including tax: a fixed amount becomes a percent of the unit price (none: keep it as entered).
std::optional<double> fixedToPercentUnderIncTax(const QString& ownBasis, const QString& type,
                                                double value, const RetailLine& line);

// The catalogue unit of a line ("" when the catalogue has none) and the totals' unit word.
QString unitOf(const RetailLine& line, const QList<QVariantMap>& catalog);
QString unitNoun(const QList<RetailLine>& lines, const QList<QVariantMap>& catalog);
// The display name of a sale line map (`variation_id`) from the catalogue.
QString lineNameFor(const QVariantMap& saleLine, const QList<QVariantMap>& catalog);
// The footer: "<n> lines · <qty> <unit>" and "Items <money>".
QString footerLeft(int lineCount, double quantity, const QString& unitNoun);

// The stock chip of a catalogue suggestion.
struct StockChip {
    QString here;   // the figure here
    bool amber = false;
    QString all;    // empty when all equals here
    QString suffix; // " here/all" or " in stock"
    QString text() const;
};
std::optional<StockChip> stockChip(const QVariantMap& row);

// A number for an edit field: whole numbers without decimals, else the shortest exact form.
QString trimNum(double x);

// Grid entry: the quantity the line `addToCart` answered should hold after adding `cell` units,
// given its quantity before the add (none when the add opened the line).
double gridEntryQuantity(std::optional<double> quantityBefore, double cell);

// Enter then focus loss: the field commits on both. The focus-loss commit that follows an Enter
// commit of the same text for the same field does nothing, so no right or below-cost question is
// put twice for one entry; any other focus loss commits (tabbing out of an unchanged price asks
// the below-cost question again).
class LineCommitGate {
public:
    enum class Via { Enter, FocusLoss };
    // True when this commit should run.
    bool admit(Via via, const QString& field, qint64 serial, const QString& text);
    void clear() { m_afterEnter.clear(); }

private:
    QHash<QString, QString> m_afterEnter;
};

} // namespace invoice_lines
