#pragma once

#include "retail/sales/retail_line.h"
#include "retail/services/retail_pricing.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>
#include <utility>

// The sales editor's pricing decisions, free of widgets and of the cart: group prices, the
// amounts-include-tax mode, the price shown in a document currency, and which line taxes a
// customer's place of supply or reseller status change.
namespace EditorPricing {

// ---- group pricing ---------------------------------------------------------------------------

// The unit price before tax of a catalogue line at shelf price `shelf` under `rule`: the shelf
// price, moved by the rule's percentage, or the price list's tax-inclusive `listPrice` taken out
// of tax at `taxPct`. Rounded to 4 decimals.
double groupPrice(double shelf, const std::optional<RetailPriceRule>& rule,
                  std::optional<double> listPrice, double taxPct);
// The toast after the customer's pricing was applied to `repriced` lines.
QString pricingToast(const std::optional<RetailPriceRule>& rule, int repriced);
// The toast when a rule is picked up on a document without lines.
QString emptyDocumentToast(const RetailPriceRule& rule);

// ---- amounts include tax ---------------------------------------------------------------------

// What the mode needs to know of a line.
struct IncTaxLine {
    qint64 serial = -1;
    double unitPrice = 0;
    double taxPct = 0;
    bool taxInclusive = false;
    // The line's discount as the register's cart last had it.
    QString discountType;
    double discountAmount = 0;
};
// The line's new pricing when the mode takes it; none for a line that is tax-inclusive already.
// `asEntered`: the price was typed including tax and stays as it is.
std::optional<LineRate> takeIntoIncTax(const IncTaxLine& line, bool asEntered);

// The upkeep after every refresh.
struct KeepWhole {
    // In.
    QList<qint64> serials;        // the document's lines, in order
    QSet<qint64> inclusive;       // those that are tax-inclusive now
    QMap<qint64, QString> own;    // the mode's lines: serial → "inclusive" / "exclusive"
    bool mode = false;
    bool chosen = false;
    bool companyDefault = false;
    bool applies = true;
    bool addingLine = false;
};
struct KeepWholeStep {
    QMap<qint64, QString> own;     // what the mode holds after the upkeep
    bool mode = false;
    QList<qint64> putUnder;        // lines to take into the mode
    bool asEntered = false;
};
KeepWholeStep keepWhole(const KeepWhole& in);

// ---- place of supply and reseller tax --------------------------------------------------------

// A line's own tax: its percent and tax id (none for no tax).
using LineTax = std::pair<double, std::optional<qint64>>;

struct TaxedLine {
    qint64 serial = -1;
    LineTax tax;
};
struct TaxPlan {
    QList<std::pair<qint64, LineTax>> set; // the lines whose tax changes, in document order
    QMap<qint64, LineTax> originals;       // what the lines had before any rule, kept
};
// Gives each line the tax a rule wants (`wanted`), or back its own tax when no rule wants one.
// A line's own tax is recorded the first time a rule changes it and dropped once it is back;
// records of lines no longer on the document are dropped.
TaxPlan planLineTaxes(const QList<TaxedLine>& lines, const QMap<qint64, LineTax>& originals,
                      const QMap<qint64, LineTax>& wanted);

// The same for the shipping charge's tax: the tax to set (none: leave it) and the record kept.
struct ShippingTaxPlan {
    std::optional<LineTax> set;
    std::optional<LineTax> original;
};
ShippingTaxPlan planShippingTax(const LineTax& current, const std::optional<LineTax>& original,
                                const std::optional<LineTax>& wanted);

} // namespace EditorPricing
